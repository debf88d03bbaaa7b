#pragma once
// The names of folders below a root, each folder listed once and its names kept in
// lower-cased form for the length of one run (a restore, an import), so that matching a
// name ignoring letter case costs a look-up instead of a listing. Names the run itself
// creates are added as it goes; a change made meanwhile by someone else is not seen.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace qmrx::notes {

class FolderNames {
 public:
  explicit FolderNames(std::filesystem::path root) : root_(std::move(root)) {}

  // The name in `folder` (a relative path as spelled on disk, "" for the root) that is
  // `name` ignoring letter case: `name` itself when listed so, else the first such name in
  // byte order; none when there is none or the folder cannot be listed.
  std::optional<std::string> find(std::string_view folder, std::string_view name);

  // A name the run created in `folder`.
  void add(std::string_view folder, std::string_view name);

  struct Resolved {
    // `relative` with each segment that exists spelled as on disk.
    std::string path;
    // Every segment exists (the last one may be a file or a folder).
    bool exists = false;
  };
  Resolved resolve(std::string_view relative);

 private:
  struct Listing {
    std::unordered_set<std::string> exact;
    std::unordered_map<std::string, std::string> by_lower;  // lower-cased name -> first spelling
  };
  Listing& listing(std::string_view folder);

  std::filesystem::path root_;
  std::unordered_map<std::string, Listing> folders_;
};

}  // namespace qmrx::notes
