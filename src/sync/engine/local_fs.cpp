/*
 * Turns relative note paths into full paths below the notes folder and answers what stands there.
 * `checked_local_target` and `checked_local_source` differ in how strictly they judge segments,
 * then both go through `join_without_links`. Reading a note and testing a name start from the
 * source check, and `unique_local_name` repeats the name test until a candidate is free. The name
 * test also consults the session's `folder_names`, which sees names that differ in letter case
 * only.
 */
#include "sync/engine/local_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "notes/files.h"
#include "notes/paths.h"
#include "sync/plan/local_names.h"
#include "util/fs.h"

namespace qmrx::sync {

namespace {

namespace stdfs = std::filesystem;

// Empty segments are kept, so that `plain_segment` can refuse them: "a//b" gives "a", "" and "b",
// and an empty path gives one empty segment. The views point into `relative` and must not outlive
// its text.
std::vector<std::string_view> segments_of(std::string_view relative) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto slash = relative.find('/', start);
    parts.push_back(relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

// A NUL inside a segment would end the path early in the C calls, which would then act on another
// path than the one checked.
bool plain_segment(std::string_view segment) {
  return !segment.empty() && segment != "." && segment != ".." && segment.find('\0') == std::string_view::npos;
}

// Joins the segments, refusing a symbolic link among the folders on the way.
Result<stdfs::path> join_without_links(const stdfs::path& notes_dir, std::string_view relative) {
  const auto parts = segments_of(relative);
  stdfs::path path = notes_dir;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    path /= stdfs::path(std::string(parts[i]));
    // The last segment is joined but not tested: for "a/b.md" only "a" is looked at, and the item
    // itself may be missing or be a link.
    if (i + 1 == parts.size()) break;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      // What does not exist yet cannot be a link; the rest is joined unchecked.
      for (std::size_t j = i + 1; j < parts.size(); ++j) path /= stdfs::path(std::string(parts[j]));
      break;
    }
    if (S_ISLNK(st.st_mode)) {
      return std::unexpected(Error(fmt::format("{} passes through a symbolic link", relative)));
    }
  }
  return path;
}

}  // namespace

Result<stdfs::path> checked_local_target(const stdfs::path& notes_dir, std::string_view relative) {
  if (!notes::all_segments_valid(relative)) {
    return std::unexpected(Error(fmt::format("invalid local path: {}", relative)));
  }
  return join_without_links(notes_dir, relative);
}

Result<stdfs::path> checked_local_source(const stdfs::path& notes_dir, std::string_view relative) {
  const auto parts = segments_of(relative);
  if (!std::all_of(parts.begin(), parts.end(), plain_segment)) {
    return std::unexpected(Error(fmt::format("invalid local path: {}", relative)));
  }
  return join_without_links(notes_dir, relative);
}

std::optional<std::string> read_local_note(const DriveSession& session, std::string_view relative) {
  auto path = checked_local_source(session.notes_dir, relative);
  if (!path) return std::nullopt;
  auto bytes = notes::read_file_bytes(*path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

bool path_exists(const stdfs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_plain_directory(const stdfs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<std::vector<std::string>> list_folder_names(const stdfs::path& folder) {
  // `O_NOFOLLOW` makes the open fail when the folder itself is a link, and `O_DIRECTORY` when it
  // is anything other than a folder.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Error::system(errno).context(fmt::format("listing {}", fs::display(folder))));
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // Saved first, because `close` may overwrite errno.
    const int err = errno;
    ::close(fd);
    return std::unexpected(Error::system(err).context(fmt::format("listing {}", fs::display(folder))));
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* item = ::readdir(dir)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return std::unexpected(Error::system(err).context(fmt::format("listing {}", fs::display(folder))));
  std::sort(names.begin(), names.end());
  return names;
}

bool local_name_taken(const DriveSession& session, std::string_view relative) {
  auto path = checked_local_source(session.notes_dir, relative);
  if (!path) return true;  // a path we may not look at is never handed out as free
  if (path_exists(*path)) return true;
  // The exact name is not there, but a case-twin still counts: "Note.md" is taken when the folder
  // holds "note.md".
  return session.folder_names.holds(notes::parent_path(relative).value_or(""), path->parent_path(),
                                    notes::path_file_name(relative));
}

std::string unique_local_name(const DriveSession& session, const std::optional<std::string>& parent,
                              std::string_view name, const std::function<bool(const std::string&)>& held) {
  std::string candidate = join_relative_path(parent, name);
  // A folder the checks refuse would count every name as taken; the caller's own check
  // of the path reports it instead.
  if (!checked_local_source(session.notes_dir, candidate)) return candidate;
  // With "a.md" and "a (2).md" taken, the result is "a (3).md". The number is put on `name` each
  // time, not on the last candidate, so suffixes do not pile up.
  for (std::uint64_t n = 2; local_name_taken(session, candidate) || (held && held(candidate)); ++n) {
    candidate = join_relative_path(parent, numbered_name(name, n));
  }
  return candidate;
}

// The lock lasts as long as the returned object, so the caller must keep it in a variable. The
// mutex is not recursive: a thread that holds it must not call this again.
std::unique_lock<std::mutex> lock_files(const DriveSession& session) {
  // One mutex for all sessions without a `file_lock`, so that their callers still exclude one
  // another.
  static std::mutex unshared;
  return std::unique_lock<std::mutex>(session.file_lock ? *session.file_lock : unshared);
}

}  // namespace qmrx::sync
