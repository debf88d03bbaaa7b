// The branches that change the notes folder to follow Drive: CreateLocalFolder,
// MoveLocal, Download, PullContent and DeleteLocal. Each checks the disk again under the
// file-operation lock and never replaces, moves or removes what it has not seen.

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

#include "notes/files.h"
#include "notes/folder_names.h"
#include "notes/paths.h"
#include "sync/apply/apply_support.h"
#include "sync/apply/branches.h"
#include "sync/apply/drive_version_write.h"
#include "sync/apply/local_move_record.h"
#include "sync/apply/transfers.h"
#include "sync/apply/unseen_overwrite.h"
#include "sync/db/database_move_journal.h"
#include "sync/engine/local_fs.h"
#include "sync/google_drive/files.h"
#include "sync/plan/local_names.h"
#include "util/fs.h"
#include "util/uuid.h"

namespace qmrx::sync::applier {

namespace {

namespace stdfs = std::filesystem;

SyncError fs_failure(const std::error_code& code) { return sync_error_from_display(Error::system(code)); }

SyncResult<void> create_parent_folders(const stdfs::path& path) {
  std::error_code code;
  stdfs::create_directories(path.parent_path(), code);
  if (code) return std::unexpected(fs_failure(code));
  return {};
}

bool same_file(const stdfs::path& a, const stdfs::path& b) {
  std::error_code code;
  return stdfs::equivalent(a, b, code) && !code;
}

// Drops the entry and leaves a tombstone for the item Drive deleted, with the row that
// announced the removal here.
SyncResult<void> forget_removed(Step& step, const Entry& entry, const std::optional<std::string>& removal) {
  return in_transaction(step.db, [&]() {
    return step.db.forget_deleted_on_drive(entry.uid, entry.remote_id, entry.local_path, removal);
  });
}

// Items from Drive land only in a folder that exists with exactly this name. A plan path
// made before a folder's letter case changed earlier in the cycle names no folder on a
// file system that tells case apart; making it would leave an untracked twin beside the
// real folder. The next plan places the item from fresh paths.
bool parent_folder_exists(const DriveSession& session, std::string_view relative) {
  const auto parent = notes::parent_path(relative);
  if (!parent) return true;
  auto path = checked_local_source(session.notes_dir, *parent);
  return path && is_plain_directory(*path);
}

// The folder as the disk spells it. Its letter case may have changed locally since the
// entries were last brought up to date (a rename in the window while the pass runs); on
// a file system that tells case apart, making the folder as recorded would leave a case
// twin that never syncs. Only missing segments are looked up ignoring case.
std::string existing_folder_spelling(const DriveSession& session, const std::string& folder) {
  auto path = checked_local_source(session.notes_dir, folder);
  if (!path || is_plain_directory(*path)) return folder;
  return notes::FolderNames(session.notes_dir).resolve(folder).path;
}

// Whether a move made in the program since the scan took the item at `path` away. That
// item is not deleted: it stays tracked, and the next pass replays the move and decides
// for its new place. Until then the journal names it by this path, so nothing else may
// be placed here: the replay would carry it away too.
SyncResult<bool> moved_since_scan(Step& step, std::string_view path) {
  auto moved = step.db.has_local_move_from(path, journal_folder_text(step.session.notes_dir));
  if (!moved) return std::unexpected(sync_error_from_display(moved.error()));
  return *moved;
}

// Whether another entry still names `path`, free on disk: its item went from here and its
// own plan item (a deletion sent to Drive, say) has not run yet. Moved there before that,
// a pass killed between the rename and its record would leave the next pass taking the
// moved note for that item's edit, and pushing it over a version nothing else may hold.
// The move waits for a later cycle.
SyncResult<bool> held_by_gone_note(Step& step, const Entry& moving, std::string_view path) {
  auto holder = step.db.entry_by_local_path(path);
  if (!holder) return std::unexpected(sync_error_from_display(holder.error()));
  return *holder && (*holder)->uid != moving.uid;
}

bool takes_back_plain_name(const Entry& entry, std::string_view name) {
  return entry.numbered_name && notes::path_file_name(entry.local_path) == *entry.numbered_name &&
         unnumbered_name(*entry.numbered_name) == name;
}

// The note's folder here follows another Drive folder of its name, the older one its own
// merges into, so nothing tracks the folder Drive still holds the note in. A rename within
// the folder here is still the note's own (its name yielded to the older folder's note); the
// move into the older folder reaches Drive in the next cycle, as any move made here.
bool renames_in_folder_merged_away(const Entry& entry, const RemoteItem& remote, std::string_view target) {
  const auto folder = notes::parent_path(entry.local_path);
  const auto target_folder = notes::parent_path(target);
  return folder && target_folder && remote.parent_id == entry.base_parent_id &&
         notes::lowercase_text(*folder) == notes::lowercase_text(*target_folder);
}

// Whether the note Drive deleted held an upload that had replaced this device's version
// unseen: that deletion never saw this device's version, which is kept as an edit met by
// a deletion. An item deleted for good shows nothing of what it held.
SyncResult<bool> deleted_over_unseen_replacement(Step& step, const Entry& entry) {
  if (entry.kind != EntryKind::File || !entry.remote_version) return false;
  auto client = session_client(step.session);
  if (!client) return std::unexpected(client.error());
  auto fetched = google_drive::get_drive_file(**client, entry.remote_id);
  if (!fetched && fetched.error().kind == google_drive::DriveErrorKind::NotFound) return false;
  if (!fetched) return std::unexpected(drive_failure(std::move(fetched.error())));
  return replaced_unseen(*fetched, entry);
}

}  // namespace

SyncResult<ApplyOutcome> create_local_folder(Step& step) {
  auto remote = step.db.remote_item(*step.item.remote_id);
  if (!remote) return std::unexpected(sync_error_from_display(remote.error()));
  if (!*remote) return ApplyOutcome::NothingToDo;
  auto relative = remote_item_local_path(step.session, step.root_id, *step.item.remote_id, step.item.path);
  if (!relative) return std::unexpected(relative.error());
  {
    auto lock = lock_files(step.session);
    auto path = checked_local_target(step.session.notes_dir, *relative);
    if (!path) return std::unexpected(sync_error_from_display(path.error()));
    if (path_exists(*path) && !is_plain_directory(*path)) return ApplyOutcome::NothingToDo;
    if (!parent_folder_exists(step.session, *relative)) return ApplyOutcome::NothingToDo;
    // A folder of the same name in another letter case is this folder's place already.
    if (!path_exists(*path) && local_name_taken(step.session, *relative)) return ApplyOutcome::NothingToDo;
    auto existing = step.db.entry_by_local_path(*relative);
    if (!existing) return std::unexpected(sync_error_from_display(existing.error()));
    if (*existing) return ApplyOutcome::NothingToDo;
    step.session.folder_names.changing(*relative);
    std::error_code code;
    stdfs::create_directories(*path, code);
    if (code) return std::unexpected(fs_failure(code));
    step.session.folder_names.added(*relative);
  }
  const Entry entry = entry_from_remote_item(uuid_v4(), EntryKind::Folder, *relative, **remote, {}, step.db.now());
  if (auto stored = step.db.upsert_entry(entry); !stored) return std::unexpected(sync_error_from_display(stored.error()));
  step.stats.changed_paths.push_back(*relative);
  return ApplyOutcome::Applied;
}

SyncResult<ApplyOutcome> move_local(Step& step, const Entry& entry) {
  auto remote = step.db.remote_item(entry.remote_id);
  if (!remote) return std::unexpected(sync_error_from_display(remote.error()));
  if (!*remote) return ApplyOutcome::NothingToDo;
  auto parent = parent_local_path(step.session, step.root_id, (*remote)->parent_id);
  if (!parent) return std::unexpected(parent.error());
  std::optional<std::string> folder;
  if (parent->kind == ParentLocalPath::Kind::Folder) folder = parent->path;
  if (parent->kind == ParentLocalPath::Kind::None) {
    if (!renames_in_folder_merged_away(entry, **remote, step.item.path)) return ApplyOutcome::NothingToDo;
    folder = notes::parent_path(entry.local_path);
  }
  const std::string name = notes::path_file_name(step.item.path);

  std::string final_path;
  std::string move_op;
  {
    auto lock = lock_files(step.session);
    auto source = checked_local_source(step.session.notes_dir, entry.local_path);
    if (!source) return std::unexpected(sync_error_from_display(source.error()));
    if (!path_exists(*source)) return ApplyOutcome::NothingToDo;
    if (folder) folder = existing_folder_spelling(step.session, *folder);
    const std::string target = join_relative_path(folder, name);
    if (target == entry.local_path) return ApplyOutcome::NothingToDo;
    final_path = target;
    const bool case_only = notes::lowercase_text(target) == notes::lowercase_text(entry.local_path);
    auto exact = checked_local_target(step.session.notes_dir, target);
    if (!exact) return std::unexpected(sync_error_from_display(exact.error()));
    // A case-only rename keeps its name unless an untracked twin holds exactly it.
    if (!case_only || (path_exists(*exact) && !same_file(*exact, *source))) {
      final_path = unique_local_name(step.session, notes::parent_path(target), name);
    }
    // A note taking its plain name back waits while anything holds that name.
    if (final_path != target && takes_back_plain_name(entry, name)) return ApplyOutcome::NothingToDo;
    auto left = moved_since_scan(step, final_path);
    if (!left) return std::unexpected(left.error());
    if (*left) return ApplyOutcome::NothingToDo;
    auto held = held_by_gone_note(step, entry, final_path);
    if (!held) return std::unexpected(held.error());
    if (*held) return ApplyOutcome::NothingToDo;
    auto destination = checked_local_target(step.session.notes_dir, final_path);
    if (!destination) return std::unexpected(sync_error_from_display(destination.error()));
    const bool new_folders = !is_plain_directory(destination->parent_path());
    if (auto made = create_parent_folders(*destination); !made) return std::unexpected(made.error());
    // Folders made on the way are names the kept listings lack.
    if (new_folders) step.session.folder_names.clear();
    // Announced before the item moves: a pass killed before the record would leave the
    // next plan the item gone from its place and a new one at its new place, and, were the
    // Drive item deleted meanwhile, that deletion would never reach it.
    auto announced = step.db.enqueue_op(pending_op_kind_text(PendingOpKind::LocalMove), final_path, entry.remote_id,
                                        entry.uid);
    if (!announced) return std::unexpected(sync_error_from_display(announced.error()));
    move_op = std::move(*announced);
    // One rename that never replaces; a change of letter case alone included.
    step.session.folder_names.changing(final_path);
    if (auto moved = fs::rename_no_replace(*source, *destination); !moved) {
      (void)step.db.delete_pending_op(move_op);
      return std::unexpected(sync_error_from_display(moved.error()));
    }
    step.session.folder_names.added(final_path);
    step.session.folder_names.removed(entry.local_path);
    // Moves made in the window inside a folder before this one moved it name its old place;
    // still under the lock, so no move made in the window meanwhile is left out.
    if (auto r = step.db.rebase_local_moves(entry.local_path, final_path, journal_folder_text(step.session.notes_dir));
        !r) {
      return std::unexpected(sync_error_from_display(r.error()));
    }
  }

  if (auto recorded = record_move_here(step.db, entry, final_path, **remote, name, move_op); !recorded) {
    return std::unexpected(recorded.error());
  }
  ++step.stats.moved;
  step.stats.changed_paths.push_back(final_path);
  return ApplyOutcome::Applied;
}

SyncResult<ApplyOutcome> download_new(Step& step) {
  auto downloaded = download_file(step.session, *step.item.remote_id, MirrorUse::WhenChecksumMatches);
  if (!downloaded) return std::unexpected(downloaded.error());
  if (!*downloaded) return ApplyOutcome::NothingToDo;
  auto relative = remote_item_local_path(step.session, step.root_id, *step.item.remote_id, step.item.path);
  if (!relative) return std::unexpected(relative.error());
  const ContentHashes hashes = content_hashes((*downloaded)->bytes);
  const std::string uid = uuid_v4();
  std::optional<DriveVersionWritten> written;
  {
    auto lock = lock_files(step.session);
    if (auto path = checked_local_target(step.session.notes_dir, *relative); !path) {
      return std::unexpected(sync_error_from_display(path.error()));
    }
    if (!parent_folder_exists(step.session, *relative)) return ApplyOutcome::NothingToDo;
    auto left = moved_since_scan(step, *relative);
    if (!left) return std::unexpected(left.error());
    if (*left) return ApplyOutcome::NothingToDo;
    // Never over an existing name, in any letter case: a name still held (a deletion
    // planned before this item was refused) gives way to a numbered one.
    auto done = write_drive_version(step, *relative, WriteInto::ANewNote, *step.item.remote_id, uid,
                                    (*downloaded)->bytes, hashes);
    if (!done) return std::unexpected(done.error());
    written = std::move(*done);
    *relative = written->path;
  }
  Entry entry = entry_from_drive_file(uid, EntryKind::File, *relative, (*downloaded)->file, hashes, step.db.now());
  // The record may be the mirror's, which does not keep the content tag.
  entry.base_tag_md5.reset();
  entry.numbered_name = numbered_here(*relative, notes::safe_file_name((*downloaded)->file.name));
  if (auto stored = record_drive_version(step, entry, written->op_id); !stored) return std::unexpected(stored.error());
  ++step.stats.downloaded;
  step.stats.changed_paths.push_back(*relative);
  return ApplyOutcome::Applied;
}

SyncResult<ApplyOutcome> pull_content(Step& step, const Entry& entry) {
  auto downloaded = download_file(step.session, entry.remote_id);
  if (!downloaded) return std::unexpected(downloaded.error());
  if (!*downloaded) return ApplyOutcome::NothingToDo;
  if (replaced_unseen((*downloaded)->file, entry)) {
    // Pulling would leave this device's version nowhere: it is kept as an edit-edit
    // conflict, Drive's version beside it, and the next cycle uploads both.
    PlanItem both = step.item;
    both.remote_id = entry.remote_id;
    both.conflict = ConflictKind::EditEdit;
    both.action = PlanAction::ConflictCopy;
    Step keep_both{step.session, step.root_id, both, step.stats, step.db};
    return conflict_copy(keep_both, &entry);
  }
  const ContentHashes hashes = content_hashes((*downloaded)->bytes);
  std::optional<DriveVersionWritten> written;
  {
    auto lock = lock_files(step.session);
    // The local edit wins: only the content of the last sync is replaced.
    if (!sha256_matches(read_local_note(step.session, entry.local_path), entry.base_sha256)) {
      return ApplyOutcome::NothingToDo;
    }
    auto done = write_drive_version(step, entry.local_path, WriteInto::TheNote, entry.remote_id, entry.uid,
                                    (*downloaded)->bytes, hashes);
    if (!done) return std::unexpected(done.error());
    written = std::move(*done);
  }
  Entry updated = entry;
  mark_content_synced(updated, (*downloaded)->file, hashes, step.db.now());
  if (auto stored = record_drive_version(step, updated, written->op_id); !stored) {
    return std::unexpected(stored.error());
  }
  ++step.stats.downloaded;
  step.stats.changed_paths.push_back(entry.local_path);
  return ApplyOutcome::Applied;
}

SyncResult<ApplyOutcome> delete_local(Step& step, const Entry& entry) {
  auto kept = deleted_over_unseen_replacement(step, entry);
  if (!kept) return std::unexpected(kept.error());
  if (*kept) {
    PlanItem keep_note = step.item;
    keep_note.action = PlanAction::Forget;
    keep_note.conflict = ConflictKind::EditLocalDeleteRemote;
    Step forget{step.session, step.root_id, keep_note, step.stats, step.db};
    return forget_entry(forget, entry);
  }
  // Recorded before the item here is removed: a pass killed before the entry is dropped
  // would leave the next pass taking the item for one deleted here, and sending that
  // deletion to Drive, whose item may be out of its trash again by then.
  std::optional<std::string> removal;
  const auto announce_removal = [&]() -> SyncResult<void> {
    auto announced = enqueue(step, PendingOpKind::LocalDelete, entry);
    if (!announced) return std::unexpected(announced.error());
    removal = std::move(*announced);
    return {};
  };
  {
    auto lock = lock_files(step.session);
    auto path = checked_local_source(step.session.notes_dir, entry.local_path);
    if (!path) return std::unexpected(sync_error_from_display(path.error()));
    const bool present = entry.kind == EntryKind::Folder ? is_plain_directory(*path) : path_exists(*path);
    if (!present) {
      auto moved = moved_since_scan(step, entry.local_path);
      if (!moved) return std::unexpected(moved.error());
      if (*moved) return ApplyOutcome::NothingToDo;
    }
    if (entry.kind == EntryKind::Folder) {
      if (present) {
        // A raw listing: whatever the scan did not see (an untracked case-twin, a
        // name the ignore rule hides) is never deleted for good.
        auto names = list_folder_names(*path);
        const bool real = !names || std::any_of(names->begin(), names->end(),
                                                [](const std::string& n) { return !notes::is_ignored_name(n); });
        if (real) {
          if (auto gone = step.db.delete_entry(entry.uid); !gone) {
            return std::unexpected(sync_error_from_display(gone.error()));
          }
          return ApplyOutcome::Applied;
        }
        if (auto announced = announce_removal(); !announced) return std::unexpected(announced.error());
        if (names->empty()) {
          std::error_code code;
          stdfs::remove(*path, code);
          if (code) return std::unexpected(fs_failure(code));
        } else if (auto moved = notes::move_to_trash_folder(step.session.trash_dir, entry.local_path, *path); !moved) {
          return std::unexpected(sync_error_from_display(moved.error()));
        }
        step.session.folder_names.removed(entry.local_path);
      }
    } else {
      const auto content = read_local_note(step.session, entry.local_path);
      if (content) {
        if (!entry.base_sha256 || sha256_hex(*content) != *entry.base_sha256) return ApplyOutcome::NothingToDo;
        if (auto announced = announce_removal(); !announced) return std::unexpected(announced.error());
        if (auto moved = notes::move_to_trash_folder(step.session.trash_dir, entry.local_path, *path); !moved) {
          return std::unexpected(sync_error_from_display(moved.error()));
        }
        step.session.folder_names.removed(entry.local_path);
      }
    }
  }
  if (auto forgotten = forget_removed(step, entry, removal); !forgotten) return std::unexpected(forgotten.error());
  if (entry.kind == EntryKind::File) ++step.stats.deleted_local;
  step.stats.changed_paths.push_back(entry.local_path);
  return ApplyOutcome::Applied;
}

}  // namespace qmrx::sync::applier
