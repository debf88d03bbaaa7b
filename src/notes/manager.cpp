/*
 * Creates, writes, moves and deletes notes and folders below one root, addressed by relative paths
 * with '/' between segments. Each changing operation validates its names first, then holds the
 * shared lock across both its checks and the change, so that other holders of that lock cannot
 * slip in between. Names that differ only in letter case count as the same, which the file system
 * itself may not enforce. rename and move_item only work out a target path; move_path takes the
 * lock, makes the change and records it in the journal.
 */
#include "notes/manager.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>

#include "notes/files.h"
#include "notes/paths.h"
#include "platform/recycle_bin.h"
#include "util/fs.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/unicode.h"

namespace qmrx::notes {
namespace stdfs = std::filesystem;
namespace {

// lstat looks at the entry itself, so a dangling link exists and can still be moved or deleted.
bool exists_no_follow(const stdfs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string join_relative(std::optional<std::string_view> folder, std::string_view name) {
  if (!folder || folder->empty()) return std::string(name);
  return fmt::format("{}/{}", *folder, name);
}

Result<void> check_new_name(std::string_view name) {
  if (!is_valid_name(name)) return fail(fmt::format("invalid name: {}", name));
  if (is_ignored_name(name)) {
    return fail(fmt::format("names starting with '.' or temporary names are not allowed: {}", name));
  }
  return {};
}

// Only `name` is lower-cased, and only its ASCII letters, so kTodoNote itself must be in lower
// case to match.
bool is_todo_name(std::string_view name) {
  return name.size() == kTodoNote.size() &&
         std::ranges::equal(name, kTodoNote, [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

}  // namespace

// A folder that cannot be opened, such as one not yet created, holds no clash, so callers go on to
// create it.
bool folder_has_name_ignoring_case(const stdfs::path& folder, std::string_view name) {
  const std::string wanted = lowercase_text(name);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    // Invalid UTF-8 in the entry's name is compared with its parts replaced.
    if (lowercase_text(entry_name) == wanted) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// Adds ".txt" unless a dot follows the first character: "plan" becomes "plan.txt", "a.md" stays,
// and ".x" becomes ".x.txt".
std::string new_note_name(std::string_view name) {
  std::string result(unicode::trim(name));
  const auto dot = result.rfind('.');
  if (dot == std::string::npos || dot == 0) result += ".txt";
  return result;
}

// Without a lock the manager makes its own, so lock_ is never null; callers whose other writers
// must be kept out have to pass the mutex they share.
NotesManager::NotesManager(stdfs::path root, stdfs::path trash_dir, std::shared_ptr<std::mutex> lock,
                           std::shared_ptr<MoveJournal> journal, RecycleBin recycle_bin)
    : root_(std::move(root)),
      trash_dir_(std::move(trash_dir)),
      lock_(lock ? std::move(lock) : std::make_shared<std::mutex>()),
      journal_(std::move(journal)),
      recycle_bin_(recycle_bin ? std::move(recycle_bin) : RecycleBin(&platform::move_to_recycle_bin)) {}

Result<std::string> NotesManager::create_note(std::optional<std::string_view> folder, std::string_view name) {
  const std::string file_name = new_note_name(name);
  if (auto checked = check_new_name(file_name); !checked) return fail(std::move(checked.error()));
  std::string relative = join_relative(folder, file_name);
  const stdfs::path full = join_segments(root_, relative);

  std::lock_guard guard(*lock_);
  // On a case-sensitive file system create_new_file refuses only the exact name, so a twin in
  // another case must be caught here, under the same lock.
  if (folder_has_name_ignoring_case(full.parent_path(), file_name)) {
    return fail(fmt::format("\"{}\" already exists", file_name));
  }
  if (auto created = create_new_file(full, ""); !created) return fail(std::move(created.error()));
  return relative;
}

Result<std::string> NotesManager::create_folder(std::optional<std::string_view> folder, std::string_view name) {
  const std::string folder_name(unicode::trim(name));
  if (auto checked = check_new_name(folder_name); !checked) return fail(std::move(checked.error()));
  std::string relative = join_relative(folder, folder_name);
  const stdfs::path full = join_segments(root_, relative);

  std::lock_guard guard(*lock_);
  // create_directories reports no error for a folder that already exists, so this check is what
  // detects a duplicate.
  if (folder_has_name_ignoring_case(full.parent_path(), folder_name)) {
    return fail(fmt::format("\"{}\" already exists", folder_name));
  }
  std::error_code ec;
  stdfs::create_directories(full, ec);
  if (ec) return fail(Error::system(ec));
  return relative;
}

Result<std::string> NotesManager::ensure_todo() {
  // The usual case is answered without the lock; the listing below, made under it, also catches a
  // note created since this test.
  if (exists_no_follow(join_segments(root_, kTodoNote))) return std::string(kTodoNote);

  std::lock_guard guard(*lock_);
  // The Todo note in another letter case is the Todo note: never create a twin beside it.
  for (const auto& name : fs::sorted_entry_names(root_)) {
    if (is_todo_name(name)) return name;
  }
  if (auto created = create_new_file(join_segments(root_, kTodoNote), kTodoContent); !created) {
    return fail(std::move(created.error()));
  }
  return std::string(kTodoNote);
}

// Replaces the file whatever it holds now. The returned digest includes the byte order mark, so it
// equals file_sha256 of the written file and can serve as the next read_sha256.
Result<std::string> NotesManager::write_note(std::string_view path, std::string_view text, bool had_bom) {
  const std::string bytes = encode_text(text, had_bom);
  const stdfs::path full = join_segments(root_, path);
  std::lock_guard guard(*lock_);
  if (auto written = atomic_write(full, bytes); !written) return fail(std::move(written.error()));
  return sha256_hex(bytes);
}

// An empty optional means that nothing was written because the disk holds other content; an error
// means that the write failed.
Result<std::optional<std::string>> NotesManager::write_note_if_unchanged(
    std::string_view path, std::string_view text, bool had_bom, const std::optional<std::string>& read_sha256) {
  const std::string bytes = encode_text(text, had_bom);
  const stdfs::path full = join_segments(root_, path);
  std::lock_guard guard(*lock_);
  // A readable file must match the digest, and without a digest any readable file blocks the
  // write. A file that cannot be read, for instance because it was deleted, does not block it, so
  // the note is written anew.
  if (auto on_disk = read_file_bytes(full); on_disk && (!read_sha256 || sha256_hex(*on_disk) != *read_sha256)) {
    return std::nullopt;
  }
  if (auto written = atomic_write(full, bytes); !written) return fail(std::move(written.error()));
  return sha256_hex(bytes);
}

Result<void> NotesManager::delete_item(std::string_view path, bool use_recycle_bin) {
  const stdfs::path full = join_segments(root_, path);
  std::lock_guard guard(*lock_);
  if (!exists_no_follow(full)) return fail(fmt::format("{} no longer exists", path));
  if (use_recycle_bin) {
    if (auto trashed = recycle_bin_(full); trashed) return {};
    // The program's own trash folder is the fallback; the recycle bin's reason is not shown.
  }
  if (auto moved = move_to_trash_folder(trash_dir_, path, full); !moved) return fail(std::move(moved.error()));
  return {};
}

Result<std::string> NotesManager::rename(std::string_view path, std::string_view new_name) {
  const std::string name(unicode::trim(new_name));
  if (auto checked = check_new_name(name); !checked) return fail(std::move(checked.error()));
  const auto parent = parent_path(path);
  std::string target = parent ? fmt::format("{}/{}", *parent, name) : name;
  // An unchanged name is a success that touches neither the disk nor the journal.
  if (target == path) return target;
  return move_path(path, target);
}

// No folder or an empty one means the root. Moving "a" into "a/b" is refused before any disk
// access.
Result<std::string> NotesManager::move_item(std::string_view path, std::optional<std::string_view> target_folder) {
  if (target_folder && target_folder->empty()) target_folder.reset();
  if (target_folder && path_within(*target_folder, path)) return fail("cannot move a folder into itself");
  const std::string target = join_relative(target_folder, path_file_name(path));
  // Compared without letter case, so moving "work/a.txt" to "Work" is refused; a change of case
  // goes through rename.
  if (lowercase_text(target) == lowercase_text(path)) return fail("source and destination are the same");
  return move_path(path, target);
}

Result<std::string> NotesManager::move_path(std::string_view from, std::string_view to) {
  const stdfs::path source = join_segments(root_, from);
  const stdfs::path target = join_segments(root_, to);

  // The lock is taken here and not in rename or move_item: std::mutex is not recursive, so a
  // caller already holding it would deadlock.
  std::lock_guard guard(*lock_);
  if (!exists_no_follow(source)) return fail(fmt::format("{} no longer exists", from));
  const stdfs::path target_folder = target.parent_path();
  // For "a.txt" to "A.txt" the search ignoring case would find the source itself and report a
  // clash, hence the exact comparison for such changes.
  const bool case_only = lowercase_text(from) == lowercase_text(to);
  // A case-only change clashes only with another entry of exactly the new name (such as a
  // second name of the same file).
  const bool clash = case_only ? from != to && fs::lists_exact_name(target_folder, target.filename().native())
                               : folder_has_name_ignoring_case(target_folder, path_file_name(to));
  if (clash) return fail(fmt::format("\"{}\" already exists in the destination", path_file_name(to)));
  std::error_code ec;
  stdfs::create_directories(target_folder, ec);
  if (ec) return fail(Error::system(ec));

  // Both renames refuse to replace anything; a case-only change is a single rename, so the
  // item is never left under a temporary name.
  if (auto renamed = fs::rename_no_replace(source, target); !renamed) {
    if (case_only) return fail(std::move(renamed.error()));
    return fail(std::move(renamed.error()).context(fmt::format("moving {} to {}", from, to)));
  }
  // Recorded only after the rename has succeeded and still under the lock, so the journal's order
  // is that of the moves.
  journal_move(from, to);
  return std::string(to);
}

void NotesManager::journal_move(std::string_view from, std::string_view to) {
  if (!journal_) return;
  // The journal reports its own failures; nothing it does may undo or fail the move.
  try {
    journal_->record_move(from, to);
  } catch (const std::exception& e) {
    log::get(log::target::app)->warn("recording the move of {} to {} failed: {}", from, to, e.what());
  }
}

// Hashes the raw bytes without taking the lock; a concurrent atomic_write swaps files by rename,
// so the digest is of the old or the new content.
Result<std::string> NotesManager::file_sha256(std::string_view path) const {
  auto bytes = read_file_bytes(join_segments(root_, path));
  if (!bytes) return fail(std::move(bytes.error()));
  return sha256_hex(*bytes);
}

}  // namespace qmrx::notes
