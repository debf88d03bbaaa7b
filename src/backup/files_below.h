#pragma once
// Reading files below a folder by their relative paths, one folder step at a time and
// never through a link. Only the folder of the last file stays open, so files that follow
// each other in one folder cost one open each and no path is ever too long to reach.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "notes/safe_target.h"
#include "util/error.h"

namespace qmrx::backup {

class FilesBelow {
 public:
  static Result<FilesBelow> open(const std::filesystem::path& root);

  // A descriptor of the file `relative` ("/"-separated) open for reading, never blocking
  // on a FIFO; the caller closes it.
  Result<int> open_file(std::string_view relative);

 private:
  explicit FilesBelow(notes::FolderFd root) : root_(std::move(root)) {}
  Result<const notes::FolderFd*> folder(std::string_view relative);

  notes::FolderFd root_;
  std::string folder_path_;
  std::optional<notes::FolderFd> folder_;
};

}  // namespace qmrx::backup
