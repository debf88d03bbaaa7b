#include "backup/notes_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "notes/paths.h"
#include "util/utf8.h"

namespace qmrx::backup {
namespace {

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool is_excluded(const ExcludedItems& excluded, const struct stat& st) {
  return std::ranges::any_of(excluded, [&](const auto& item) {
    return item.first == st.st_dev && item.second == st.st_ino;
  });
}

struct Walker {
  const ExcludedItems& excluded;
  const std::function<Result<void>(const WalkEntry&)>& visit;

  // Takes ownership of `fd`, an open folder.
  Result<void> folder(int fd, const std::filesystem::path& full, const std::string& relative) {
    std::unique_ptr<DIR, CloseDir> dir(::fdopendir(fd));
    if (!dir) {
      const int err = errno;
      ::close(fd);
      return fail_errno(err);
    }
    while (true) {
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (!entry) {
        if (errno != 0) return fail_errno(errno);
        return {};
      }
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      if (notes::is_ignored_name(utf8::decode_lossy(name))) continue;

      struct stat st {};
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno(errno);
      const bool is_folder = S_ISDIR(st.st_mode);
      // Links, FIFOs, sockets and devices are no notes.
      if (!is_folder && !S_ISREG(st.st_mode)) continue;
      if (is_excluded(excluded, st)) continue;
      if (!utf8::is_valid(name)) continue;

      WalkEntry item;
      item.relative = relative.empty() ? std::string(name) : relative + "/" + std::string(name);
      item.full = full / std::string(name);
      item.folder = is_folder;
      if (auto visited = visit(item); !visited) return visited;
      if (!is_folder) continue;

      const int child = ::openat(::dirfd(dir.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) return fail_errno(errno);
      if (auto walked = folder(child, item.full, item.relative); !walked) return walked;
    }
  }
};

}  // namespace

Result<void> walk_notes(const std::filesystem::path& notes_dir, const ExcludedItems& excluded,
                        const std::function<Result<void>(const WalkEntry&)>& visit) {
  const int fd = ::open(notes_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail_errno(errno);
  Walker walker{excluded, visit};
  return walker.folder(fd, notes_dir, {});
}

}  // namespace qmrx::backup
