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

// Flushes the folder's entries (the names given in it); failures are ignored.
void flush_folder(const FolderFd& folder);

// A file written below a folder and not yet in place. Where the file system allows it the
// file has no name at all until it takes its own: no temporary name is made in a folder of
// many names, and a crash leaves nothing behind. Elsewhere it is written under a temporary
// name. Its descriptor stays open until it is placed or discarded, so its flush needs no
// lookup; one going out of scope unplaced vanishes only when it is unnamed: call discard.
class PendingFile {
 public:
  PendingFile() = default;
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&& other) noexcept;
  ~PendingFile();

  // Writes `bytes` to a new file in `folder`, with `mode` when it replaces a file (else
  // the default mode): unnamed where the file system can, else under a name from `names`.
  static Result<PendingFile> write(const FolderFd& folder, TempNames& names, std::optional<mode_t> mode,
                                   std::string_view bytes);
  // The same, always under a temporary name (what file systems without unnamed files get).
  static Result<PendingFile> write_named(const FolderFd& folder, TempNames& names, std::optional<mode_t> mode,
                                         std::string_view bytes);

  // Waits until the file's content is on the disk: this file's, not the whole file
  // system's, so another program's writes are never waited for. 0 or the errno.
  int flush() const;

  // Gives the file the name `target_name` in `folder` (the one it was written in). Without
  // `replace` nothing that exists there is replaced and false is returned; with it, what
  // is there is replaced by a rename (a link at the target itself, never written through).
  // Unless placed, the file stays pending: the caller tries another name or discards it.
  Result<bool> place(const FolderFd& folder, const std::string& target_name, bool replace, TempNames& names);

  void discard(const FolderFd& folder);

 private:
  PendingFile(int fd, std::string temp) : fd_(fd), temp_(std::move(temp)) {}
  void close();

  int fd_ = -1;
  std::string temp_;  // its temporary name; empty while it has none
};

}  // namespace qmrx::notes
