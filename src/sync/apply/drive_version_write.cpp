#include "sync/apply/drive_version_write.h"

#include <sys/stat.h>

#include <cerrno>

#include "notes/files.h"
#include "notes/paths.h"
#include "sync/apply/apply_support.h"
#include "sync/engine/local_fs.h"
#include "util/uuid.h"

namespace qmrx::sync::applier {

namespace {

// Names taken one after another between the check and the rename before giving up.
constexpr int kNameAttempts = 100;

// Free on disk, and named by no entry: an entry whose file is gone while its deletion has
// not reached Drive yet (planned after this write, or cut short with its pass) still
// claims its path, and the next plan would take a new note there for that entry's file
// edited, and push it into that entry's Drive item.
SyncResult<std::string> free_name(Step& step, std::string_view relative) {
  std::optional<Error> failed;
  const auto held = [&](const std::string& path) {
    if (failed) return false;
    auto holder = step.db.entry_by_local_path(path);
    if (!holder) {
      failed = std::move(holder.error());
      return false;
    }
    return holder->has_value();
  };
  std::string path =
      unique_local_name(step.session, notes::parent_path(relative), notes::path_file_name(relative), held);
  if (failed) return std::unexpected(sync_error_from_display(*failed));
  return path;
}

}  // namespace

std::filesystem::path recorded_write_temp(const std::filesystem::path& folder, std::string_view op_id) {
  return folder / (std::string(notes::kRecordedTempPrefix) + std::string(op_id));
}

std::filesystem::path staging_folder(const std::filesystem::path& notes_dir, const std::filesystem::path& absolute) {
  const auto note_folder = absolute.parent_path();
  struct stat note_fs {};
  if (::stat(note_folder.c_str(), &note_fs) != 0) return notes_dir;
  // The notes folder may itself be reached through a link; nothing below it is.
  const auto on_note_fs = [&](const std::filesystem::path& folder, bool follow) {
    struct stat st {};
    const int got = follow ? ::stat(folder.c_str(), &st) : ::lstat(folder.c_str(), &st);
    return got == 0 && S_ISDIR(st.st_mode) && st.st_dev == note_fs.st_dev;
  };
  if (on_note_fs(notes_dir, true)) return notes_dir;
  std::filesystem::path folder = notes_dir;
  for (const auto& segment : note_folder.lexically_relative(notes_dir)) {
    folder /= segment;
    if (on_note_fs(folder, false)) return folder;
  }
  return note_folder;
}

std::vector<std::filesystem::path> staging_folders_on_way(const std::filesystem::path& notes_dir,
                                                          std::string_view relative) {
  std::vector<std::filesystem::path> folders{notes_dir};
  std::vector<std::string> parents;
  for (auto parent = notes::parent_path(relative); parent; parent = notes::parent_path(*parent)) {
    parents.push_back(*parent);
  }
  for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
    auto path = checked_local_source(notes_dir, *it);
    if (!path || !is_plain_directory(*path)) break;
    folders.push_back(std::move(*path));
  }
  return folders;
}

SyncResult<DriveVersionWritten> write_drive_version(Step& step, std::string_view relative, WriteInto into,
                                                    const std::string& remote_id,
                                                    const std::optional<std::string>& uid, std::string_view bytes,
                                                    const ContentHashes& hashes) {
  const bool new_note = into != WriteInto::TheNote;
  PendingOp op;
  op.op_id = uuid_v4_simple();
  op.kind = std::string(
      pending_op_kind_text(into == WriteInto::AConflictCopy ? PendingOpKind::ConflictCopy : PendingOpKind::LocalWrite));
  if (new_note) {
    auto free = free_name(step, relative);
    if (!free) return std::unexpected(free.error());
    op.path = std::move(*free);
  } else {
    op.path = std::string(relative);
  }
  op.remote_id = remote_id;
  op.uid = uid;
  op.sha256 = hashes.sha256;
  op.md5 = hashes.md5;
  const auto record = [&]() -> SyncResult<void> {
    if (auto stored = step.db.put_pending_op(op); !stored) return std::unexpected(sync_error_from_display(stored.error()));
    return {};
  };
  // A note's own name is kept whatever it is; a new one must be valid everywhere.
  const auto checked = [&](const std::string& path) {
    return into == WriteInto::ANewNote ? checked_local_target(step.session.notes_dir, path)
                                       : checked_local_source(step.session.notes_dir, path);
  };
  auto target = checked(op.path);
  if (!target) return std::unexpected(sync_error_from_display(target.error()));
  if (auto r = record(); !r) return std::unexpected(r.error());
  const auto temp = recorded_write_temp(staging_folder(step.session.notes_dir, *target), op.op_id);
  if (auto staged = notes::stage_file(temp, *target, bytes, notes::FileTime::Settled); !staged) {
    return std::unexpected(sync_error_from_display(staged.error()));
  }
  op.staged_at = step.db.now();
  if (auto r = record(); !r) return std::unexpected(r.error());
  for (int attempt = 0;; ++attempt) {
    step.session.folder_names.changing(op.path);
    auto committed = notes::commit_staged(temp, *target, !new_note);
    if (committed) break;
    if (!new_note || committed.error().sys_errno() != EEXIST || attempt >= kNameAttempts) {
      return std::unexpected(sync_error_from_display(committed.error()));
    }
    // Taken after it was checked (by the window, a restore or another program): the row
    // names the next name before the rename tries it.
    auto free = free_name(step, relative);
    if (!free) return std::unexpected(free.error());
    op.path = std::move(*free);
    target = checked(op.path);
    if (!target) return std::unexpected(sync_error_from_display(target.error()));
    if (auto r = record(); !r) return std::unexpected(r.error());
  }
  if (new_note) {
    step.session.folder_names.added(op.path);
  } else {
    step.session.folder_names.changed(op.path);
  }
  return DriveVersionWritten{std::move(op.op_id), std::move(op.path)};
}

SyncResult<void> record_drive_version(Step& step, const Entry& entry, const std::string& op_id) {
  return in_transaction(step.db, [&]() -> Result<void> {
    if (auto r = step.db.upsert_entry(entry); !r) return r;
    return step.db.delete_pending_op(op_id);
  });
}

}  // namespace qmrx::sync::applier
