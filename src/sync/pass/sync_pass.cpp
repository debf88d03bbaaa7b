#include "sync/pass/sync_pass.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "sync/db/database.h"
#include "sync/engine/engine_services.h"
#include "sync/engine/messages.h"
#include "sync/pass/pass_outcome.h"
#include "sync/pass/plan_preparation.h"
#include "sync/pass/recovery.h"
#include "sync/pass/remote_changes.h"
#include "sync/pass/root_folder.h"
#include "util/utf8.h"

namespace qmrx::sync {
namespace {

// A missing, unmounted or unreadable notes folder must never look like one whose notes
// were all deleted. Gives the folder's identity ("{device}:{inode}").
SyncResult<std::string> check_notes_folder(DriveSession& session) {
  const auto missing = [&] {
    return std::unexpected(SyncError::other(msg_notes_folder_missing(session.language, session.notes_dir)));
  };
  struct stat info {};
  if (::stat(session.notes_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return missing();
  std::string identity = fmt::format("{}:{}", info.st_dev, info.st_ino);
  std::error_code ec;
  std::filesystem::directory_iterator it(session.notes_dir, ec);
  if (ec) return missing();
  if (it != std::filesystem::directory_iterator()) return identity;
  // Empty: an unmounted folder, unless this database belongs to it or tracks nothing.
  auto stored = session.db->meta_get(meta_key::notes_dir);
  if (!stored || !*stored || **stored == utf8::decode_lossy(session.notes_dir.native())) return identity;
  auto entries = session.db->all_entries();
  if (entries && entries->empty()) return identity;
  return missing();
}

DeletionDoubt deletion_doubt(const Plan& plan, bool replaced) {
  if (plan.total_notes > 0 && plan.notes_still_here == 0) return DeletionDoubt::NotesGone;
  return replaced ? DeletionDoubt::FolderReplaced : DeletionDoubt::None;
}

// Folders are no notes and the guard's numbers leave them out, but when the folder looks
// unmounted its empty folders are as doubtful as its notes.
bool deletes_folders(const std::vector<const PlanItem*>& items) {
  return std::ranges::any_of(items, [](const PlanItem* item) {
    return item->is_folder && (item->action == PlanAction::TrashRemote || item->action == PlanAction::DeleteLocal);
  });
}

void add_warnings(SyncStats& stats, std::vector<std::string>& warnings) {
  for (auto& w : warnings) {
    if (std::ranges::find(stats.warnings, w) == stats.warnings.end()) stats.warnings.push_back(std::move(w));
  }
}

bool changed_anything(const SyncStats& s) {
  return s.uploaded || s.downloaded || s.moved || s.deleted_local || s.deleted_remote || s.conflicts;
}

}  // namespace

SyncResult<PassResult> run_pass(DriveSession& session, bool deletion_allowed, const ApplyFn& apply) {
  auto identity = check_notes_folder(session);
  if (!identity) return std::unexpected(std::move(identity.error()));
  // Another folder than the one last synced stands at the notes path: a disk not mounted
  // over its mount point, or a folder made anew where the synced one went missing.
  auto synced_identity = session.db->meta_get(meta_key::notes_dir_identity);
  if (!synced_identity) return std::unexpected(sync_error_from_display(synced_identity.error()));
  const bool replaced = *synced_identity && **synced_identity != *identity;
  session.failed_items.clear();
  PassResult result;
  SyncStats& stats = result.stats;

  auto stored_root = session.db->meta_get(meta_key::root_folder_id);
  if (!stored_root) return std::unexpected(sync_error_from_display(stored_root.error()));
  auto root = ensure_root_folder(session);
  if (!root) return std::unexpected(std::move(root.error()));
  if (auto r = recover_pending_ops(session); !r) return std::unexpected(std::move(r.error()));
  auto pulled = pull_remote_changes(session, std::move(*root), !*stored_root);
  if (!pulled) return std::unexpected(std::move(pulled.error()));
  const std::string root_id = std::move(*pulled);
  if (auto r = drop_pending_ops(session); !r) return std::unexpected(std::move(r.error()));

  for (int cycle = 0; cycle < kMaxPassCycles; ++cycle) {
    auto plan = build_plan(session, root_id, true);
    if (!plan) return std::unexpected(std::move(plan.error()));
    add_warnings(stats, plan->warnings);
    std::vector<const PlanItem*> items;
    for (const auto& item : plan->items) {
      if (!session.failed_items.contains(plan_item_signature(item))) items.push_back(&item);
    }
    if (items.empty()) break;
    const std::uint64_t deletions = plan->local_deletions + plan->remote_deletions;
    // A folder without any of its tracked notes, or another folder at its place, is more
    // likely an unmounted disk than a user who deleted those notes: asked whatever the count.
    const DeletionDoubt doubt = deletion_doubt(*plan, replaced);
    const bool doubted = doubt != DeletionDoubt::None && (deletions > 0 || deletes_folders(items));
    if (!deletion_allowed && (doubted || (deletions >= 10 && 2 * deletions > plan->total_notes))) {
      return std::unexpected(SyncError::needs_confirmation(deletions, plan->total_notes, doubt));
    }
    for (const PlanItem* item : items) {
      auto applied = apply(session, root_id, *item, stats);
      if (applied) continue;
      if (applied.error().ends_pass()) return std::unexpected(std::move(applied.error()));
      ++stats.failed;
      session.failed_items.insert(plan_item_signature(*item));
      engine_log(session, "error",
                 msg_action_failed(session.language, static_cast<std::uint8_t>(item->action), item->path,
                                   sync_error_message(session.language, applied.error())));
    }
    if (cycle == kMaxPassCycles - 1) result.cycles_exhausted = true;
  }

  SyncDatabase& db = *session.db;
  if (auto r = db.meta_set(meta_key::last_sync_at, db.now()); !r) {
    return std::unexpected(sync_error_from_display(r.error()));
  }
  // The folder just synced is the one later passes compare theirs with.
  if (*synced_identity != *identity) {
    if (auto r = db.meta_set(meta_key::notes_dir_identity, *identity); !r) {
      return std::unexpected(sync_error_from_display(r.error()));
    }
  }
  (void)db.purge_tombstones(kTombstoneDays);
  if (changed_anything(stats)) {
    engine_log(session, "info",
               msg_sync_summary(session.language, stats.uploaded, stats.downloaded, stats.moved, stats.deleted_local,
                                stats.deleted_remote, stats.conflicts));
  }
  return result;
}

}  // namespace qmrx::sync
