#pragma once
// The branches of `apply_action`, one per plan action; the frame has looked the entry up.

#include <string>

#include "sync/apply/apply_action.h"
#include "sync/db/records.h"

namespace qmrx::sync::applier {

struct Step {
  DriveSession& session;
  const std::string& root_id;
  const PlanItem& item;
  SyncStats& stats;
  SyncDatabase& db;
};

SyncResult<ApplyOutcome> link_entry(Step& step);
SyncResult<ApplyOutcome> rebase_entry(Step& step, Entry entry);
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

}  // namespace qmrx::sync::applier
