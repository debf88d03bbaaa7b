#include "util/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "util/rename_race.h"

namespace qmrx::fs {

namespace {

std::atomic<RenameSupport> rename_support{RenameSupport::Full};

std::mutex race_mutex;
RenameRace race_before_rename;

// The new name's full path, for the race: the folder behind the descriptor, and the name.
std::filesystem::path path_at(int dir, const char* name) {
  if (dir == AT_FDCWD || name[0] == '/') return name;
  std::error_code ec;
  const auto folder = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(dir), ec);
  return ec ? std::filesystem::path(name) : folder / name;
}

void run_race(int to_dir, const char* to) {
  RenameRace race;
  {
    std::lock_guard guard(race_mutex);
    race = race_before_rename;
  }
  if (race) race(path_at(to_dir, to));
}

int renamed_with_flag(int from_dir, const char* from, int to_dir, const char* to) {
  if (rename_support.load() != RenameSupport::Full) return EINVAL;
  return ::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int linked(int from_dir, const char* from, int to_dir, const char* to) {
  if (rename_support.load() == RenameSupport::NoFlagsNoLinks) return EPERM;
  return ::linkat(from_dir, from, to_dir, to, 0) == 0 ? 0 : errno;
}

// A hard link never replaces a name; the old name goes once the new one holds the file.
// Where nothing can be linked, the name is checked free right before a plain rename.
int placed_without_flag(int from_dir, const char* from, int to_dir, const char* to) {
  const int link_error = linked(from_dir, from, to_dir, to);
  if (link_error == 0) {
    if (::unlinkat(from_dir, from, 0) == 0) return 0;
    const int err = errno;
    // Both names would stay: the new one goes again, and the file keeps its old name.
    ::unlinkat(to_dir, to, 0);
    return err;
  }
  if (link_error == EEXIST) return EEXIST;
  struct stat st {};
  if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::renameat(from_dir, from, to_dir, to) == 0 ? 0 : errno;
}

}  // namespace

void set_rename_support(RenameSupport support) { rename_support.store(support); }

void set_rename_race(RenameRace race) {
  std::lock_guard guard(race_mutex);
  race_before_rename = std::move(race);
}

int rename_no_replace_at(int from_dir, const char* from, int to_dir, const char* to) {
  run_race(to_dir, to);
  const int err = renamed_with_flag(from_dir, from, to_dir, to);
  // EINVAL also means a folder moved into itself, which the fallback refuses the same way.
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) return placed_without_flag(from_dir, from, to_dir, to);
  return err;
}

bool lists_exact_name(const std::filesystem::path& folder, std::string_view name) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (name == entry->d_name) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

Result<std::vector<ListedEntry>> list_sorted_entries(const std::filesystem::path& folder) {
  std::vector<ListedEntry> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return fail_errno(errno);
  int err = 0;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.push_back({std::string(name), entry->d_type});
  }
  ::closedir(dir);
  if (err != 0) return fail_errno(err);
  std::ranges::sort(entries, {}, &ListedEntry::name);
  return entries;
}

Result<std::vector<std::string>> list_sorted_entry_names(const std::filesystem::path& folder) {
  auto entries = list_sorted_entries(folder);
  if (!entries) return fail(std::move(entries.error()));
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (ListedEntry& entry : *entries) names.push_back(std::move(entry.name));
  return names;
}

std::vector<std::string> sorted_entry_names(const std::filesystem::path& folder) {
  auto names = list_sorted_entry_names(folder);
  return names ? std::move(*names) : std::vector<std::string>{};
}

Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (const int err = rename_no_replace_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()); err != 0) {
    // A case-only rename on a case-blind file system sees the target as existing;
    // a plain rename is safe there because both names are the one file.
    // Two names of one file (a hard link) are not that case: renaming one onto the other
    // would succeed without doing anything and leave both names.
    std::error_code ec;
    if (err == EEXIST && std::filesystem::equivalent(from, to, ec) &&
        !lists_exact_name(to.parent_path(), to.filename().native())) {
      if (::rename(from.c_str(), to.c_str()) == 0) return {};
      return fail_errno(errno);
    }
    return fail_errno(err);
  }
  return {};
}

void sync_directory(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string display(const std::filesystem::path& path) { return path.string(); }

}  // namespace qmrx::fs
