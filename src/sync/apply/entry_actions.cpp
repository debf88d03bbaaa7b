// The branches that only touch the sync database: Link, Rebase and Forget.

#include <sys/stat.h>

#include "sync/apply/apply_support.h"
#include "sync/apply/branches.h"
#include "sync/engine/local_fs.h"
#include "sync/engine/messages.h"
#include "util/uuid.h"

namespace qmrx::sync::applier {

namespace {

// Over the size limit, the note stays on this device alone: no upload follows.
bool too_large_here(const DriveSession& session, std::string_view relative) {
  // A path that fails the check, a missing file and anything but a regular file count as not too
  // large. The limit itself still fits: with a limit of 1000 bytes, 1000 gives false and 1001
  // true. lstat does not follow a link, so a link is never measured by its target.
  auto path = checked_local_source(session.notes_dir, relative);
  struct stat st {};
  return path && ::lstat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<std::uint64_t>(st.st_size) > session.max_file_bytes;
}

}  // namespace

// Returns the id of the stored row, which the caller needs to clear it later, as delete_local does
// once the entry is dropped. With `sent` null the row carries no hashes.
SyncResult<std::string> enqueue(Step& step, PendingOpKind kind, const Entry& entry, const ContentHashes* sent) {
  auto op = step.db.enqueue_op(pending_op_kind_text(kind), entry.local_path, entry.remote_id, entry.uid,
                               sent ? std::optional(sent->sha256) : std::nullopt,
                               sent ? std::optional(sent->md5) : std::nullopt);
  if (!op) return std::unexpected(sync_error_from_display(op.error()));
  return std::move(*op);
}

// Needs `remote_id` set on the plan item, since it is dereferenced unchecked.
SyncResult<ApplyOutcome> link_entry(Step& step) {
  auto remote = step.db.remote_item(*step.item.remote_id);
  if (!remote) return std::unexpected(sync_error_from_display(remote.error()));
  if (!*remote) return ApplyOutcome::NothingToDo;
  std::optional<ContentHashes> hashes;
  if (!step.item.is_folder) {
    const auto content = read_local_note(step.session, step.item.path);
    if (!content) return ApplyOutcome::NothingToDo;
    hashes = content_hashes(*content);
    // The disk is read again here, so a note edited since the plan was made, or a Drive item
    // without an MD5, gets no entry: linking it would record two different contents as one synced
    // base.
    if (!(*remote)->md5 || *(*remote)->md5 != hashes->md5) return ApplyOutcome::NothingToDo;
  }
  const Entry entry = entry_from_remote_item(uuid_v4(),
                                             step.item.is_folder ? EntryKind::Folder : EntryKind::File,
                                             step.item.path, **remote, hashes, step.db.now());
  if (auto stored = step.db.upsert_entry(entry); !stored) return std::unexpected(sync_error_from_display(stored.error()));
  return ApplyOutcome::Applied;
}

// Takes the entry by value and changes only that copy, so every early return leaves the stored
// entry as it was.
SyncResult<ApplyOutcome> rebase_entry(Step& step, Entry entry) {
  // The plan names another Drive item than the one tracked: the entry moves onto that item instead
  // of being refreshed.
  if (step.item.remote_id && *step.item.remote_id != entry.remote_id) {
    return entry.kind == EntryKind::Folder ? relink_folder(step, std::move(entry)) : relink_entry(step, std::move(entry));
  }
  auto remote = step.db.remote_item(entry.remote_id);
  if (!remote) return std::unexpected(sync_error_from_display(remote.error()));
  if (!*remote) return ApplyOutcome::NothingToDo;
  const RemoteItem& row = **remote;
  if (entry.kind == EntryKind::File) {
    const auto content = read_local_note(step.session, entry.local_path);
    if (!content) return ApplyOutcome::NothingToDo;
    const ContentHashes hashes = content_hashes(*content);
    // The base advances only to content both sides hold. Were an unsynced edit recorded as the
    // base, pull_content would find the note matching it and write Drive's version over the edit.
    if (!row.md5 || *row.md5 != hashes.md5) return ApplyOutcome::NothingToDo;
    entry.base_sha256 = hashes.sha256;
    entry.base_md5 = row.md5;
    entry.base_size = static_cast<std::int64_t>(hashes.size);
    // The listing does not carry the tags.
    entry.base_tag_md5.reset();
  }
  return store_synced_with(step, std::move(entry), row);
}

// Sets only the Drive side of the entry; uid, local path and base hashes stay as the caller passed
// them. That lets relink_folder point an entry at another Drive folder by passing that folder's
// row.
SyncResult<ApplyOutcome> store_synced_with(Step& step, Entry entry, const RemoteItem& row) {
  entry.remote_id = row.id;
  entry.base_parent_id = row.parent_id.value_or("");
  entry.base_name = row.name;
  entry.remote_version = row.version;
  entry.remote_modified = row.modified;
  entry.last_synced_at = step.db.now();
  if (auto stored = step.db.upsert_entry(entry); !stored) return std::unexpected(sync_error_from_display(stored.error()));
  return ApplyOutcome::Applied;
}

// Drops only the record: the note on disk and the Drive item are not touched. A plan item without
// a conflict ends there.
SyncResult<ApplyOutcome> forget_entry(Step& step, const Entry& entry) {
  if (auto gone = step.db.delete_entry(entry.uid); !gone) return std::unexpected(sync_error_from_display(gone.error()));
  if (!step.item.conflict) return ApplyOutcome::Applied;
  const ConflictKind kind = *step.item.conflict;
  const config::Language language = step.session.language;
  std::string detail = kind == ConflictKind::DeleteLocalEditRemote ? msg_deleted_here_edited_there(language)
                                                                   : msg_edited_here_deleted_there(language);
  // Replaces the usual text, since a note over the limit will not be uploaded again.
  if (kind == ConflictKind::EditLocalDeleteRemote && too_large_here(step.session, entry.local_path)) {
    detail = msg_too_large_deleted_there(language);
  }
  auto remote = step.db.remote_item(entry.remote_id);
  if (!remote) return std::unexpected(sync_error_from_display(remote.error()));
  // The mirror may no longer hold the item; the conflict is then recorded without a device.
  const std::optional<std::string> device = *remote ? (*remote)->device : std::nullopt;
  if (auto added = step.db.add_conflict(conflict_kind_text(kind), step.item.path, std::nullopt, detail, device);
      !added) {
    return std::unexpected(sync_error_from_display(added.error()));
  }
  ++step.stats.conflicts;
  engine_log(step.session, "warn", msg_conflict(language, step.item.path, detail));
  return ApplyOutcome::Applied;
}

}  // namespace qmrx::sync::applier
