#pragma once
// The plan builder: from the last agreed state, the local scan and the mirror of Drive,
// the ordered actions that bring the two sides together again. A pure function: it reads
// no file, writes no row and sends no request; the applier re-checks each item as it acts.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "sync/plan/local_scan.h"
#include "sync/plan/plan_item.h"
#include "sync/db/records.h"
#include "sync/plan/remote_paths.h"

namespace qmrx::sync {

struct Plan {
  std::vector<PlanItem> items;
  // "{} is too large to sync", in the order met.
  std::vector<std::string> warnings;
  // `DeleteLocal` and `TrashRemote` items for tracked files; folders are not counted.
  std::uint64_t local_deletions = 0;
  std::uint64_t remote_deletions = 0;
  // Entries of kind file, whether or not the file still exists on either side.
  std::uint64_t total_notes = 0;
  // Of those, the ones not gone from the notes folder (an unreadable one counts as there);
  // a Todo note holding only the program's placeholder text does not count.
  std::uint64_t notes_still_here = 0;
  // Filled by plan preparation from the scan it used.
  std::vector<std::string> case_collisions;
};

// `entries` in the order the database yields them. Entries whose stored path was refused
// (`local_path_invalid`) are left alone: nothing is planned for them, and their Drive item
// is not taken for a new one. Items whose local state is unknown (`LocalScan::is_unknown`)
// get no item either, and no deletion is carried past them.
Plan plan_builder(const std::vector<Entry>& entries, const LocalScan& scan, const RemotePathMap& remote_map);

// What a tracked note present on both sides needs for its content, added to `plan`: a push,
// a pull, a rebase or a conflict copy; for a note too large to sync, a warning when Drive's
// copy changed; nothing when neither side changed.
void plan_content_item(const Entry& e, const LocalEntry& l, const RemoteItem& r, Plan& plan);

// The actions of a plan that send a change up to Drive (the pending-change count).
std::uint64_t count_drive_changes(const Plan& plan);

}  // namespace qmrx::sync
