/*
 * Checks that a plan item can still be carried out and hands it to the branch for its action.
 * apply_action gets the session's database, loads the entry when the item has a uid, and checks
 * the entry and the Drive id the action needs. Only then does it build the Step the branches
 * share, so a failed check returns before a branch has run. Branches given an entry by reference
 * rely on these checks.
 */
#include "sync/apply/apply_action.h"

#include <fmt/format.h>

#include "sync/apply/apply_support.h"
#include "sync/apply/branches.h"
#include "sync/apply/transfers.h"

namespace qmrx::sync {

namespace {

using namespace applier;

// The switch in apply_action dereferences the entry for these actions without testing it again, so
// a new action that does the same must be added here. TrashRemote is listed although it can run
// without an entry; apply_action exempts that case.
bool needs_entry(PlanAction action) {
  switch (action) {
    case PlanAction::Rebase:
    case PlanAction::Forget:
    case PlanAction::MoveLocal:
    case PlanAction::MoveRemote:
    case PlanAction::PullContent:
    case PlanAction::PushContent:
    case PlanAction::TrashRemote:
    case PlanAction::DeleteLocal:
      return true;
    default:
      return false;
  }
}

// Actions that cannot start without a valid Drive id on the plan item. A TrashRemote with a uid is
// left out because the id checked for it is the entry's.
bool needs_remote_id(const PlanItem& item) {
  const PlanAction action = item.action;
  return action == PlanAction::Link || action == PlanAction::CreateLocalFolder || action == PlanAction::Download ||
         action == PlanAction::ConflictCopy || (action == PlanAction::TrashRemote && !item.uid);
}

SyncError malformed(const PlanItem& item, std::string_view what) {
  return SyncError::other(fmt::format("{} {}: {}", plan_action_name(item.action), item.path, what));
}

}  // namespace

SyncResult<ApplyOutcome> apply_action(DriveSession& session, const std::string& root_id, const PlanItem& item,
                                      SyncStats& stats) {
  auto db = session_db(session);
  if (!db) return std::unexpected(db.error());

  std::optional<Entry> entry;
  if (item.uid) {
    auto found = (*db)->entry_by_uid(*item.uid);
    if (!found) return std::unexpected(sync_error_from_display(found.error()));
    // Removed since the plan was made.
    if (!*found) return ApplyOutcome::NothingToDo;
    entry = std::move(**found);
    // Tested before the exemption for Forget below, so an invalid stored path stops that action
    // too.
    if (entry->local_path_invalid) return std::unexpected(malformed(item, "the entry's stored path is invalid"));
    // Forgetting needs no Drive id; every other branch sends or stores it.
    if (item.action != PlanAction::Forget) {
      if (auto valid = check_drive_id(entry->remote_id); !valid) return std::unexpected(valid.error());
    }
  }
  // A TrashRemote without an entry is for a second Drive item of one note or folder.
  const bool duplicate = item.action == PlanAction::TrashRemote && !item.uid;
  // A uid whose entry is gone has already returned, so a missing entry here means the item carried
  // no uid.
  if (needs_entry(item.action) && !entry && !duplicate) return std::unexpected(malformed(item, "no entry"));
  if (needs_remote_id(item)) {
    if (!item.remote_id) return std::unexpected(malformed(item, "no Drive id"));
    if (auto valid = check_drive_id(*item.remote_id); !valid) return std::unexpected(valid.error());
  }

  Step step{session, root_id, item, stats, **db};
  switch (item.action) {
    case PlanAction::Link:
      return link_entry(step);
    case PlanAction::Rebase:
      return rebase_entry(step, *entry);
    case PlanAction::Forget:
      return forget_entry(step, *entry);
    case PlanAction::CreateLocalFolder:
      return create_local_folder(step);
    case PlanAction::CreateRemoteFolder:
    case PlanAction::Upload:
      // Folders and files share one creating function, which takes the arguments themselves
      // instead of the Step.
      return create_remote_item(session, root_id, item, stats);
    case PlanAction::MoveLocal:
      return move_local(step, *entry);
    case PlanAction::MoveRemote:
      return move_remote(step, *entry);
    case PlanAction::Download:
      return download_new(step);
    case PlanAction::PullContent:
      return pull_content(step, *entry);
    case PlanAction::PushContent:
      return push_content(step, *entry);
    case PlanAction::ConflictCopy:
      // The entry is optional here: null tells the branch that the note has no entry yet.
      return conflict_copy(step, entry ? &*entry : nullptr);
    case PlanAction::TrashRemote:
      if (entry) return trash_remote(step, *entry);
      // Without an entry the item had no uid, so needs_remote_id has already made sure of its
      // Drive id.
      return item.is_folder ? trash_merged_folder(step) : trash_duplicate(step);
    case PlanAction::DeleteLocal:
      return delete_local(step, *entry);
  }
  // A value that no case names ends as an error, so it is never counted as applied.
  return std::unexpected(malformed(item, "unknown action"));
}

}  // namespace qmrx::sync
