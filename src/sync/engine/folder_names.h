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
  // Right before the pass changes the folder holding `relative` (a temporary file staged
  // there counts): its names stay known only while its time is still the one they were
  // known complete at. Between the look and the write lie database writes and flushes,
  // and a name another program made there meanwhile would hide behind the pass's own change.
  void changing(std::string_view relative);
  // After such a change that leaves the folder's names as they were (a temporary file made
  // there): the folder's new time stands for them, when `changing` found them complete.
  void changed(std::string_view relative);
  // An item the pass made or moved in at this relative path, right after `changing`.
  void added(std::string_view relative);
  // An item the pass removed or moved away; a folder takes what it held with it.
  void removed(std::string_view relative);
  void clear() {
    folders_.clear();
    changing_.reset();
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
  // The folder `changing` found still complete, until the change it announced is reported.
  std::optional<std::string> changing_;
};

}  // namespace qmrx::sync
