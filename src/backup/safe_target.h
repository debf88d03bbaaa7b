#pragma once
// Writing below the notes folder for a restore from an untrusted archive: every folder on
// the way is opened relative to the one before it and never through a symbolic link, and
// a file is replaced by a rename inside the folder that was opened that way.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace qmrx::backup {

class FolderFd {
 public:
  FolderFd() = default;
  explicit FolderFd(int fd) : fd_(fd) {}
  FolderFd(FolderFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderFd& operator=(FolderFd&& other) noexcept;
  ~FolderFd();
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

Result<FolderFd> open_root_folder(const std::string& path);

// Opens the folder `relative` ("/"-separated, possibly empty for the root itself) below
// `root`; missing folders are created when `create` is set. None when a folder on the way
// is a symbolic link; an error when one is missing (without `create`), is not a folder or
// cannot be read.
Result<std::optional<FolderFd>> open_folder_below(const FolderFd& root, std::string_view relative, bool create);

// Whether anything exists under `name` in `folder`, links followed.
bool exists_in(const FolderFd& folder, std::string_view name);

// Writes `bytes` to a new temporary file in `folder` (with the mode of the file it will
// replace) and returns its name. It is not flushed: the caller flushes a batch of them at
// once before committing them.
Result<std::string> write_temp_in(const FolderFd& folder, std::string_view target_name, std::string_view bytes);

// Renames the temporary file over `target_name`; without `replace` nothing that exists
// there is replaced and false is returned. A rename that fails or is refused removes the
// temporary file. A rename replaces a link at the target itself, never writing through it.
Result<bool> commit_temp_in(const FolderFd& folder, const std::string& temp, const std::string& target_name,
                            bool replace);

void discard_temp_in(const FolderFd& folder, const std::string& temp);

}  // namespace qmrx::backup
