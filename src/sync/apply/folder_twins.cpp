// Two Drive folders of one name side by side, made by devices whose first syncs overlapped:
// the folder entry moves onto the older one, what the newer holds follows it there, and the
// newer goes to Drive's trash once empty.

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "sync/apply/apply_support.h"
#include "sync/apply/branches.h"
#include "sync/engine/messages.h"
#include "sync/google_drive/files.h"
#include "sync/plan/drive_name_rivals.h"

namespace qmrx::sync::applier {

namespace {

bool live_folder(const std::optional<RemoteItem>& item) { return item && item->is_folder && !item->trashed; }

// Whether Drive lists anything inside the folder.
SyncResult<bool> holds_anything(Step& step, const std::string& id) {
  const auto query = fmt::format("'{}' in parents and trashed = false", google_drive::drive_query_escape(id));
  auto listed = google_drive::list_drive_files(*step.session.client, query);
  if (!listed) return std::unexpected(drive_failure(std::move(listed.error())));
  return !listed->empty();
}

}  // namespace

namespace {

// Deeper than any folder the notes folder maps; also ends a parent loop in the mirror.
constexpr int kMaxMergeLevels = 130;

SyncResult<std::optional<RemoteItem>> merged_into_within(SyncDatabase& db, const std::string& folder_id, int levels) {
  auto folder = db.remote_item(folder_id);
  if (!folder) return std::unexpected(sync_error_from_display(folder.error()));
  if (!live_folder(*folder) || !(*folder)->parent_id || levels == 0) return std::nullopt;
  auto siblings = db.remote_items_in(*(*folder)->parent_id);
  if (!siblings) return std::unexpected(sync_error_from_display(siblings.error()));
  // A folder inside one that merges meets its rivals in the folder merged into.
  auto parent_into = merged_into_within(db, *(*folder)->parent_id, levels - 1);
  if (!parent_into) return std::unexpected(parent_into.error());
  if (*parent_into) {
    auto there = db.remote_items_in((*parent_into)->id);
    if (!there) return std::unexpected(sync_error_from_display(there.error()));
    std::ranges::move(*there, std::back_inserter(*siblings));
  }
  std::optional<RemoteItem> oldest;
  for (RemoteItem& sibling : *siblings) {
    if (sibling.id == folder_id || !sibling.is_folder || sibling.trashed || !same_safe_name(sibling, **folder)) {
      continue;
    }
    if (!holds_name_before(sibling, **folder) || (oldest && !holds_name_before(sibling, *oldest))) continue;
    oldest = std::move(sibling);
  }
  return oldest;
}

}  // namespace

SyncResult<std::optional<RemoteItem>> folder_merged_into(SyncDatabase& db, const std::string& folder_id) {
  return merged_into_within(db, folder_id, kMaxMergeLevels);
}

SyncResult<ApplyOutcome> relink_folder(Step& step, Entry entry) {
  const std::string& older_id = *step.item.remote_id;
  if (auto valid = check_drive_id(older_id); !valid) return std::unexpected(valid.error());
  auto older = step.db.remote_item(older_id);
  if (!older) return std::unexpected(sync_error_from_display(older.error()));
  if (!live_folder(*older)) return ApplyOutcome::NothingToDo;
  auto holder = step.db.entry_by_remote_id(older_id);
  if (!holder) return std::unexpected(sync_error_from_display(holder.error()));
  if (*holder) return ApplyOutcome::NothingToDo;
  return store_synced_with(step, std::move(entry), **older);
}

SyncResult<ApplyOutcome> trash_merged_folder(Step& step) {
  if (auto client = session_client(step.session); !client) return std::unexpected(client.error());
  const std::string& id = *step.item.remote_id;
  auto tracked = step.db.entry_by_remote_id(id);
  if (!tracked) return std::unexpected(sync_error_from_display(tracked.error()));
  if (*tracked) return ApplyOutcome::NothingToDo;
  auto into = folder_merged_into(step.db, id);
  if (!into) return std::unexpected(into.error());
  if (!*into) return ApplyOutcome::NothingToDo;

  // Drive has no conditional requests: both folders are looked at just before the trash,
  // and the newer must hold nothing, so that the trash takes nothing with it.
  auto kept = fetch_drive_item(step, (*into)->id);
  if (!kept) return std::unexpected(kept.error());
  auto now = fetch_drive_item(step, id);
  if (!now) return std::unexpected(now.error());
  auto into_now = folder_merged_into(step.db, id);
  if (!into_now) return std::unexpected(into_now.error());
  if (!live_folder(*kept) || !live_folder(*now) || !*into_now || (*into_now)->id != (*into)->id) {
    return ApplyOutcome::NothingToDo;
  }
  auto holds = holds_anything(step, id);
  if (!holds) return std::unexpected(holds.error());
  if (*holds) return ApplyOutcome::NothingToDo;

  return send_copy_trash(step, id, std::nullopt, std::nullopt,
                         msg_merged_folder_trashed(step.session.language, step.item.path, id));
}

}  // namespace qmrx::sync::applier
