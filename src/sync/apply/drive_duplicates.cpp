// Two Drive items of one note side by side, uploaded by devices whose first syncs overlapped:
// the entry moves onto the older item, and the newer goes to Drive's trash.

#include <algorithm>
#include <iterator>

#include "notes/paths.h"
#include "sync/apply/apply_support.h"
#include "sync/apply/branches.h"
#include "sync/apply/drive_requests.h"
#include "sync/engine/local_fs.h"
#include "sync/engine/messages.h"
#include "sync/google_drive/files.h"
#include "sync/google_drive/remote_item_conversion.h"
#include "sync/plan/drive_name_rivals.h"
#include "sync/plan/note_identity.h"
#include "sync/plan/path_key.h"

namespace qmrx::sync::applier {

namespace {

using google_drive::DriveErrorKind;

// The older item of the same name holding the same note, as the mirror knows it: in the
// item's folder, or in the older folder of that folder's name, which it merges into.
SyncResult<std::optional<RemoteItem>> older_twin(Step& step, const RemoteItem& item) {
  if (!item.parent_id) return std::nullopt;
  auto siblings = step.db.remote_items_in(*item.parent_id);
  if (!siblings) return std::unexpected(sync_error_from_display(siblings.error()));
  auto merged = folder_merged_into(step.db, *item.parent_id);
  if (!merged) return std::unexpected(merged.error());
  if (*merged) {
    auto there = step.db.remote_items_in((*merged)->id);
    if (!there) return std::unexpected(sync_error_from_display(there.error()));
    std::ranges::move(*there, std::back_inserter(*siblings));
  }
  for (RemoteItem& sibling : *siblings) {
    if (!sibling.trashed && sibling.id != item.id && same_safe_name(sibling, item) && same_note(sibling, item) &&
        holds_name_before(sibling, item)) {
      return std::move(sibling);
    }
  }
  return std::nullopt;
}

}  // namespace

bool same_safe_name(const RemoteItem& a, const RemoteItem& b) {
  return path_key(notes::safe_file_name(a.name)) == path_key(notes::safe_file_name(b.name));
}

bool same_name_in_folder(const RemoteItem& a, const RemoteItem& b) {
  return a.parent_id == b.parent_id && same_safe_name(a, b);
}

SyncResult<std::optional<RemoteItem>> fetch_drive_item(Step& step, const std::string& id) {
  auto file = google_drive::get_drive_file(*step.session.client, id);
  if (!file && file.error().kind == DriveErrorKind::NotFound) {
    if (auto r = step.db.delete_remote_item(id); !r) return std::unexpected(sync_error_from_display(r.error()));
    return std::nullopt;
  }
  if (!file) return std::unexpected(drive_failure(std::move(file.error())));
  if (auto named = check_reply_names(*file, id); !named) return std::unexpected(named.error());
  RemoteItem now = google_drive::remote_item_from_drive_file(*file);
  if (auto r = step.db.upsert_remote_item(now); !r) return std::unexpected(sync_error_from_display(r.error()));
  return now;
}

SyncResult<ApplyOutcome> relink_entry(Step& step, Entry entry) {
  const std::string& twin_id = *step.item.remote_id;
  if (auto valid = check_drive_id(twin_id); !valid) return std::unexpected(valid.error());
  auto twin = step.db.remote_item(twin_id);
  if (!twin) return std::unexpected(sync_error_from_display(twin.error()));
  if (!*twin || (*twin)->trashed || (*twin)->is_folder || !(*twin)->md5) return ApplyOutcome::NothingToDo;
  const RemoteItem& row = **twin;
  auto holder = step.db.entry_by_remote_id(twin_id);
  if (!holder) return std::unexpected(sync_error_from_display(holder.error()));
  if (*holder) return ApplyOutcome::NothingToDo;
  auto own = step.db.remote_item(entry.remote_id);
  if (!own) return std::unexpected(sync_error_from_display(own.error()));
  const bool own_trashed = *own && (*own)->trashed;
  const NoteEvidence evidence =
      note_evidence(entry, row, own_trashed ? std::optional<std::string_view>((*own)->kept_twin) : std::nullopt);
  // Name and text alone never make another item the note's: it may be the note brought
  // back elsewhere after a deletion, which must not follow this entry.
  if (!is_the_note(evidence)) return ApplyOutcome::NothingToDo;
  const auto content = read_local_note(step.session, entry.local_path);
  if (!content) {
    // A note deleted here follows only a twin that holds it as last agreed, so that its
    // deletion reaches the twin; an edit made there since stays.
    if (entry.base_md5 != row.md5) return ApplyOutcome::NothingToDo;
  } else {
    const ContentHashes held = content_hashes(*content);
    // What the note changed since its base, and what its own item changed, stay changes
    // against the twin when the twin holds the note, its base or what its own item held.
    const bool own_alike = *own && !(*own)->trashed && (*own)->md5 == row.md5;
    if (held.md5 != *row.md5 && entry.base_md5 != row.md5 && !own_alike) return ApplyOutcome::NothingToDo;
    if (held.md5 == *row.md5) {
      entry.base_sha256 = held.sha256;
      entry.base_md5 = row.md5;
      entry.base_size = static_cast<std::int64_t>(held.size);
    }
  }
  entry.remote_id = row.id;
  // The twin the trashing device named may have moved on Drive since: the note keeps the
  // place it was agreed at, so that the next plan brings that move here. A twin found by
  // its place keeps the note's last agreed name as base when renamed on Drive since it
  // stood beside the note's own item, so that the rename reaches this side as Drive's.
  const bool named = evidence == NoteEvidence::KeptTwinNamed;
  if (!named) entry.base_parent_id = row.parent_id.value_or("");
  if (!named && path_key(notes::safe_file_name(row.name)) == path_key(notes::safe_file_name(entry.base_name))) {
    entry.base_name = row.name;
  }
  entry.remote_version = row.version;
  entry.remote_modified = row.modified;
  // The listing does not carry the tags.
  entry.base_tag_md5.reset();
  entry.last_synced_at = step.db.now();
  if (auto stored = step.db.upsert_entry(entry); !stored) return std::unexpected(sync_error_from_display(stored.error()));
  return ApplyOutcome::Applied;
}

SyncResult<ApplyOutcome> trash_duplicate(Step& step) {
  if (auto client = session_client(step.session); !client) return std::unexpected(client.error());
  const std::string& id = *step.item.remote_id;
  // An item tracked here is deleted only as a note.
  auto tracked = step.db.entry_by_remote_id(id);
  if (!tracked) return std::unexpected(sync_error_from_display(tracked.error()));
  if (*tracked) return ApplyOutcome::NothingToDo;
  auto seen = step.db.remote_item(id);
  if (!seen) return std::unexpected(sync_error_from_display(seen.error()));
  if (!*seen || (*seen)->trashed || (*seen)->is_folder || !(*seen)->md5) return ApplyOutcome::NothingToDo;
  auto twin = older_twin(step, **seen);
  if (!twin) return std::unexpected(twin.error());
  if (!*twin) return ApplyOutcome::NothingToDo;

  // Drive has no conditional requests: both items are checked as the plan saw them just
  // before the trash, and the trashed one again in the reply.
  auto kept = fetch_drive_item(step, (*twin)->id);
  if (!kept) return std::unexpected(kept.error());
  if (!*kept || (*kept)->trashed || (*kept)->md5 != (*seen)->md5) return ApplyOutcome::NothingToDo;
  auto now = fetch_drive_item(step, id);
  if (!now) return std::unexpected(now.error());
  if (!*now || (*now)->trashed || (*now)->md5 != (*seen)->md5 || !same_name_in_folder(**now, **seen)) {
    return ApplyOutcome::NothingToDo;
  }

  return send_copy_trash(step, id, (*seen)->md5, (*kept)->id,
                         msg_duplicate_trashed(step.session.language, step.item.path, id));
}

SyncResult<ApplyOutcome> send_copy_trash(Step& step, const std::string& id, const std::optional<std::string>& md5,
                                         const std::optional<std::string>& kept_id, const std::string& logged) {
  auto op = step.db.enqueue_op(pending_op_kind_text(PendingOpKind::Trash), step.item.path, id, std::nullopt);
  if (!op) return std::unexpected(sync_error_from_display(op.error()));
  const DriveClient& client = *step.session.client;
  auto reply = kept_id ? trash_duplicate_file(client, id, *kept_id) : trash_file(client, id);
  if (!reply && reply.error().kind == DriveErrorKind::NotFound) {
    auto gone = in_transaction(step.db, [&]() -> Result<void> {
      if (auto r = step.db.delete_remote_item(id); !r) return r;
      return step.db.delete_pending_op(*op);
    });
    if (!gone) return std::unexpected(gone.error());
    return ApplyOutcome::NothingToDo;
  }
  if (!reply) return std::unexpected(drive_failure(std::move(reply.error())));
  if (auto named = check_reply_names(*reply, id); !named) return std::unexpected(named.error());
  if (reply->md5Checksum != md5) return take_back_trash(step, id, *op);
  auto recorded = in_transaction(step.db, [&]() -> Result<void> {
    if (auto r = step.db.upsert_remote_item(google_drive::remote_item_from_drive_file(*reply)); !r) return r;
    return step.db.delete_pending_op(*op);
  });
  if (!recorded) return std::unexpected(recorded.error());
  engine_log(step.session, "info", logged);
  return ApplyOutcome::Applied;
}

}  // namespace qmrx::sync::applier
