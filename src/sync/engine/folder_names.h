#pragma once
// The names each folder of the notes folder holds, folded to lower case, listed once per
// folder and then kept up to date by the pass's own writes, so that finding a free name
// costs a look-up instead of a listing. A folder whose modification time moved on since
// is listed again: another program changed it meanwhile.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qmrx::sync {

class FolderNames {
 public:
  // True when the folder (a relative path, empty for the notes folder itself, found at
  // `absolute`) holds a name equal to `name` letter case ignored; false when it cannot
  // be listed.
  bool holds(const std::string& folder, const std::filesystem::path& absolute, std::string_view name);
  // An item the pass made or moved in at this relative path.
  void added(std::string_view relative);
  // An item the pass removed or moved away; a folder takes what it held with it.
  void removed(std::string_view relative);
  void clear() {
    folders_.clear();
    checked_.reset();
  }

 private:
  struct Listing {
    std::filesystem::path absolute;
    // The folder's modification time its names are known complete at; none: list again.
    std::optional<std::int64_t> time_ns;
    // Folded name -> how many names of the folder fold to it (case-twins fold together).
    std::unordered_map<std::string, int> names;
  };
  std::unordered_map<std::string, Listing> folders_;
  // The folder `holds` looked at last, until the pass adds an item anywhere or removes one
  // from it, or removes the folder itself.
  std::optional<std::string> checked_;
};

}  // namespace qmrx::sync
