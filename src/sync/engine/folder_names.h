#pragma once
// The names each folder of the notes folder holds, folded to lower case, listed once per
// folder and then kept up to date by the pass's own writes, so that finding a free name
// costs a look-up instead of a listing. What other programs add meanwhile is not seen:
// a rename that never replaces stands guard over that.

#include <filesystem>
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
  void clear() { folders_.clear(); }

 private:
  // Folded name -> how many names of the folder fold to it (case-twins fold together).
  using Names = std::unordered_map<std::string, int>;
  std::unordered_map<std::string, Names> folders_;
};

}  // namespace qmrx::sync
