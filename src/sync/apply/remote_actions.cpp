// The branches that change Drive to follow the notes folder: MoveRemote, PushContent and
// TrashRemote. Each records a pending operation before its request and settles it in the
// transaction that records the result.

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "notes/paths.h"
#include "sync/apply/apply_support.h"
#include "sync/apply/branches.h"
#include "sync/apply/drive_requests.h"
#include "sync/apply/transfers.h"
#include "sync/engine/local_fs.h"
#include "sync/engine/messages.h"
#include "sync/google_drive/files.h"
#include "sync/google_drive/remote_item_conversion.h"
#include "sync/plan/local_names.h"

namespace qmrx::sync::applier {

namespace {

using google_drive::DriveErrorKind;

const google_drive::DriveClient& client_of(Step& step) { return *step.session.client; }

// Whether trashing `folder` takes nothing with the live `child` that the plan did not
// delete: only a child tracked elsewhere and still in the folder it is known in there (a
// second parent, which the trash leaves alone). Whatever the plan deleted below the folder
// went to the trash before it; a child tracked below that is still live had its own trash
// refused for an edit made since, or failed, and the folder waits with it.
SyncResult<bool> seen_in_plan(Step& step, const google_drive::DriveFile& child, const Entry& folder) {
  auto tracked = step.db.entry_by_remote_id(child.id);
  if (!tracked) return std::unexpected(sync_error_from_display(tracked.error()));
  if (!*tracked) return false;
  if (notes::path_within((*tracked)->local_path, folder.local_path)) return false;
  auto known = step.db.remote_item(child.id);
  if (!known) return std::unexpected(sync_error_from_display(known.error()));
  if (!*known || !(*known)->parent_id || *(*known)->parent_id == folder.remote_id) return false;
  return std::ranges::find(child.parents, *(*known)->parent_id) != child.parents.end();
}

// Items below a folder by id, with each note's MD5.
using ChildContents = std::map<std::string, std::optional<std::string>>;

ChildContents contents_of(const std::vector<google_drive::DriveFile>& children) {
  ChildContents contents;
  for (const auto& child : children) contents.emplace(child.id, child.md5Checksum);
  return contents;
}

// What the check before a trash saw: a live note's MD5, or everything below a folder with
// what was already in the trash, so that only what came since stands out.
struct CheckedContent {
  std::optional<std::string> md5;
  std::optional<ChildContents> children;
};

// Whether the trash took content the check did not see. A note's trash reply shows what
// it held; a folder's tree is listed again (one request per folder in it), since a trashed
// folder's children stay listed under it.
SyncResult<bool> arrived_since_check(Step& step, const Entry& entry, const google_drive::DriveFile& trashed,
                                     const CheckedContent& checked) {
  if (checked.md5) return trashed.md5Checksum && trashed.md5Checksum != checked.md5;
  if (!checked.children) return false;
  auto children = folder_tree(client_of(step), entry.remote_id);
  if (!children) return std::unexpected(drive_failure(std::move(children.error())));
  // A child gone since is no loss.
  return std::ranges::any_of(*children, [&](const google_drive::DriveFile& child) {
    const auto seen = checked.children->find(child.id);
    return seen == checked.children->end() || seen->second != child.md5Checksum;
  });
}

// Drive refused to move the folder: the place it would take lies inside it through a
// parent the mirror does not follow (only the first is kept), or the move is not ours to
// make. Drive's place stands, as for folders moved into each other: the base becomes the
// place this side chose, so the next plan moves the folder back to where Drive holds it.
SyncResult<ApplyOutcome> keep_drive_place(Step& step, const Entry& entry, const std::string& parent_id,
                                          const std::string& name, const std::string& op) {
  Entry kept = entry;
  kept.base_parent_id = parent_id;
  kept.base_name = name;
  auto recorded = in_transaction(step.db, [&]() -> Result<void> {
    if (auto r = step.db.upsert_entry(kept); !r) return r;
    return step.db.delete_pending_op(op);
  });
  if (!recorded) return std::unexpected(recorded.error());
  return ApplyOutcome::NothingToDo;
}

// Drive has no conditional requests: another device may trash the folder a move puts an
// item in just before the move, and that trash never saw the item, which would then lie
// only in the trash. Such a folder, and any trashed folder above it, comes back out of the
// trash, as for an item that reaches a folder just before its trash.
SyncResult<void> keep_new_parent_live(Step& step, std::string id) {
  while (id != step.root_id) {
    auto folder = google_drive::get_drive_file(client_of(step), id);
    if (!folder && folder.error().kind == DriveErrorKind::NotFound) return {};
    if (!folder) return std::unexpected(drive_failure(std::move(folder.error())));
    if (auto named = check_reply_names(*folder, id); !named) return named;
    if (!folder->trashed) return {};
    auto back = untrash_file(client_of(step), id);
    if (!back) return std::unexpected(drive_failure(std::move(back.error())));
    if (auto named = check_reply_names(*back, id); !named) return named;
    if (auto r = step.db.upsert_remote_item(google_drive::remote_item_from_drive_file(*back)); !r) {
      return std::unexpected(sync_error_from_display(r.error()));
    }
    if (back->parents.empty()) return {};
    id = back->parents.front();
  }
  return {};
}

}  // namespace

SyncResult<void> check_reply_names(const google_drive::DriveFile& reply, const std::string& id) {
  if (reply.id != id) return std::unexpected(SyncError::other(fmt::format("Drive reply does not name {}", id)));
  return {};
}

SyncResult<ApplyOutcome> take_back_trash(Step& step, const std::string& id, const std::string& op) {
  auto reply = untrash_file(client_of(step), id);
  if (!reply) return std::unexpected(drive_failure(std::move(reply.error())));
  if (auto named = check_reply_names(*reply, id); !named) return std::unexpected(named.error());
  auto recorded = in_transaction(step.db, [&]() -> Result<void> {
    if (auto r = step.db.upsert_remote_item(google_drive::remote_item_from_drive_file(*reply)); !r) return r;
    return step.db.delete_pending_op(op);
  });
  if (!recorded) return std::unexpected(recorded.error());
  return ApplyOutcome::NothingToDo;
}

SyncResult<ApplyOutcome> move_remote(Step& step, const Entry& entry) {
  if (auto client = session_client(step.session); !client) return std::unexpected(client.error());
  auto remote = step.db.remote_item(entry.remote_id);
  if (!remote) return std::unexpected(sync_error_from_display(remote.error()));
  if (!*remote) return ApplyOutcome::NothingToDo;
  auto parent = parent_remote_id(step.session, step.root_id, entry.local_path);
  if (!parent) return std::unexpected(parent.error());
  if (!*parent) return ApplyOutcome::NothingToDo;
  const std::string name = notes::path_file_name(entry.local_path);
  std::optional<std::string> add;
  std::optional<std::string> remove;
  if ((*remote)->parent_id != **parent) {
    add = **parent;
    remove = (*remote)->parent_id;
  }

  auto op = enqueue(step, PendingOpKind::Move, entry);
  if (!op) return std::unexpected(op.error());
  auto reply = move_file(client_of(step), entry.remote_id, name, add, remove);
  // An item in several folders (Drive allowed that once) is known by its first parent
  // only: one it also has elsewhere, a trashed folder perhaps, would stand first after
  // the move. The move leaves it in its new folder alone.
  if (reply && add && reply->parents.size() > 1) {
    const std::vector<std::string> others = reply->parents;
    for (const auto& other : others) {
      if (other == *add || !reply) continue;
      reply = move_file(client_of(step), entry.remote_id, name, std::nullopt, other);
    }
  }
  if (!reply && reply.error().kind == DriveErrorKind::NotFound) {
    if (auto r = step.db.delete_pending_op(*op); !r) return std::unexpected(sync_error_from_display(r.error()));
    if (auto r = step.db.delete_remote_item(entry.remote_id); !r) {
      return std::unexpected(sync_error_from_display(r.error()));
    }
    return ApplyOutcome::NothingToDo;
  }
  if (!reply && reply.error().kind == DriveErrorKind::Forbidden && entry.kind == EntryKind::Folder) {
    return keep_drive_place(step, entry, **parent, name, *op);
  }
  if (!reply) return std::unexpected(drive_failure(std::move(reply.error())));
  if (auto named = check_reply_names(*reply, entry.remote_id); !named) return std::unexpected(named.error());
  if (add) {
    if (auto live = keep_new_parent_live(step, *add); !live) return std::unexpected(live.error());
  }

  Entry updated = entry;
  updated.base_parent_id = **parent;
  updated.base_name = reply->name;
  const bool conflict = step.item.conflict == ConflictKind::RenameRename;
  auto recorded = in_transaction(step.db, [&]() -> Result<void> {
    if (auto r = step.db.upsert_remote_item(google_drive::remote_item_from_drive_file(*reply)); !r) return r;
    if (auto r = step.db.upsert_entry(updated); !r) return r;
    if (auto r = step.db.delete_pending_op(*op); !r) return r;
    if (!conflict) return {};
    return step.db.add_conflict(conflict_kind_text(ConflictKind::RenameRename), entry.local_path, std::nullopt,
                                msg_renamed_elsewhere(step.session.language, (*remote)->name), (*remote)->device);
  });
  if (!recorded) return std::unexpected(recorded.error());
  ++step.stats.moved;
  if (conflict) ++step.stats.conflicts;
  // A Drive name no file here can have, which the note took here in its safe form (numbered
  // when that was taken), now stands on Drive too: said once, with why.
  if (entry.base_name == (*remote)->name) {
    const auto problem = notes::name_problem((*remote)->name);
    if (problem && name.starts_with(split_file_name(notes::safe_file_name((*remote)->name)).stem)) {
      engine_log(step.session, "warn",
                 msg_drive_name_changed(step.session.language, (*remote)->name, entry.remote_id, name, *problem));
    }
  }
  return ApplyOutcome::Applied;
}

SyncResult<ApplyOutcome> push_content(Step& step, const Entry& entry) {
  if (auto client = session_client(step.session); !client) return std::unexpected(client.error());
  const auto content = read_local_note(step.session, entry.local_path);
  if (!content) return ApplyOutcome::NothingToDo;
  const ContentHashes hashes = content_hashes(*content);
  if (entry.base_sha256 == hashes.sha256) return ApplyOutcome::NothingToDo;

  auto fetched = google_drive::get_drive_file(client_of(step), entry.remote_id);
  if (!fetched && fetched.error().kind == DriveErrorKind::NotFound) {
    if (auto r = step.db.delete_remote_item(entry.remote_id); !r) {
      return std::unexpected(sync_error_from_display(r.error()));
    }
    return ApplyOutcome::NothingToDo;
  }
  if (!fetched) return std::unexpected(drive_failure(std::move(fetched.error())));
  if (auto named = check_reply_names(*fetched, entry.remote_id); !named) return std::unexpected(named.error());
  if (auto r = step.db.upsert_remote_item(google_drive::remote_item_from_drive_file(*fetched)); !r) {
    return std::unexpected(sync_error_from_display(r.error()));
  }
  // Drive changed since the last sync: never replace content this device has not seen.
  if (fetched->trashed || fetched->md5Checksum != entry.base_md5) return ApplyOutcome::NothingToDo;

  // The row keeps the digests of what it sends: a pass that loses the reply may find the
  // note gone next time, under a name the last scan never saw, with Drive holding just that.
  auto op = enqueue(step, PendingOpKind::Update, entry, &hashes);
  if (!op) return std::unexpected(op.error());
  // What this edit was made on, as Drive held it just now, and what that was made on.
  ContentTags tags{hashes.md5, entry.base_md5.value_or(""), fetched->version, {}};
  if (auto lineage = content_lineage(*fetched)) {
    lineage->resize(std::min(lineage->size(), google_drive::kAncestorProperties));
    tags.ancestors = std::move(*lineage);
  }
  auto reply = update_content(client_of(step), entry.remote_id, step.session.device_name, *content, tags);
  if (!reply) return std::unexpected(drive_failure(std::move(reply.error())));
  if (auto named = check_reply_names(*reply, entry.remote_id); !named) return std::unexpected(named.error());
  if (auto same = check_uploaded_md5(*reply, hashes.md5, entry.local_path); !same) return std::unexpected(same.error());

  Entry updated = entry;
  // Trashed on Drive while the content was on its way: that deletion was made without
  // this edit, which the next plan keeps as for any edit met by a deletion.
  if (!reply->trashed) mark_content_synced(updated, *reply, hashes, step.db.now());
  auto recorded = in_transaction(step.db, [&]() -> Result<void> {
    if (auto r = step.db.upsert_remote_item(google_drive::remote_item_from_drive_file(*reply)); !r) return r;
    if (auto r = step.db.upsert_entry(updated); !r) return r;
    return step.db.delete_pending_op(*op);
  });
  if (!recorded) return std::unexpected(recorded.error());
  if (!reply->md5Checksum) {
    engine_log(step.session, "warn", msg_checksum_mismatch(step.session.language, entry.local_path));
  }
  ++step.stats.uploaded;
  return ApplyOutcome::Applied;
}

SyncResult<ApplyOutcome> trash_remote(Step& step, const Entry& entry) {
  if (auto client = session_client(step.session); !client) return std::unexpected(client.error());
  // What the check saw. Drive has no conditional requests: a change another device makes
  // between the check and the trash goes with it, so the trash is checked against this.
  CheckedContent checked;
  if (entry.kind == EntryKind::Folder) {
    // Something added on Drive since the mirror was read is not in this plan, nor is a
    // tracked note moved into the folder there since: the folder stays until a later plan
    // has seen it.
    auto children = folder_tree(client_of(step), entry.remote_id);
    if (!children && children.error().kind != DriveErrorKind::NotFound) {
      return std::unexpected(drive_failure(std::move(children.error())));
    }
    if (children) {
      for (const auto& child : *children) {
        if (child.trashed) continue;
        auto seen = seen_in_plan(step, child, entry);
        if (!seen) return std::unexpected(seen.error());
        if (!*seen) return ApplyOutcome::NothingToDo;
      }
      checked.children = contents_of(*children);
    }
  } else {
    // An edit made on Drive since the plan read the changes is not deleted unseen: the
    // next plan meets it as an edit against this deletion.
    auto fetched = google_drive::get_drive_file(client_of(step), entry.remote_id);
    if (!fetched && fetched.error().kind != DriveErrorKind::NotFound) {
      return std::unexpected(drive_failure(std::move(fetched.error())));
    }
    if (fetched) {
      if (auto named = check_reply_names(*fetched, entry.remote_id); !named) return std::unexpected(named.error());
      const RemoteItem now = google_drive::remote_item_from_drive_file(*fetched);
      const bool edited = now.md5 && entry.base_md5 ? *now.md5 != *entry.base_md5 : now.version != entry.remote_version;
      if (!now.trashed && edited) {
        if (auto r = step.db.upsert_remote_item(now); !r) return std::unexpected(sync_error_from_display(r.error()));
        return ApplyOutcome::NothingToDo;
      }
      if (!now.trashed) checked.md5 = now.md5;
    }
  }

  auto op = enqueue(step, PendingOpKind::Trash, entry);
  if (!op) return std::unexpected(op.error());
  auto reply = trash_file(client_of(step), entry.remote_id);
  if (!reply && reply.error().kind == DriveErrorKind::NotFound) {
    if (auto r = step.db.delete_remote_item(entry.remote_id); !r) {
      return std::unexpected(sync_error_from_display(r.error()));
    }
  } else if (!reply) {
    return std::unexpected(drive_failure(std::move(reply.error())));
  } else {
    if (auto named = check_reply_names(*reply, entry.remote_id); !named) return std::unexpected(named.error());
    auto late = arrived_since_check(step, entry, *reply, checked);
    if (!late) return std::unexpected(late.error());
    if (*late) return take_back_trash(step, entry.remote_id, *op);
    if (auto r = step.db.upsert_remote_item(google_drive::remote_item_from_drive_file(*reply)); !r) {
      return std::unexpected(sync_error_from_display(r.error()));
    }
  }
  auto recorded = in_transaction(step.db, [&]() -> Result<void> {
    if (auto r = step.db.delete_entry(entry.uid); !r) return r;
    if (auto r = step.db.put_tombstone(entry.remote_id, entry.local_path, "local-delete"); !r) return r;
    return step.db.delete_pending_op(*op);
  });
  if (!recorded) return std::unexpected(recorded.error());
  ++step.stats.deleted_remote;
  return ApplyOutcome::Applied;
}

}  // namespace qmrx::sync::applier
