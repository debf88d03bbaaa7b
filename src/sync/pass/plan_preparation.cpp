#include "sync/pass/plan_preparation.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "notes/files.h"
#include "notes/paths.h"
#include "sync/db/database.h"
#include "sync/db/database_move_journal.h"
#include "sync/db/db_plan_rows.h"
#include "sync/engine/engine_services.h"
#include "sync/engine/messages.h"
#include "sync/pass/edited_notes_plan.h"
#include "sync/pass/plan_memo.h"
#include "sync/pass/write_errors.h"
#include "sync/plan/external_moves.h"
#include "sync/plan/local_scan.h"
#include "sync/plan/note_identity.h"
#include "sync/plan/path_key.h"
#include "sync/plan/placeholder_todo.h"
#include "sync/plan/remote_paths.h"
#include "util/log.h"

namespace qmrx::sync {
namespace {

std::unordered_set<std::string> tracked_paths(const std::vector<Entry>& entries) {
  std::unordered_set<std::string> paths;
  paths.reserve(entries.size());
  for (const auto& e : entries) {
    if (!e.local_path_invalid) paths.insert(e.local_path);
  }
  return paths;
}

bool same_row(const LocalCache& stored, const LocalCacheRow& row) {
  const auto it = stored.find(row.path);
  return it != stored.end() && it->second.size == static_cast<std::int64_t>(row.size) &&
         it->second.mtime_ns == row.mtime_ns && it->second.sha256 == row.sha256 && it->second.md5 == row.md5;
}

// What a scan changes in the stored cache (the one the scan was given).
struct CacheChanges {
  // The scan's rows that the stored cache lacks or holds otherwise.
  std::vector<std::pair<std::string, LocalCacheEntry>> rows;
  // The stored cache holds no row the scan lacks.
  bool only_updates = false;
};

CacheChanges cache_changes(const LocalCache& stored, const std::vector<LocalCacheRow>& new_rows,
                           std::size_t scan_row_count) {
  CacheChanges changes;
  for (const LocalCacheRow& row : new_rows) {
    if (!same_row(stored, row)) changes.rows.emplace_back(row.path, row.entry());
  }
  // Exactly when, with the scan's new paths added, it has as many rows as the scan (the
  // scan's paths are distinct).
  std::size_t new_paths = 0;
  for (const auto& [path, entry] : changes.rows) new_paths += stored.contains(path) ? 0 : 1;
  changes.only_updates = stored.size() + new_paths == scan_row_count;
  return changes;
}

// Brings the stored cache (the one the scan was given) to the scan's rows: only the rows
// that differ are written when no stored row is left over, else the whole cache. True when
// anything was written.
SyncResult<bool> rewrite_local_cache(SyncDatabase& db, const LocalCache& stored, const LocalScan& scan) {
  const CacheChanges changes = cache_changes(stored, scan.new_cache_rows, scan.cache_row_count);
  // An unchanged notes folder costs no write.
  if (changes.rows.empty() && changes.only_updates) return false;
  WriteResult<void> written;
  if (changes.only_updates) {
    written = write_transaction(db, [&] { return db.put_local_cache(changes.rows); });
  } else {
    LocalCache whole = cache_after_scan(scan, stored);
    std::vector<std::pair<std::string, LocalCacheEntry>> rows(std::make_move_iterator(whole.begin()),
                                                              std::make_move_iterator(whole.end()));
    written = write_transaction(db, [&] { return db.replace_local_cache(rows); });
  }
  if (!written) return std::unexpected(sync_error_from_write(written.error()));
  return true;
}

// The scan's new cache rows, once stored, with their room: the remembered scan never needs
// them.
void let_go_of_cache_rows(LocalScan& scan) { std::vector<LocalCacheRow>().swap(scan.new_cache_rows); }

// True when entries moved.
SyncResult<bool> apply_external_moves(DriveSession& session, const std::vector<Entry>& entries, const LocalScan& scan) {
  std::vector<ExternalMove> moves = detect_external_moves(entries, scan);
  if (moves.empty()) return false;
  SyncDatabase& db = *session.db;
  for (auto move = moves.begin(); move != moves.end();) {
    const auto entry = std::ranges::find(entries, move->from, &Entry::local_path);
    if (move->case_only || entry == entries.end()) {
      ++move;
      continue;
    }
    auto own = db.remote_item(entry->remote_id);
    if (!own) return std::unexpected(sync_error_from_display(own.error()));
    move = may_follow_file_by_text(*own) ? move + 1 : moves.erase(move);
  }
  if (moves.empty()) return false;
  auto moved = write_transaction(db, [&]() -> Result<void> {
    for (const auto& move : moves) {
      if (auto r = db.set_entry_local_path(move.from, move.to); !r) return std::unexpected(std::move(r.error()));
    }
    return {};
  });
  if (!moved) return std::unexpected(sync_error_from_write(moved.error()));
  for (const auto& move : moves) {
    if (!move.case_only) log::get(log::target::engine)->info("detected external move {} -> {}", move.from, move.to);
  }
  return true;
}

SyncResult<void> replace_placeholder_todo(DriveSession& session, const std::vector<Entry>& entries, LocalScan& scan,
                                          const RemotePathMap& remote_map) {
  if (!placeholder_todo_replaceable(entries, scan, remote_map)) return {};
  // Under the name the scan found, which the user may have given another letter case.
  const std::string name = scan.find(kTodoNoteName)->path;
  {
    std::lock_guard lock(*session.file_lock);
    // The user may have typed into it since the scan.
    const auto content = read_local_file(session, name);
    if (!content || *content != kPlaceholderTodoText) return {};
    auto trashed =
        notes::move_to_trash_folder(session.trash_dir, name, notes::absolute_local_path(session.notes_dir, name));
    if (!trashed) return std::unexpected(sync_error_from_display(trashed.error()));
  }
  scan.entries.erase(path_key(name));
  log::get(log::target::engine)->info("replacing the untouched placeholder Todo with the Todo from Google Drive");
  return {};
}

}  // namespace

namespace {

SyncResult<const PlanRows*> plan_rows(SyncDatabase& db) {
  auto rows = db.plan_rows();
  if (!rows) return std::unexpected(sync_error_from_display(rows.error()));
  return *rows;
}

// The memo, when made for this folder and root and for rows of the same shape as now.
std::shared_ptr<PlanMemo> matching_memo(const DriveSession& session, std::string_view root_id, const PlanRows& rows) {
  const std::shared_ptr<PlanMemo>& memo = session.plan_memo;
  if (memo == nullptr || memo->shape_generation != rows.shape_generation() || memo->root_id != root_id ||
      memo->notes_dir != session.notes_dir || memo->max_file_bytes != session.max_file_bytes) {
    return nullptr;
  }
  return memo;
}

// No two entries' usable paths differ only in letter case.
bool paths_distinct(const std::vector<Entry>& entries) {
  std::unordered_set<std::string> keys;
  keys.reserve(entries.size());
  std::size_t usable = 0;
  for (const auto& e : entries) {
    if (e.local_path_invalid) continue;
    ++usable;
    keys.insert(path_key(e.local_path));
  }
  return keys.size() == usable;
}

// Drive items that can never be placed here for their name, each said once a session.
void report_left_out_names(DriveSession& session, const RemotePathMap& map) {
  for (const auto& item : map.left_out_names) {
    if (!session.reported_left_out.insert(item).second) continue;
    const auto& [id, name] = item;
    engine_log(session, "warn", msg_drive_name_left_out(session.language, name, id, notes::safe_file_name(name)));
  }
}

void log_case_collisions(const std::vector<std::string>& case_collisions) {
  for (const auto& path : case_collisions) {
    log::get(log::target::engine)->warn("{} differs from another name only by letter case; not synced", path);
  }
}

// The remembered empty plan again, when the folder summarised is the one it was made
// from; nothing when the folder changed.
SyncResult<std::optional<Plan>> reuse_empty_plan(SyncDatabase& db, PlanMemo& memo, const LocalCache& cache,
                                                 ScanSummary& summary, bool apply) {
  if (summary.digest != memo.digest) return std::nullopt;
  CacheChanges changes = cache_changes(cache, summary.new_cache_rows, summary.cache_row_count);
  // The cache holds rows for files the folder no longer has: not the same folder.
  if (!changes.only_updates) return std::nullopt;
  // Rows the scan could not take from the cache (notes written by the last pass, or too
  // shortly before a scan to be trusted) are stored now, so that the next quiet pass
  // reads none of them again.
  if (apply && !changes.rows.empty()) {
    auto written = write_transaction(db, [&] { return db.put_local_cache(changes.rows); });
    if (!written) return std::unexpected(sync_error_from_write(written.error()));
    // Only the cache moved, to what the scan found: the plan stays the one remembered.
    auto rows = plan_rows(db);
    if (!rows) return std::unexpected(std::move(rows.error()));
    memo.rows_generation = (*rows)->generation();
  }
  log_case_collisions(summary.case_collisions);
  Plan plan;
  plan.warnings = memo.warnings;
  plan.total_notes = memo.total_notes;
  plan.case_collisions = std::move(summary.case_collisions);
  return plan;
}

// The mirror rows `map` gives no path.
std::unordered_set<std::string> unmapped_remote_ids(const PlanRows& rows, const RemotePathMap& map) {
  std::unordered_set<std::string> ids;
  for (const RemoteItem& r : rows.remote_items()) {
    if (!map.items.contains(r.id)) ids.insert(r.id);
  }
  return ids;
}

void remember_empty_plan(DriveSession& session, std::string_view root_id, const PlanRows& rows,
                         std::unordered_set<std::string> tracked, const Plan& plan, LocalScan scan,
                         const RemotePathMap& remote_map) {
  auto memo = std::make_shared<PlanMemo>();
  memo->root_id = std::string(root_id);
  memo->notes_dir = session.notes_dir;
  memo->max_file_bytes = session.max_file_bytes;
  memo->rows_generation = rows.generation();
  memo->shape_generation = rows.shape_generation();
  memo->paths_distinct = paths_distinct(rows.entries());
  memo->tracked = std::move(tracked);
  memo->digest = scan_digest(scan);
  let_go_of_cache_rows(scan);
  memo->scan = std::move(scan);
  memo->unmapped_remote_ids = unmapped_remote_ids(rows, remote_map);
  memo->warnings = plan.warnings;
  memo->total_notes = plan.total_notes;
  memo->notes_still_here = plan.notes_still_here;
  session.plan_memo = std::move(memo);
}

// The plan of edited notes alone, when that is all that changed since the memo; its scan
// (whose cache rows are stored first) and the rows then go back to the memo.
SyncResult<std::optional<Plan>> plan_edits_alone(SyncDatabase& db, PlanMemo& memo, const PlanRows& kept,
                                                 LocalScan& scan, const ScanDigest& digest, const ScanEdits& edits,
                                                 bool apply) {
  auto edited = plan_edited_notes(memo, kept, scan, edits);
  if (!edited) return std::nullopt;
  if (apply) {
    if (auto r = rewrite_local_cache(db, kept.local_cache(), scan); !r) return std::unexpected(std::move(r.error()));
  }
  log_case_collisions(scan.case_collisions);
  // Only the cache moved since the rows were read.
  auto rows = plan_rows(db);
  if (!rows) return std::unexpected(std::move(rows.error()));
  memo.rows_generation = (*rows)->generation();
  memo.unsettled = std::move(edited->unsettled);
  memo.digest = digest;
  let_go_of_cache_rows(scan);
  memo.scan = std::move(scan);
  return std::move(edited->plan);
}

}  // namespace

SyncResult<Plan> build_plan(DriveSession& session, std::string_view root_id, bool apply) {
  SyncDatabase& db = *session.db;
  // Moves made in a notes folder chosen since are not this pass's to replay.
  if (auto r = db.take_local_moves(journal_folder_text(session.notes_dir)); !r) {
    return std::unexpected(sync_error_from_display(r.error()));
  }
  // Each cycle lists the folders it writes into afresh.
  session.folder_names.clear();
  session.live_folders.clear();
  // The rows are the database's as of now; they stay so until the next write below.
  auto rows = plan_rows(db);
  if (!rows) return std::unexpected(std::move(rows.error()));
  const PlanRows& kept = **rows;
  // Held here: the session lets go of it as soon as more than notes' contents changed.
  const std::shared_ptr<PlanMemo> memo = matching_memo(session, root_id, kept);
  const bool memo_valid = memo != nullptr;
  std::optional<LocalScan> scan;
  if (memo_valid) {
    // An unchanged folder needs only the scan's summary; a changed one is walked again in
    // full below, unless only its notes' contents changed.
    auto summary = summarize_local_scan(session.notes_dir, kept.local_cache(), session.max_file_bytes, memo->tracked);
    if (!summary) return std::unexpected(sync_error_from_display(summary.error()));
    // Nothing changed in the rows since the last empty plan: the same scan gives the same
    // empty plan.
    if (memo->rows_generation == kept.generation() && memo->unsettled.empty()) {
      auto reused = reuse_empty_plan(db, *memo, kept.local_cache(), *summary, apply);
      if (!reused) return std::unexpected(std::move(reused.error()));
      if (*reused) return std::move(**reused);
    }
    ScanEdits edits;
    scan = scan_from_summary(std::move(memo->scan), memo->digest, *summary, &edits);
    if (scan) {
      // The patched scan is the summarised folder's: its digest is the summary's.
      auto edited = plan_edits_alone(db, *memo, kept, *scan, summary->digest, edits, apply);
      if (!edited) {
        session.plan_memo.reset();
        return std::unexpected(std::move(edited.error()));
      }
      if (*edited) return std::move(**edited);
    }
  }
  session.plan_memo.reset();
  std::unordered_set<std::string> tracked = memo_valid ? std::move(memo->tracked) : tracked_paths(kept.entries());
  if (!scan) {
    // Tracked paths decide which of two case-twins is the note: an untracked twin standing
    // in for a tracked note would have its content pushed over the Drive note.
    auto walked = local_scan(session.notes_dir, kept.local_cache(), session.max_file_bytes, tracked);
    if (!walked) return std::unexpected(sync_error_from_display(walked.error()));
    scan = std::move(*walked);
  }

  // A plan that only counts leaves the cache as the last pass stored it: an interrupted
  // upload of a note deleted since is recognised from that cache by the next pass.
  if (apply) {
    if (auto r = rewrite_local_cache(db, kept.local_cache(), *scan); !r) return std::unexpected(std::move(r.error()));
  }
  // Stored now (or never, in a plan that only counts): their room goes before the planner
  // takes its own. After a pass that wrote every note they are a row for each.
  let_go_of_cache_rows(*scan);
  log_case_collisions(scan->case_collisions);
  // The cache written above is not among what this reads.
  auto moved = apply_external_moves(session, kept.entries(), *scan);
  if (!moved) return std::unexpected(std::move(moved.error()));
  // The cache rows and the moves just written.
  rows = plan_rows(db);
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (*moved) tracked = tracked_paths(kept.entries());
  const RemotePathMap remote_map = remote_path_map(root_id, kept.remote_items());
  if (apply) report_left_out_names(session, remote_map);
  if (apply) {
    if (auto r = replace_placeholder_todo(session, kept.entries(), *scan, remote_map); !r) {
      return std::unexpected(std::move(r.error()));
    }
  }
  Plan plan = plan_builder(kept.entries(), *scan, remote_map);
  plan.case_collisions = scan->case_collisions;
  // An empty plan has nothing to apply: its scan goes to the memo. Any other plan's scan
  // is let go before its items are applied, which add rows while the scan would still be held.
  if (apply && plan.items.empty()) {
    remember_empty_plan(session, root_id, kept, std::move(tracked), plan, std::move(*scan), remote_map);
  }
  return plan;
}

SyncResult<std::uint64_t> count_pending_changes(DriveSession& session) {
  if (!session.db) return std::unexpected(SyncError::other("no sync database connection"));
  auto root = session.db->meta_get(meta_key::root_folder_id);
  if (!root) return std::unexpected(sync_error_from_display(root.error()));
  if (!*root) {
    auto scan = local_scan(session.notes_dir, {}, session.max_file_bytes, {});
    if (!scan) return std::unexpected(sync_error_from_display(scan.error()));
    std::uint64_t count = 0;
    for (const auto& [key, entry] : scan->entries) {
      if (!entry.too_large) ++count;
    }
    return count;
  }
  auto plan = build_plan(session, **root, false);
  if (!plan) return std::unexpected(std::move(plan.error()));
  return count_drive_changes(*plan);
}

}  // namespace qmrx::sync
