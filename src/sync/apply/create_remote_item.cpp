#include <fmt/format.h>

#include "notes/files.h"
#include "notes/paths.h"
#include "sync/apply/apply_support.h"
#include "sync/apply/drive_requests.h"
#include "sync/apply/transfers.h"
#include "sync/engine/local_fs.h"
#include "sync/engine/messages.h"
#include "sync/google_drive/files.h"
#include "sync/google_drive/remote_item_conversion.h"
#include "util/hash.h"
#include "util/uuid.h"

namespace qmrx::sync::applier {

namespace {

using google_drive::DriveErrorKind;

// Whether the Drive folder `id` is still there to create an item in, once per cycle. A
// folder trashed or deleted since the plan is recorded so, and the next plan, which sees
// it gone, keeps what is to be created here as local work.
SyncResult<bool> parent_still_live(DriveSession& session, const std::string& root_id, const std::string& id) {
  if (id == root_id || session.live_folders.contains(id)) return true;
  auto folder = google_drive::get_drive_file(*session.client, id);
  if (!folder && folder.error().kind == DriveErrorKind::NotFound) {
    if (auto r = session.db->delete_remote_item(id); !r) return std::unexpected(sync_error_from_display(r.error()));
    return false;
  }
  if (!folder) return std::unexpected(drive_failure(std::move(folder.error())));
  if (folder->id != id) return std::unexpected(SyncError::other(fmt::format("Drive reply does not name {}", id)));
  if (folder->trashed) {
    if (auto r = session.db->upsert_remote_item(google_drive::remote_item_from_drive_file(*folder)); !r) {
      return std::unexpected(sync_error_from_display(r.error()));
    }
    return false;
  }
  session.live_folders.insert(id);
  return true;
}

}  // namespace

SyncResult<void> check_uploaded_md5(const google_drive::DriveFile& reply, const std::string& sent_md5,
                                    std::string_view path) {
  if (reply.md5Checksum && *reply.md5Checksum != sent_md5) {
    return std::unexpected(SyncError::other(msg_checksum_mismatch(config::Language::en, path)));
  }
  return {};
}

SyncResult<ApplyOutcome> create_remote_item(DriveSession& session, const std::string& root_id, const PlanItem& item,
                                            SyncStats& stats) {
  const bool folder = item.action == PlanAction::CreateRemoteFolder;
  auto db = session_db(session);
  if (!db) return std::unexpected(db.error());
  auto client = session_client(session);
  if (!client) return std::unexpected(client.error());

  std::optional<std::string> content;
  if (folder) {
    auto path = checked_local_source(session.notes_dir, item.path);
    if (!path || !is_plain_directory(*path)) return ApplyOutcome::NothingToDo;
  } else {
    content = read_local_note(session, item.path);
    if (!content || content->size() > session.max_file_bytes) return ApplyOutcome::NothingToDo;
  }

  auto parent = parent_remote_id(session, root_id, item.path);
  if (!parent) return std::unexpected(parent.error());
  if (!*parent) return ApplyOutcome::NothingToDo;
  if (auto valid = check_drive_id(**parent); !valid) return std::unexpected(valid.error());

  auto existing = (*db)->entry_by_local_path(item.path);
  if (!existing) return std::unexpected(sync_error_from_display(existing.error()));
  if (*existing) return ApplyOutcome::NothingToDo;
  // A note that a download of this device wrote and never recorded is not uploaded here:
  // the write's own record, settled by the recovery before any plan, made it tracked. A
  // Drive file trashed under this name with this content says nothing of where the note
  // came from (every new note starts empty), so the note goes up.
  std::optional<ContentHashes> hashes;
  if (!folder) hashes = content_hashes(*content);
  auto live = parent_still_live(session, root_id, **parent);
  if (!live) return std::unexpected(live.error());
  if (!*live) return ApplyOutcome::NothingToDo;

  std::string uid = uuid_v4();
  auto id = next_drive_id(session);
  if (!id) return std::unexpected(drive_failure(std::move(id.error())));
  if (auto valid = check_drive_id(*id); !valid) return std::unexpected(valid.error());

  PendingOp op;
  op.op_id = uuid_v4();
  op.kind = std::string(pending_op_kind_text(folder ? PendingOpKind::CreateFolder : PendingOpKind::CreateFile));
  op.path = item.path;
  op.remote_id = *id;
  op.uid = uid;
  if (hashes) op.sha256 = hashes->sha256;
  if (auto stored = (*db)->put_pending_op(op); !stored) return std::unexpected(sync_error_from_display(stored.error()));

  const CreateRequest request{*id, notes::path_file_name(item.path), **parent, uid};
  // A new file was made on no earlier version.
  auto reply = folder ? create_folder(**client, request)
                      : create_file(**client, request, session.device_name, *content,
                                    ContentTags{hashes->md5, "", std::nullopt, {}});
  if (!reply && reply.error().kind == DriveErrorKind::AlreadyExists) {
    // An earlier attempt of this very request reached Drive; its item is ours.
    reply = google_drive::get_drive_file(**client, *id);
    if (!reply) return std::unexpected(drive_failure(std::move(reply.error())));
  } else if (!reply) {
    if (auto noted = (*db)->record_op_failure(op.op_id, reply.error().to_string()); !noted) {
      return std::unexpected(sync_error_from_display(noted.error()));
    }
    return std::unexpected(drive_failure(std::move(reply.error())));
  }
  if (reply->id != *id) {
    // A reply that does not name the item cannot be recorded; the pending row lets the
    // next pass look the id up.
    const std::string text = fmt::format("Drive reply for {} names no created item", item.path);
    (void)(*db)->record_op_failure(op.op_id, text);
    return std::unexpected(SyncError::other(text));
  }

  if (!folder) {
    if (auto same = check_uploaded_md5(*reply, hashes->md5, item.path); !same) {
      (void)(*db)->record_op_failure(op.op_id, same.error().text);
      return std::unexpected(same.error());
    }
  }
  const RemoteItem remote = google_drive::remote_item_from_drive_file(*reply);
  if (remote.trashed) {
    // Its folder was trashed on Drive between the check above and the create: that
    // deletion never saw this item, which stays local work for the next plan to keep.
    session.live_folders.erase(**parent);
    auto noted = in_transaction(**db, [&]() -> Result<void> {
      if (auto r = (*db)->upsert_remote_item(remote); !r) return r;
      return (*db)->delete_pending_op(op.op_id);
    });
    if (!noted) return std::unexpected(noted.error());
    return ApplyOutcome::NothingToDo;
  }
  const Entry entry = entry_from_remote_item(uid, folder ? EntryKind::Folder : EntryKind::File, item.path,
                                             remote, hashes, (*db)->now());
  auto stored = in_transaction(**db, [&]() -> Result<void> {
    if (auto r = (*db)->upsert_remote_item(remote); !r) return r;
    if (auto r = (*db)->upsert_entry(entry); !r) return r;
    return (*db)->delete_pending_op(op.op_id);
  });
  if (!stored) return std::unexpected(stored.error());
  if (folder) session.live_folders.insert(*id);
  if (!folder) ++stats.uploaded;
  return ApplyOutcome::Applied;
}

}  // namespace qmrx::sync::applier
