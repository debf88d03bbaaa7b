#include "sync/pass/recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "notes/paths.h"
#include "sync/apply/drive_version_write.h"
#include "sync/apply/local_move_record.h"
#include "sync/apply/unseen_overwrite.h"
#include "sync/db/database.h"
#include "sync/db/database_move_journal.h"
#include "sync/engine/engine_services.h"
#include "sync/engine/local_fs.h"
#include "sync/engine/messages.h"
#include "sync/google_drive/files.h"
#include "sync/google_drive/remote_item_conversion.h"
#include "sync/pass/drive_reply_checks.h"
#include "sync/pass/write_errors.h"
#include "sync/plan/conflict_names.h"
#include "sync/plan/content_hashes.h"
#include "sync/plan/local_names.h"
#include "sync/plan/path_key.h"
#include "sync/plan/plan_item.h"
#include "util/uuid.h"

namespace qmrx::sync {

namespace gd = google_drive;

namespace {

bool is_creation(const PendingOp& op) {
  return op.kind == pending_op_kind_text(PendingOpKind::CreateFile) ||
         op.kind == pending_op_kind_text(PendingOpKind::CreateFolder);
}

bool is_push(const PendingOp& op) { return op.kind == pending_op_kind_text(PendingOpKind::Update); }

bool is_local_write(const PendingOp& op) { return op.kind == pending_op_kind_text(PendingOpKind::LocalWrite); }

bool is_conflict_copy(const PendingOp& op) { return op.kind == pending_op_kind_text(PendingOpKind::ConflictCopy); }

bool is_local_delete(const PendingOp& op) { return op.kind == pending_op_kind_text(PendingOpKind::LocalDelete); }

bool is_local_move(const PendingOp& op) { return op.kind == pending_op_kind_text(PendingOpKind::LocalMove); }

SyncResult<void> drop(DriveSession& session, const PendingOp& op) {
  if (auto r = session.db->delete_pending_op(op.op_id); !r) return std::unexpected(sync_error_from_display(r.error()));
  return {};
}

// Where the note or folder an operation named is now: a move made in the window since is
// journalled and not yet replayed onto the entries. None for a path that is not clean.
Result<std::optional<std::string>> path_now(DriveSession& session, const PendingOp& op) {
  auto path = notes::clean_relative_path(op.path);
  if (!path) return std::nullopt;
  auto moved = session.db->path_after_local_moves(*path, journal_folder_text(session.notes_dir));
  if (!moved) return std::unexpected(std::move(moved.error()));
  if (*moved) return notes::clean_relative_path(**moved);
  return path;
}

// The hashes of the note a file creation sent, now at `now_at`, while it still holds what
// the creation sent; none otherwise.
std::optional<ContentHashes> unchanged_since_upload(const DriveSession& session, const PendingOp& op,
                                                    const std::optional<std::string>& now_at) {
  if (!op.sha256 || !now_at) return std::nullopt;
  const auto content = read_local_file(session, *now_at);
  if (!content) return std::nullopt;
  ContentHashes hashes = content_hashes(*content);
  if (hashes.sha256 != *op.sha256) return std::nullopt;
  return hashes;
}

// The digests of what this device's own creation uploaded, while Drive's copy is still
// exactly that upload: it carries the creation's uid, its content tag names Drive's
// content (no program that leaves tags alone wrote it since), and it names no base
// content, which every push does. The creation's SHA-256 then is Drive's content's.
std::optional<ContentHashes> own_upload_on_drive(const PendingOp& op, const gd::DriveFile& file) {
  if (!op.sha256 || !op.uid || !file.md5Checksum || !file.appProperties) return std::nullopt;
  const auto& tags = *file.appProperties;
  const auto tag = [&](std::string_view key) -> const std::string* {
    const auto it = tags.find(std::string(key));
    return it == tags.end() ? nullptr : &it->second;
  };
  const std::string* uid = tag(gd::kUidProperty);
  const std::string* md5 = tag(gd::kContentMd5Property);
  const std::string* base = tag(gd::kBaseMd5Property);
  if (!uid || *uid != *op.uid || !md5 || *md5 != *file.md5Checksum || !base || !base->empty()) return std::nullopt;
  const auto size = file.size ? gd::parse_drive_decimal(*file.size) : std::nullopt;
  return ContentHashes{*op.sha256, *file.md5Checksum, size ? static_cast<std::uint64_t>(*size) : 0};
}

// What this device last knew of the note at `path`: the note's digests, or, when it is
// gone, those the last scan took of it.
SyncResult<std::optional<ContentHashes>> last_known(DriveSession& session, const std::string& path) {
  if (const auto content = read_local_file(session, path)) return content_hashes(*content);
  auto cache = session.db->local_cache();
  if (!cache) return std::unexpected(sync_error_from_display(cache.error()));
  const auto it = cache->find(path);
  if (it == cache->end()) return std::nullopt;
  return ContentHashes{it->second.sha256, it->second.md5, static_cast<std::uint64_t>(it->second.size)};
}

// What this device last knew of the note at `path`, when Drive's copy holds exactly those
// bytes. Drive then has what an interrupted pass sent and nothing since.
SyncResult<std::optional<ContentHashes>> known_as_on_drive(DriveSession& session, const std::string& path,
                                                           const gd::DriveFile& file) {
  if (!file.md5Checksum) return std::nullopt;
  auto hashes = last_known(session, path);
  if (hashes && *hashes && (*hashes)->md5 != *file.md5Checksum) return std::nullopt;
  return hashes;
}

// The Drive version at which Drive's copy, changed since, was built on the content with
// `md5` sent on top of the entry's base: the last upload of ours, made on that base, wrote
// it and a program that does not tag its uploads changed it since; or an upload of ours
// names it as an ancestor newer than what the entry last synced, whether or not such a
// program changed that upload since. The push got there then, and Drive's content is an
// edit made on it.
std::optional<std::optional<std::int64_t>> built_on_push(const gd::DriveFile& file, const Entry& entry,
                                                         const std::string& md5) {
  if (!file.appProperties) return std::nullopt;
  const auto tag = [&](std::string_view key) -> std::optional<std::string> {
    const auto it = file.appProperties->find(std::string(key));
    if (it == file.appProperties->end()) return std::nullopt;
    return it->second;
  };
  if (tag(gd::kContentMd5Property) == md5 && entry.base_md5 && tag(gd::kBaseMd5Property) == entry.base_md5) {
    return std::optional<std::int64_t>();
  }
  const auto lineage = applier::tagged_lineage(file);
  if (!lineage) return std::nullopt;
  for (const applier::ContentVersion& version : *lineage) {
    if (version.md5 == md5 && version.version > entry.remote_version.value_or(-1)) return version.version;
  }
  return std::nullopt;
}

// What a push sent, while Drive's copy holds exactly that: the note here may be gone under
// a name the last scan never saw (the pass that sent it also took Drive's rename of it).
std::optional<ContentHashes> sent_and_on_drive(const PendingOp& op, const gd::DriveFile& file) {
  if (!op.sha256 || !op.md5 || !file.md5Checksum || *file.md5Checksum != *op.md5) return std::nullopt;
  const auto size = file.size ? gd::parse_drive_decimal(*file.size) : std::nullopt;
  return ContentHashes{*op.sha256, *op.md5, size ? static_cast<std::uint64_t>(*size) : 0};
}

// A push whose bookkeeping was lost. When Drive's copy, live or in Drive's trash, holds
// what this device last knew of the note (what the push sent, when the note is gone and
// the last scan knew it by no name it has had since), or was built on it since, the push
// got there: the entry agrees on it, so a deletion or edit made since on either side is
// known to have been made on it. Otherwise the plan decides from both sides as for any edit.
SyncResult<void> record_push(DriveSession& session, const PendingOp& op, const gd::DriveFile& file) {
  SyncDatabase& db = *session.db;
  auto entry = db.entry_by_remote_id(file.id);
  if (!entry) return std::unexpected(sync_error_from_display(entry.error()));
  if (!*entry || (*entry)->kind != EntryKind::File || (*entry)->local_path_invalid) return drop(session, op);
  auto hashes = last_known(session, (*entry)->local_path);
  if (!hashes) return std::unexpected(std::move(hashes.error()));
  if (!*hashes) *hashes = sent_and_on_drive(op, file);
  if (!*hashes) return drop(session, op);
  Entry agreed = **entry;
  if (file.md5Checksum == (*hashes)->md5) {
    mark_content_synced(agreed, file, **hashes, db.now());
  } else if (const auto built_on = built_on_push(file, agreed, (*hashes)->md5)) {
    agreed.base_sha256 = (*hashes)->sha256;
    agreed.base_md5 = (*hashes)->md5;
    agreed.base_size = static_cast<std::int64_t>((*hashes)->size);
    if (*built_on) agreed.remote_version = *built_on;
    // The push tagged Drive's copy with its own content.
    agreed.base_tag_md5 = (*hashes)->md5;
    agreed.last_synced_at = db.now();
  } else {
    return drop(session, op);
  }
  auto recorded = write_transaction(db, [&]() -> Result<void> {
    if (auto r = db.upsert_remote_item(gd::remote_item_from_drive_file(file)); !r) return r;
    if (auto r = db.upsert_entry(agreed); !r) return r;
    return db.delete_pending_op(op.op_id);
  });
  if (!recorded) return std::unexpected(sync_error_from_write(recorded.error()));
  return {};
}

// Records a creation found on Drive: its mirror row, an entry when none tracks the id yet
// and the local item is still there (or a note was deleted here after its upload), and
// the row's removal, together.
SyncResult<void> record_found(DriveSession& session, const PendingOp& op, const gd::DriveFile& file) {
  const auto local_path = notes::clean_relative_path(op.path);
  // Moved in the window since: the entry is made at the uploaded path all the same, and the
  // plan's replay of the move takes it along.
  auto now_at = path_now(session, op);
  if (!now_at) return std::unexpected(sync_error_from_display(now_at.error()));
  std::optional<std::string> content;
  if (*now_at) content = read_local_file(session, **now_at);
  const bool folder = op.kind == pending_op_kind_text(PendingOpKind::CreateFolder);
  bool present = false;
  std::optional<ContentHashes> deleted_here;
  if (local_path && *now_at) {
    std::error_code ec;
    present = folder ? std::filesystem::is_directory(notes::absolute_local_path(session.notes_dir, **now_at), ec)
                     : content.has_value();
    if (!folder && !present) {
      auto hashes = known_as_on_drive(session, *local_path, file);
      if (!hashes) return std::unexpected(std::move(hashes.error()));
      deleted_here = *hashes ? std::move(*hashes) : own_upload_on_drive(op, file);
    }
  }

  SyncDatabase& db = *session.db;
  const RemoteItem item = gd::remote_item_from_drive_file(file);
  const std::string uid = op.uid.value_or(uuid_v4());
  auto recorded = write_transaction(db, [&]() -> Result<void> {
    if (auto r = db.upsert_remote_item(item); !r) return r;
    if (local_path && (present || deleted_here)) {
      auto existing = db.entry_by_remote_id(file.id);
      if (!existing) return std::unexpected(std::move(existing.error()));
      if (!*existing && deleted_here) {
        // Agreed as uploaded; the plan then sees the note deleted here and trashes it on Drive.
        if (auto r = db.upsert_entry(entry_from_drive_file(uid, EntryKind::File, *local_path, file, deleted_here,
                                                           db.now()));
            !r) {
          return r;
        }
      } else if (!*existing) {
        std::optional<ContentHashes> hashes;
        if (content) hashes = content_hashes(*content);
        Entry entry = entry_from_drive_file(uid, folder ? EntryKind::Folder : EntryKind::File, *local_path, file,
                                            hashes, db.now());
        if (!folder) {
          // Drive's content is the local one, or the local note still holds what was
          // uploaded (whatever Drive holds now was changed there since).
          const bool agreed = hashes && ((file.md5Checksum && *file.md5Checksum == hashes->md5) ||
                                         (op.sha256 && *op.sha256 == hashes->sha256));
          const auto own = agreed ? std::nullopt : own_upload_on_drive(op, file);
          if (agreed) {
            entry.base_sha256 = hashes->sha256;
            entry.base_md5 = hashes->md5;
          } else if (own) {
            // Drive holds what this device uploaded, so that is the base: the note was
            // only edited here since.
            entry.base_sha256 = own->sha256;
            entry.base_md5 = own->md5;
            entry.base_size = static_cast<std::int64_t>(own->size);
          } else {
            // Which side changed since the upload is unknown: Drive's content may be another
            // device's or person's edit made since, which a plain push would overwrite. Both
            // count as changed, so the plan keeps Drive's content as a conflict copy.
            entry.base_sha256 = std::string(kUnknownBaseDigest);
            entry.base_md5 = std::string(kUnknownBaseDigest);
          }
        } else {
          entry.base_sha256.reset();
        }
        if (auto r = db.upsert_entry(entry); !r) return r;
      }
    }
    return db.delete_pending_op(op.op_id);
  });
  if (!recorded) return std::unexpected(sync_error_from_write(recorded.error()));
  engine_log(session, "info", msg_recovered_upload(session.language, op.path));
  return {};
}

// A local write's temporary file, where it was staged: the notes folder, or a mount point
// on the note's way, which a move of a folder above it in the window may have carried along.
SyncResult<std::optional<std::filesystem::path>> unrenamed_temp(DriveSession& session, const PendingOp& op) {
  std::vector<std::filesystem::path> folders{session.notes_dir};
  if (const auto path = notes::clean_relative_path(op.path)) {
    folders = applier::staging_folders_on_way(session.notes_dir, *path);
    auto now_at = path_now(session, op);
    if (!now_at) return std::unexpected(sync_error_from_display(now_at.error()));
    if (*now_at && **now_at != *path) {
      auto moved = applier::staging_folders_on_way(session.notes_dir, **now_at);
      folders.insert(folders.end(), moved.begin() + 1, moved.end());
    }
  }
  for (const auto& folder : folders) {
    auto temp = applier::recorded_write_temp(folder, op.op_id);
    if (path_exists(temp)) return temp;
  }
  return std::nullopt;
}

// Whether the complete temporary file is a second name of the file where the write went
// (or where a move in the window took it): where rename flags are refused, the file is
// linked into place and its temporary name removed after, and a pass killed in between
// leaves both names. The write took place.
SyncResult<bool> linked_into_place(DriveSession& session, const PendingOp& op, const std::filesystem::path& temp) {
  if (!op.staged_at) return false;
  auto now_at = path_now(session, op);
  if (!now_at) return std::unexpected(sync_error_from_display(now_at.error()));
  if (!*now_at) return false;
  auto target = checked_local_source(session.notes_dir, **now_at);
  if (!target) return false;
  struct stat staged {};
  struct stat placed {};
  if (::lstat(temp.c_str(), &staged) != 0 || ::lstat(target->c_str(), &placed) != 0) return false;
  return S_ISREG(staged.st_mode) && staged.st_nlink >= 2 && staged.st_dev == placed.st_dev &&
         staged.st_ino == placed.st_ino;
}

// Removes a local write's temporary file; false when it was a second name of the written
// file, true when it means the write never took place: a row that says the file was
// complete then stops saying so first, so that a pass killed in between never reads the
// missing file as renamed into place.
SyncResult<bool> remove_unrenamed_temp(DriveSession& session, PendingOp& op) {
  auto temp = unrenamed_temp(session, op);
  if (!temp) return std::unexpected(std::move(temp.error()));
  if (!*temp) return false;
  auto linked = linked_into_place(session, op, **temp);
  if (!linked) return std::unexpected(std::move(linked.error()));
  if (*linked) {
    if (::unlink((*temp)->c_str()) != 0 && errno != ENOENT) {
      return std::unexpected(sync_error_from_display(Error::system(errno)));
    }
    return false;
  }
  if (op.staged_at) {
    op.staged_at.reset();
    if (auto r = session.db->put_pending_op(op); !r) return std::unexpected(sync_error_from_display(r.error()));
  }
  std::error_code ec;
  std::filesystem::remove(**temp, ec);
  if (ec) return std::unexpected(sync_error_from_display(Error::system(ec)));
  return true;
}

// A write of Drive's content into a note whose pass died before recording it. The write
// took place when its note still holds exactly what was written, or when its complete
// temporary file is gone (renamed into place) and the note was edited, moved or deleted
// here since. Either way the note is recorded as synced at what was written (the version
// the mirror names, when it names that content), so the next plan meets only what was
// done here since, whatever Drive did. A write that never took place is dropped.
SyncResult<void> recover_local_write(DriveSession& session, PendingOp op) {
  SyncDatabase& db = *session.db;
  auto temp_left = remove_unrenamed_temp(session, op);
  if (!temp_left) return std::unexpected(temp_left.error());
  const bool renamed = op.staged_at && !*temp_left;
  const auto path = notes::clean_relative_path(op.path);
  if (!path || !op.remote_id || !op.sha256) return drop(session, op);
  auto moved = db.path_after_local_moves(*path, journal_folder_text(session.notes_dir));
  if (!moved) return std::unexpected(sync_error_from_display(moved.error()));
  const auto now_at = *moved ? notes::clean_relative_path(**moved) : path;
  const auto content = now_at ? read_local_note(session, *now_at) : std::nullopt;
  const auto held = content ? std::optional(content_hashes(*content)) : std::nullopt;
  const bool holds_it = held && held->sha256 == *op.sha256;
  if (!holds_it && !(renamed && op.md5)) return drop(session, op);
  ContentHashes written;
  if (holds_it) {
    written = *held;
  } else {
    written.sha256 = *op.sha256;
    written.md5 = *op.md5;
  }
  auto row = db.remote_item(*op.remote_id);
  if (!row) return std::unexpected(sync_error_from_display(row.error()));
  auto tracked = db.entry_by_remote_id(*op.remote_id);
  if (!tracked) return std::unexpected(sync_error_from_display(tracked.error()));
  auto at_path = db.entry_by_local_path(*path);
  if (!at_path) return std::unexpected(sync_error_from_display(at_path.error()));
  const bool row_holds_it = *row && (*row)->md5 == written.md5;
  std::optional<Entry> recorded;
  if (*tracked && (*tracked)->local_path == *path) {
    recorded = **tracked;
  } else if (!*tracked && !*at_path && *row && !(*row)->is_folder) {
    recorded = entry_from_remote_item(op.uid.value_or(uuid_v4()), EntryKind::File, *path, **row, written, db.now());
  }
  auto stored = write_transaction(db, [&]() -> Result<void> {
    if (recorded && (!*tracked || recorded->base_sha256 != written.sha256)) {
      recorded->base_sha256 = written.sha256;
      recorded->base_md5 = written.md5;
      recorded->base_size =
          holds_it ? std::optional<std::int64_t>(static_cast<std::int64_t>(written.size)) : std::nullopt;
      recorded->remote_version = row_holds_it ? (*row)->version : std::nullopt;
      // What tagged Drive's copy then is not known.
      recorded->base_tag_md5.reset();
      if (auto r = db.upsert_entry(*recorded); !r) return r;
    }
    return db.delete_pending_op(op.op_id);
  });
  if (!stored) return std::unexpected(sync_error_from_write(stored.error()));
  return {};
}

// The note a first sync's conflict copy written at `copy` was made for, while it is still
// beside it under its name, untracked: the pass would have linked it to the Drive item
// `item` of that name (a copy's name cut short for length names no note).
Result<std::optional<std::string>> untracked_note_of_copy(DriveSession& session, std::string_view copy,
                                                         const RemoteItem& item) {
  const auto clean = notes::clean_relative_path(copy);
  if (!clean) return std::nullopt;
  const auto name = conflict_copy_original_name(notes::path_file_name(*clean));
  if (!name || path_key(*name) != path_key(item.name)) return std::nullopt;
  const std::string note = join_relative_path(notes::parent_path(*clean), *name);
  if (!read_local_note(session, note)) return std::nullopt;
  auto at_path = session.db->entry_by_local_path(note);
  if (!at_path) return std::unexpected(std::move(at_path.error()));
  if (*at_path) return std::nullopt;
  return note;
}

// A conflict copy whose pass died before recording it. Once its temporary file was renamed
// into place, the copy holds Drive's version, or what the user made of it since: the note
// is recorded as synced at that version with its conflict, as the pass would have, so the
// next plan sends the note's own text rather than copying Drive's version a second time
// beside the user's edit of the first copy. A first sync's note, which no entry tracks yet,
// is linked to the Drive item so. A copy never made is dropped, and the next plan meets
// the conflict anew; so is a first sync's copy whose note is no longer beside it.
SyncResult<void> recover_conflict_copy(DriveSession& session, PendingOp op) {
  SyncDatabase& db = *session.db;
  auto temp_left = remove_unrenamed_temp(session, op);
  if (!temp_left) return std::unexpected(temp_left.error());
  if (!op.staged_at || *temp_left || !op.remote_id || !op.sha256 || !op.md5) return drop(session, op);
  auto tracked = db.entry_by_remote_id(*op.remote_id);
  if (!tracked) return std::unexpected(sync_error_from_display(tracked.error()));
  if (*tracked && (*tracked)->kind != EntryKind::File) return drop(session, op);
  auto row = db.remote_item(*op.remote_id);
  if (!row) return std::unexpected(sync_error_from_display(row.error()));
  const bool row_holds_it = *row && (*row)->md5 == op.md5;
  Entry synced;
  ConflictKind kind = ConflictKind::EditEdit;
  if (*tracked) {
    synced = **tracked;
  } else {
    if (!*row || (*row)->is_folder) return drop(session, op);
    auto note = untracked_note_of_copy(session, op.path, **row);
    if (!note) return std::unexpected(sync_error_from_display(note.error()));
    if (!*note) return drop(session, op);
    synced = entry_from_remote_item(op.uid.value_or(uuid_v4()), EntryKind::File, **note, **row, std::nullopt, db.now());
    kind = ConflictKind::FirstSync;
  }
  synced.base_sha256 = *op.sha256;
  synced.base_md5 = *op.md5;
  synced.base_size = row_holds_it ? (*row)->size : std::nullopt;
  synced.remote_version = row_holds_it ? (*row)->version : std::nullopt;
  // What tagged Drive's copy then is not known.
  synced.base_tag_md5.reset();
  synced.last_synced_at = db.now();
  const std::optional<std::string> device =
      row_holds_it ? std::optional<std::string>((*row)->device.value_or("cloud")) : std::nullopt;
  auto copy_path = path_now(session, op);
  if (!copy_path) return std::unexpected(sync_error_from_display(copy_path.error()));
  const std::string copy = copy_path->value_or(op.path);
  auto stored = write_transaction(db, [&]() -> Result<void> {
    if (auto r = db.upsert_entry(synced); !r) return r;
    if (auto r = db.add_conflict(conflict_kind_text(kind), synced.local_path, copy,
                                 msg_both_changed(session.language), device);
        !r) {
      return r;
    }
    return db.delete_pending_op(op.op_id);
  });
  if (!stored) return std::unexpected(sync_error_from_write(stored.error()));
  engine_log(session, "warn", msg_conflict_copy_saved(session.language, synced.local_path, copy));
  return {};
}

// A removal here to follow Drive's deletion, killed before its record: gone from its place,
// the item is forgotten as Drive's deletion would have left it, so the plan never sends
// that deletion back to Drive. Still there (or moved on in the window), it was never
// removed, and the plan decides afresh.
SyncResult<void> recover_local_delete(DriveSession& session, const PendingOp& op) {
  SyncDatabase& db = *session.db;
  if (!op.uid || !op.remote_id) return drop(session, op);
  auto tracked = db.entry_by_uid(*op.uid);
  if (!tracked) return std::unexpected(sync_error_from_display(tracked.error()));
  if (!*tracked || (*tracked)->local_path != op.path || (*tracked)->remote_id != *op.remote_id) {
    return drop(session, op);
  }
  auto now_at = path_now(session, op);
  if (!now_at) return std::unexpected(sync_error_from_display(now_at.error()));
  if (!*now_at) return drop(session, op);
  auto path = checked_local_source(session.notes_dir, **now_at);
  if (!path) return drop(session, op);
  const bool folder = (*tracked)->kind == EntryKind::Folder;
  if (folder ? is_plain_directory(*path) : path_exists(*path)) return drop(session, op);
  auto stored = write_transaction(
      db, [&]() { return db.forget_deleted_on_drive(*op.uid, *op.remote_id, op.path, op.op_id); });
  if (!stored) return std::unexpected(sync_error_from_write(stored.error()));
  return {};
}

// A move here to follow Drive's move of a note or folder, killed before its record: gone
// from its place and found at its new one (or where a move in the window took it since),
// it is recorded as the pass would have, so that what Drive did to the item since reaches
// it there rather than the moved item being taken for a new one. Otherwise it was never
// made, and the plan decides afresh.
SyncResult<void> recover_local_move(DriveSession& session, const PendingOp& op) {
  SyncDatabase& db = *session.db;
  if (!op.uid || !op.remote_id) return drop(session, op);
  auto tracked = db.entry_by_uid(*op.uid);
  if (!tracked) return std::unexpected(sync_error_from_display(tracked.error()));
  const auto to = notes::clean_relative_path(op.path);
  if (!*tracked || (*tracked)->remote_id != *op.remote_id || (*tracked)->local_path_invalid || !to ||
      *to == (*tracked)->local_path) {
    return drop(session, op);
  }
  const Entry& entry = **tracked;
  const auto present = [&](std::string_view relative) {
    auto path = checked_local_source(session.notes_dir, relative);
    if (!path) return false;
    return entry.kind == EntryKind::Folder ? is_plain_directory(*path) : path_exists(*path) && !is_plain_directory(*path);
  };
  auto now_at = path_now(session, op);
  if (!now_at) return std::unexpected(sync_error_from_display(now_at.error()));
  if (present(entry.local_path) || !*now_at || !present(**now_at)) return drop(session, op);
  auto row = db.remote_item(*op.remote_id);
  if (!row) return std::unexpected(sync_error_from_display(row.error()));
  if (!*row) return drop(session, op);
  return applier::record_move_here(db, entry, *to, **row, notes::safe_file_name((*row)->name), op.op_id);
}

}  // namespace

SyncResult<void> recover_pending_ops(DriveSession& session) {
  auto ops = session.db->pending_ops();
  if (!ops) return std::unexpected(sync_error_from_display(ops.error()));
  for (const PendingOp& op : *ops) {
    if (is_local_write(op)) {
      if (auto r = recover_local_write(session, op); !r) return r;
      continue;
    }
    if (is_conflict_copy(op)) {
      if (auto r = recover_conflict_copy(session, op); !r) return r;
      continue;
    }
    if (is_local_delete(op)) {
      if (auto r = recover_local_delete(session, op); !r) return r;
      continue;
    }
    if (is_local_move(op)) {
      if (auto r = recover_local_move(session, op); !r) return r;
      continue;
    }
    // A row whose id could never be asked about is dropped like one without an id.
    if (!op.remote_id || !(is_creation(op) || is_push(op)) || !gd::is_valid_drive_id(*op.remote_id)) {
      if (auto r = drop(session, op); !r) return r;
      continue;
    }
    auto file = gd::get_drive_file(*session.client, *op.remote_id);
    if (!file) {
      if (file.error().kind != gd::DriveErrorKind::NotFound) return std::unexpected(SyncError::drive(std::move(file.error())));
      // Never carried out, or deleted for good since: the changes feed tells which.
      continue;
    }
    if (file->id != *op.remote_id || !drive_file_ids_valid(*file)) {
      return std::unexpected(SyncError::drive(invalid_id_error()));
    }
    if (is_push(op)) {
      if (auto r = record_push(session, op, *file); !r) return r;
      continue;
    }
    if (file->trashed) {
      // A new note moved to Drive's trash as uploaded is recorded, so that the deletion
      // travels here; anything else in the trash is forgotten.
      auto now_at = path_now(session, op);
      if (!now_at) return std::unexpected(sync_error_from_display(now_at.error()));
      std::optional<ContentHashes> uploaded = unchanged_since_upload(session, op, *now_at);
      if (!uploaded && *now_at && op.kind == pending_op_kind_text(PendingOpKind::CreateFile)) {
        auto known = known_as_on_drive(session, **now_at, *file);
        if (!known) return std::unexpected(std::move(known.error()));
        uploaded = std::move(*known);
      }
      if (!uploaded) {
        if (auto r = drop(session, op); !r) return r;
        continue;
      }
    }
    if (auto r = record_found(session, op, *file); !r) return r;
  }
  return {};
}

Result<void> record_removed_creation(DriveSession& session, std::string_view removed_id) {
  SyncDatabase& db = *session.db;
  auto ops = db.pending_ops();
  if (!ops) return std::unexpected(std::move(ops.error()));
  for (const PendingOp& op : *ops) {
    if (op.remote_id != removed_id || op.kind != pending_op_kind_text(PendingOpKind::CreateFile)) continue;
    auto now_at = path_now(session, op);
    if (!now_at) return std::unexpected(std::move(now_at.error()));
    // Moved in the window since: the entry is made at the uploaded path, and the plan's
    // replay of the move takes it along.
    const auto hashes = unchanged_since_upload(session, op, *now_at);
    const auto local_path = notes::clean_relative_path(op.path);
    if (hashes && local_path) {
      auto by_id = db.entry_by_remote_id(removed_id);
      if (!by_id) return std::unexpected(std::move(by_id.error()));
      auto by_path = db.entry_by_local_path(*local_path);
      if (!by_path) return std::unexpected(std::move(by_path.error()));
      if (!*by_id && !*by_path) {
        // Agreed on the content uploaded, with nothing left on Drive: the plan deletes the
        // local note as one deleted on Drive.
        Entry entry;
        entry.uid = op.uid.value_or(uuid_v4());
        entry.kind = EntryKind::File;
        entry.local_path = *local_path;
        entry.remote_id = std::string(removed_id);
        entry.base_name = notes::path_file_name(*local_path);
        entry.base_sha256 = hashes->sha256;
        entry.base_md5 = hashes->md5;
        entry.last_synced_at = db.now();
        if (auto r = db.upsert_entry(entry); !r) return r;
      }
    }
    if (auto r = db.delete_pending_op(op.op_id); !r) return r;
  }
  return {};
}

SyncResult<void> drop_pending_ops(DriveSession& session) {
  auto ops = session.db->pending_ops();
  if (!ops) return std::unexpected(sync_error_from_display(ops.error()));
  for (PendingOp& op : *ops) {
    if (is_local_write(op) || is_conflict_copy(op)) {
      if (auto removed = remove_unrenamed_temp(session, op); !removed) return std::unexpected(removed.error());
    }
    if (auto r = drop(session, op); !r) return r;
  }
  return {};
}

}  // namespace qmrx::sync
