/*
 * Walks the notes folder without recursion: a stack of `Level`s holds the listed children of each
 * folder from the top down to the current one, whose descriptor is `current`. Going down opens a
 * child by name relative to `current`; going up opens ".." and compares its device and inode with
 * those the stack recorded. Items that cannot be read go to the `unreadable` sink and the walk
 * goes on, whereas a failing `visit` or climb ends it.
 */
#include "backup/notes_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include "notes/safe_target.h"
#include "notes/paths.h"
#include "util/utf8.h"

namespace qmrx::backup {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool is_excluded(const ExcludedItems& excluded, const struct stat& st) {
  return std::ranges::any_of(excluded, [&](const auto& item) {
    return item.first == st.st_dev && item.second == st.st_ino;
  });
}

struct Child {
  std::string name;
  bool folder = false;
  std::uint64_t size = 0;
  std::time_t modified = 0;
};

std::string joined(std::string_view folder, std::string_view name) {
  return folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
}

// One folder on the way down: its kept children, read whole when it was opened, and its
// identity, checked when the walk climbs back into it.
struct Level {
  std::string relative;
  dev_t dev = 0;
  ino_t ino = 0;
  std::vector<Child> children;
  // Index of the child to handle next; it is kept while a subfolder is walked, so the walk resumes
  // behind that subfolder.
  std::size_t next = 0;
};

using UnreadableSink = std::function<void(UnreadableItem)>;

Result<Level> list_folder(const notes::FolderFd& folder, std::string relative, const ExcludedItems& excluded,
                          const UnreadableSink& unreadable) {
  Level level;
  level.relative = std::move(relative);
  struct stat self {};
  if (::fstat(folder.get(), &self) != 0) return fail_errno(errno);
  level.dev = self.st_dev;
  level.ino = self.st_ino;

  // `closedir` closes the descriptor it was given, so the listing gets a duplicate and `folder`
  // stays usable. The duplicate shares its read position with the original, hence the rewind.
  const int listing = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return fail_errno(errno);
  std::unique_ptr<DIR, CloseDir> dir(::fdopendir(listing));
  if (!dir) {
    // Kept before `close`, which may overwrite errno.
    const int err = errno;
    ::close(listing);
    return fail_errno(err);
  }
  ::rewinddir(dir.get());
  while (true) {
    // `readdir` returns null both at the end and on failure; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return fail_errno(errno);
      return level;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // Decoded with losses so that a name that is not valid UTF-8 can be tested as well. An ignored
    // name is passed over before its attributes are read, and so is never reported.
    if (notes::is_ignored_name(utf8::decode_lossy(name))) continue;

    struct stat st {};
    if (::fstatat(folder.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (utf8::is_valid(name)) unreadable({joined(level.relative, name), Error::system(errno).to_string()});
      continue;
    }
    const bool is_folder = S_ISDIR(st.st_mode);
    // Links, FIFOs, sockets and devices are no notes.
    if (!is_folder && !S_ISREG(st.st_mode)) continue;
    if (is_excluded(excluded, st)) continue;
    if (!utf8::is_valid(name)) continue;
    level.children.push_back(
        Child{std::string(name), is_folder, is_folder ? 0 : static_cast<std::uint64_t>(st.st_size), st.st_mtime});
  }
}

// The folder `name` below `parent`, open and listed.
Result<std::pair<notes::FolderFd, Level>> enter_folder(const notes::FolderFd& parent, const std::string& name,
                                                       std::string relative, const ExcludedItems& excluded,
                                                       const UnreadableSink& unreadable) {
  const int opened = ::openat(parent.get(), name.c_str(), kFolderFlags);
  if (opened < 0) return fail_errno(errno);
  notes::FolderFd folder(opened);
  // A folder that can be listed but not looked into could be entered, never left by "..".
  struct stat above {};
  if (::fstatat(folder.get(), "..", &above, 0) != 0) return fail_errno(errno);
  auto listed = list_folder(folder, std::move(relative), excluded, unreadable);
  if (!listed) return fail(std::move(listed.error()));
  return std::pair{std::move(folder), std::move(*listed)};
}

}  // namespace

Result<void> walk_notes(const std::filesystem::path& notes_dir, const ExcludedItems& excluded,
                        const std::function<Result<void>(const WalkEntry&)>& visit, const UnreadableSink& unreadable) {
  auto root = notes::open_root_folder(notes_dir);
  if (!root) return fail(std::move(root.error()));
  notes::FolderFd current = std::move(*root);
  std::vector<Level> stack;
  auto top = list_folder(current, {}, excluded, unreadable);
  if (!top) return fail(std::move(top.error()));
  stack.push_back(std::move(*top));

  while (true) {
    Level& level = stack.back();
    if (level.next == level.children.size()) {
      stack.pop_back();
      if (stack.empty()) return {};
      // Back up through "..", which must still be the folder the walk came down from.
      const int parent = ::openat(current.get(), "..", kFolderFlags);
      if (parent < 0) return fail_errno(errno);
      current = notes::FolderFd(parent);
      struct stat st {};
      if (::fstat(current.get(), &st) != 0) return fail_errno(errno);
      // A different identity means the tree was moved during the walk, and the names left in
      // `children` would be looked up in the wrong folder.
      if (st.st_dev != stack.back().dev || st.st_ino != stack.back().ino) return fail_errno(ENOENT);
      continue;
    }
    // With children "a" (holding "x.md") and "b.md", `next` becomes 1 before "a" is entered; the
    // visits are "a", "a/x.md" and, after the climb, "b.md".
    const Child& child = level.children[level.next++];
    const WalkEntry item{joined(level.relative, child.name), child.folder, child.size, child.modified};
    if (!child.folder) {
      if (auto visited = visit(item); !visited) return visited;
      continue;
    }
    // A folder is packed only once it could be listed: an entry of it alone would restore
    // as an empty folder.
    auto entered = enter_folder(current, child.name, item.relative, excluded, unreadable);
    if (!entered) {
      unreadable({item.relative + "/", entered.error().to_string()});
      continue;
    }
    // Listing the folder has already reported its unreadable children, so those reports come
    // before the visit of the folder itself.
    if (auto visited = visit(item); !visited) return visited;
    current = std::move(entered->first);
    // `level` and `child` refer into the stack and must not be used after this, as the vector may
    // reallocate.
    stack.push_back(std::move(entered->second));
  }
}

}  // namespace qmrx::backup
