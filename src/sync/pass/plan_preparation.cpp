#include "sync/pass/plan_preparation.h"

#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "notes/files.h"
#include "notes/paths.h"
#include "sync/db/database.h"
#include "sync/db/database_move_journal.h"
#include "sync/engine/engine_services.h"
#include "sync/pass/plan_memo.h"
#include "sync/pass/write_errors.h"
#include "sync/plan/external_moves.h"
#include "sync/plan/local_scan.h"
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

// True when entries moved.
SyncResult<bool> apply_external_moves(DriveSession& session, const std::vector<Entry>& entries, const LocalScan& scan) {
  const std::vector<ExternalMove> moves = detect_external_moves(entries, scan);
  if (moves.empty()) return false;
  SyncDatabase& db = *session.db;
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
  {
    std::lock_guard lock(*session.file_lock);
    // The user may have typed into it since the scan.
    const auto content = read_local_file(session, kTodoNoteName);
    if (!content || *content != kPlaceholderTodoText) return {};
    auto trashed = notes::move_to_trash_folder(session.trash_dir, kTodoNoteName,
                                               notes::absolute_local_path(session.notes_dir, kTodoNoteName));
    if (!trashed) return std::unexpected(sync_error_from_display(trashed.error()));
  }
  scan.entries.erase(path_key(kTodoNoteName));
  log::get(log::target::engine)->info("replacing the untouched placeholder Todo with the Todo from Google Drive");
  return {};
}

}  // namespace

namespace {

bool memo_matches(const DriveSession& session, std::string_view root_id, const std::optional<DatabaseMark>& mark) {
  const PlanMemo* memo = session.plan_memo.get();
  return memo != nullptr && mark && memo->mark == *mark && memo->root_id == root_id &&
         memo->notes_dir == session.notes_dir && memo->max_file_bytes == session.max_file_bytes;
}

void log_case_collisions(const std::vector<std::string>& case_collisions) {
  for (const auto& path : case_collisions) {
    log::get(log::target::engine)->warn("{} differs from another name only by letter case; not synced", path);
  }
}

// The remembered empty plan again, when the folder summarised is the one it was made
// from; nothing when the folder changed.
SyncResult<std::optional<Plan>> reuse_empty_plan(SyncDatabase& db, PlanMemo& memo, ScanSummary& summary, bool apply) {
  if (summary.digest != memo.digest) return std::nullopt;
  CacheChanges changes = cache_changes(memo.cache, summary.new_cache_rows, summary.cache_row_count);
  // The remembered cache holds rows for files the folder no longer has: not the same folder.
  if (!changes.only_updates) return std::nullopt;
  // Rows the scan could not take from the cache (notes written by the last pass, or too
  // shortly before a scan to be trusted) are stored now, so that the next quiet pass
  // reads none of them again.
  if (apply && !changes.rows.empty()) {
    auto written = write_transaction(db, [&] { return db.put_local_cache(changes.rows); });
    if (!written) return std::unexpected(sync_error_from_write(written.error()));
    for (auto& [path, entry] : changes.rows) memo.cache.insert_or_assign(std::move(path), std::move(entry));
    // This connection's own rows only: a commit of another connection still shows.
    memo.mark.own_changes = db.connection().total_changes();
  }
  log_case_collisions(summary.case_collisions);
  Plan plan;
  plan.warnings = memo.warnings;
  plan.total_notes = memo.total_notes;
  plan.case_collisions = std::move(summary.case_collisions);
  return plan;
}

void remember_empty_plan(DriveSession& session, std::string_view root_id, const std::vector<Entry>& entries,
                         const LocalCache& cache, const LocalScan& scan, const Plan& plan, ScanDigest digest) {
  const auto mark = database_mark(*session.db);
  if (!mark) return;
  auto memo = std::make_shared<PlanMemo>();
  memo->root_id = std::string(root_id);
  memo->notes_dir = session.notes_dir;
  memo->max_file_bytes = session.max_file_bytes;
  memo->mark = *mark;
  memo->cache = cache_after_scan(scan, cache);
  memo->tracked = tracked_paths(entries);
  memo->digest = digest;
  memo->warnings = plan.warnings;
  memo->total_notes = plan.total_notes;
  session.plan_memo = std::move(memo);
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

  // Nothing written anywhere since the last empty plan: its cache and tracked paths are
  // the database's, and the same scan gives the same empty plan.
  const bool memo_valid = memo_matches(session, root_id, database_mark(db));
  // Held here: the session lets go of it as soon as the scan differs.
  const std::shared_ptr<PlanMemo> memo = memo_valid ? session.plan_memo : nullptr;
  std::optional<LocalCache> loaded_cache;
  std::optional<std::vector<Entry>> entries;
  std::unordered_set<std::string> loaded_tracked;
  if (memo_valid) {
    // An unchanged folder needs only the scan's summary; a changed one is walked again in
    // full below.
    auto summary = summarize_local_scan(session.notes_dir, memo->cache, session.max_file_bytes, memo->tracked);
    if (!summary) return std::unexpected(sync_error_from_display(summary.error()));
    auto reused = reuse_empty_plan(db, *memo, *summary, apply);
    if (!reused) return std::unexpected(std::move(reused.error()));
    if (*reused) return std::move(**reused);
  } else {
    session.plan_memo.reset();
    auto cache = db.local_cache();
    if (!cache) return std::unexpected(sync_error_from_display(cache.error()));
    loaded_cache = std::move(*cache);
    auto read = db.all_entries();
    if (!read) return std::unexpected(sync_error_from_display(read.error()));
    entries = std::move(*read);
    loaded_tracked = tracked_paths(*entries);
  }
  const LocalCache& cache = memo_valid ? memo->cache : *loaded_cache;
  // Tracked paths decide which of two case-twins is the note: an untracked twin standing
  // in for a tracked note would have its content pushed over the Drive note.
  auto scan = local_scan(session.notes_dir, cache, session.max_file_bytes,
                         memo_valid ? memo->tracked : loaded_tracked);
  if (!scan) return std::unexpected(sync_error_from_display(scan.error()));
  session.plan_memo.reset();
  if (!entries) {
    auto read = db.all_entries();
    if (!read) return std::unexpected(sync_error_from_display(read.error()));
    entries = std::move(*read);
  }

  // A plan that only counts leaves the cache as the last pass stored it: an interrupted
  // upload of a note deleted since is recognised from that cache by the next pass.
  if (apply) {
    if (auto r = rewrite_local_cache(db, cache, *scan); !r) return std::unexpected(std::move(r.error()));
  }
  log_case_collisions(scan->case_collisions);
  auto moved = apply_external_moves(session, *entries, *scan);
  if (!moved) return std::unexpected(std::move(moved.error()));
  if (*moved) {
    auto read = db.all_entries();
    if (!read) return std::unexpected(sync_error_from_display(read.error()));
    entries = std::move(*read);
  }
  auto remote_items = db.all_remote_items();
  if (!remote_items) return std::unexpected(sync_error_from_display(remote_items.error()));
  const RemotePathMap remote_map = remote_path_map(root_id, *remote_items);
  if (apply) {
    if (auto r = replace_placeholder_todo(session, *entries, *scan, remote_map); !r) {
      return std::unexpected(std::move(r.error()));
    }
  }
  Plan plan = plan_builder(*entries, *scan, remote_map);
  if (apply && plan.items.empty()) {
    remember_empty_plan(session, root_id, *entries, cache, *scan, plan, scan_digest(*scan));
  }
  plan.case_collisions = std::move(scan->case_collisions);
  plan.local_entries = std::move(scan->entries);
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
