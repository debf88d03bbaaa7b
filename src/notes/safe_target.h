#pragma once
// Writing below the notes folder from untrusted names (a restore's archive entries, the
// predecessor's files): every folder on the way is opened relative to the one before it
// and never through a symbolic link, and a file is put in place by a rename inside the
// folder that was opened that way.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"

namespace qmrx::notes {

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

// The permission bits of the regular file `name` in `folder` (links followed); none when
// nothing is there. `exists` tells whether anything at all is there, `folder` whether it
// is a folder.
struct TargetState {
  bool exists = false;
  bool folder = false;
  std::optional<mode_t> file_mode;
};
TargetState target_state(const FolderFd& folder, std::string_view name);

// Temporary names (".qmrx-tmp-" and 32 hexadecimal digits) from one random prefix and a
// counter, so a restore of many files does not draw randomness for each.
class TempNames {
 public:
  TempNames();
  std::string next();

 private:
  std::string prefix_;
  std::uint64_t counter_ = 0;
};

// Writes `bytes` to the new temporary file `temp` in `folder`, with `mode` when it replaces
// a file (else the default mode). Its write to the disk is started, not awaited: the
// caller flushes a batch of them (`flush_temp_in`) before committing them.
Result<void> write_temp_in(const FolderFd& folder, const std::string& temp, std::optional<mode_t> mode,
                           std::string_view bytes);

// Waits until the temporary file's content is on the disk: this file's, not the whole
// file system's, so another program's writes are never waited for. 0 or the errno.
int flush_temp_in(const FolderFd& folder, const std::string& temp);

// Flushes the folder's entries (the renames made in it); failures are ignored.
void flush_folder(const FolderFd& folder);

// Renames the temporary file over `target_name`; without `replace` nothing that exists
// there is replaced and false is returned. A rename that fails or is refused removes the
// temporary file. A rename replaces a link at the target itself, never writing through it.
Result<bool> commit_temp_in(const FolderFd& folder, const std::string& temp, const std::string& target_name,
                            bool replace);

void discard_temp_in(const FolderFd& folder, const std::string& temp);

}  // namespace qmrx::notes
