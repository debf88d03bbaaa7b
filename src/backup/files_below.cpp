#include "backup/files_below.h"

#include <fcntl.h>

#include <cerrno>

namespace qmrx::backup {

Result<FilesBelow> FilesBelow::open(const std::filesystem::path& root) {
  auto fd = notes::open_root_folder(root);
  if (!fd) return fail(std::move(fd.error()));
  return FilesBelow(std::move(*fd));
}

Result<const notes::FolderFd*> FilesBelow::folder(std::string_view relative) {
  if (relative.empty()) return &root_;
  if (folder_ && relative == folder_path_) return &*folder_;
  // A folder below the one open now is reached from there, else from the top.
  const bool below_open = folder_ && relative.starts_with(folder_path_) && relative.size() > folder_path_.size() &&
                          relative[folder_path_.size()] == '/';
  const notes::FolderFd& from = below_open ? *folder_ : root_;
  auto opened = notes::open_folder_below(from, below_open ? relative.substr(folder_path_.size() + 1) : relative, false);
  if (!opened) return fail(std::move(opened.error()));
  if (!*opened) return fail_errno(ELOOP);
  folder_ = std::move(**opened);
  folder_path_ = std::string(relative);
  return &*folder_;
}

Result<int> FilesBelow::open_file(std::string_view relative) {
  const auto slash = relative.rfind('/');
  const std::string_view parent = slash == std::string_view::npos ? std::string_view{} : relative.substr(0, slash);
  const std::string name(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  auto dir = folder(parent);
  if (!dir) return fail(std::move(dir.error()));
  // Not through a link that took the note's place, and never blocking on a FIFO.
  const int fd = ::openat((*dir)->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail_errno(errno);
  return fd;
}

}  // namespace qmrx::backup
