#pragma once
// The branches of `apply_action`, one per plan action; the frame has looked the entry up.

#include <optional>
#include <string>

#include "sync/apply/apply_action.h"
#include "sync/db/records.h"
#include "sync/google_drive/records.h"
#include "sync/plan/content_hashes.h"

namespace qmrx::sync::applier {

struct Step {
  DriveSession& session;
  const std::string& root_id;
  const PlanItem& item;
  SyncStats& stats;
  SyncDatabase& db;
};

// The pending-operation row of an action on the entry's item; `sent`: the digests of what
// it sends, kept on the row.
SyncResult<std::string> enqueue(Step& step, PendingOpKind kind, const Entry& entry,
                                const ContentHashes* sent = nullptr);

SyncResult<ApplyOutcome> link_entry(Step& step);
SyncResult<ApplyOutcome> rebase_entry(Step& step, Entry entry);
// Stores the entry as last synced with the Drive item `row` (its id, place and version).
SyncResult<ApplyOutcome> store_synced_with(Step& step, Entry entry, const RemoteItem& row);
SyncResult<ApplyOutcome> forget_entry(Step& step, const Entry& entry);

SyncResult<ApplyOutcome> create_local_folder(Step& step);
SyncResult<ApplyOutcome> move_local(Step& step, const Entry& entry);
SyncResult<ApplyOutcome> download_new(Step& step);
SyncResult<ApplyOutcome> pull_content(Step& step, const Entry& entry);
SyncResult<ApplyOutcome> delete_local(Step& step, const Entry& entry);

SyncResult<ApplyOutcome> move_remote(Step& step, const Entry& entry);
SyncResult<ApplyOutcome> push_content(Step& step, const Entry& entry);
SyncResult<ApplyOutcome> trash_remote(Step& step, const Entry& entry);

SyncResult<ApplyOutcome> conflict_copy(Step& step, const Entry* entry);

// Rebase onto another Drive item holding the same note (the plan item's Drive id).
SyncResult<ApplyOutcome> relink_entry(Step& step, Entry entry);
// TrashRemote without an entry: a second Drive item of one note, beside the older one.
SyncResult<ApplyOutcome> trash_duplicate(Step& step);

// Trashes `id`, a copy of another Drive item, as a pending operation, naming on it
// `kept_id` when given; takes the trash back when the reply shows content other than
// `md5`. Logs `logged` once done.
SyncResult<ApplyOutcome> send_copy_trash(Step& step, const std::string& id, const std::optional<std::string>& md5,
                                         const std::optional<std::string>& kept_id, const std::string& logged);
// The names two Drive items take here are one, letter case ignored; and in one folder.
bool same_safe_name(const RemoteItem& a, const RemoteItem& b);
bool same_name_in_folder(const RemoteItem& a, const RemoteItem& b);
// Drive's item now, recorded in the mirror; none when it is gone for good.
SyncResult<std::optional<RemoteItem>> fetch_drive_item(Step& step, const std::string& id);

// The older live folder of a live folder's name beside it, which it merges into, as the
// mirror knows them.
SyncResult<std::optional<RemoteItem>> folder_merged_into(SyncDatabase& db, const std::string& folder_id);
// Rebase of a folder onto the older folder of its name (the plan item's Drive id).
SyncResult<ApplyOutcome> relink_folder(Step& step, Entry entry);
// TrashRemote of a folder without an entry: the newer folder of one name, once empty.
SyncResult<ApplyOutcome> trash_merged_folder(Step& step);

// A reply about another item (or none) is never recorded against this one.
SyncResult<void> check_reply_names(const google_drive::DriveFile& reply, const std::string& id);
// Brings back an item trashed over content the check before the trash did not see, and
// settles the pending operation `op`: the next plan meets that content.
SyncResult<ApplyOutcome> take_back_trash(Step& step, const std::string& id, const std::string& op);

}  // namespace qmrx::sync::applier
