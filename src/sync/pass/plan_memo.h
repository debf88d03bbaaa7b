#pragma once
// What the last empty plan of a session was built from, so that a pass over an unchanged
// notes folder and unchanged rows can tell its plan is empty again after the scan alone,
// without running the planner. The planner is a pure function of the entries, the mirror
// and the scan: with the same rows (the generation of the database's kept plan rows,
// which moves with any change of them by any connection) and the same scan, its plan is
// the same empty one. Where since then only the contents of tracked notes changed, only
// those notes can have items, and only their content's (see edited_notes_plan.h).

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "sync/plan/local_scan.h"
#include "sync/plan/scan_digest.h"

namespace qmrx::sync {

struct PlanMemo {
  std::string root_id;
  std::filesystem::path notes_dir;
  std::uint64_t max_file_bytes = 0;
  // `PlanRows::generation` of the rows the plan was built from, and their
  // `PlanRows::shape_generation`: rows of the same shape changed since in content alone.
  std::uint64_t rows_generation = 0;
  std::uint64_t shape_generation = 0;
  // Local paths of the tracked notes whose items the last plan of edited notes held: the
  // remembered plan is empty but for them.
  std::unordered_set<std::string> unsettled;
  // No two entries' paths differ only in letter case, so a note's path finds its only entry.
  bool paths_distinct = false;
  // The entries' usable local paths at that generation.
  std::unordered_set<std::string> tracked;
  ScanDigest digest;
  // The scan of `digest` (without its cache rows): a pass that finds only edited notes
  // patches it instead of walking the folder again.
  LocalScan scan;
  // The mirror rows the plan's map of Drive gave no path (the root folder, items left out,
  // on a parent loop or not placeable). Rows of the same shape give the same map, so every
  // other row still has its path; the map itself is not kept, for its size.
  std::unordered_set<std::string> unmapped_remote_ids;
  std::vector<std::string> warnings;
  std::uint64_t total_notes = 0;
  std::uint64_t notes_still_here = 0;
};

}  // namespace qmrx::sync
