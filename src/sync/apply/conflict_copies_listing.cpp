/*
 * Walks the notes folder recursively and collects the files named as conflict copies, pairing each
 * with its original when that still exists. walk appends to one shared vector, and
 * list_conflict_copies sorts it once at the end.
 */
#include "sync/apply/conflict_copies_listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "notes/paths.h"
#include "sync/plan/conflict_names.h"
#include "sync/plan/local_names.h"
#include "util/utf8.h"

namespace qmrx::sync {

namespace {

namespace stdfs = std::filesystem;

// A regular file itself, not a folder and not a link to one.
bool is_regular_file_no_follow(const stdfs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// relative_folder is the path of folder below the notes folder, none at the top; it grows by one
// name with each level.
void walk(const stdfs::path& folder, const std::optional<std::string>& relative_folder,
          std::vector<ConflictCopyEntry>& out) {
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec);
  // Only this folder is given up; the caller's loop goes on with its next entry.
  if (ec) return;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const stdfs::path& path = it->path();
    const std::string name = path.filename().native();
    const std::string relative = join_relative_path(relative_folder, name);
    const stdfs::file_status status = it->symlink_status(ec);
    if (ec) {
      ec.clear();
      continue;
    }
    // symlink_status reports a link as a link, so linked folders are not entered and cannot lead
    // the walk in a circle.
    if (stdfs::is_directory(status)) {
      walk(path, relative, out);
      continue;
    }
    if (!stdfs::is_regular_file(status)) continue;
    const std::optional<std::string> original_name = conflict_copy_original_name(name);
    // Note paths are text: a name that is not UTF-8 is no note.
    if (!original_name || !utf8::is_valid(relative) || !notes::all_segments_valid(relative)) continue;
    std::optional<std::string> original;
    // The original is looked for only in the copy's own folder. When it is missing the copy is
    // still listed, without an original.
    if (notes::is_valid_name(*original_name) && is_regular_file_no_follow(folder / *original_name)) {
      original = join_relative_path(relative_folder, *original_name);
    }
    out.push_back({relative, std::move(original)});
  }
}

}  // namespace

std::vector<ConflictCopyEntry> list_conflict_copies(const stdfs::path& notes_dir) {
  std::vector<ConflictCopyEntry> copies;
  walk(notes_dir, std::nullopt, copies);
  // Directory iteration has no set order, so without the sort the list could differ between runs.
  std::ranges::sort(copies, {}, &ConflictCopyEntry::copy_path);
  return copies;
}

}  // namespace qmrx::sync
