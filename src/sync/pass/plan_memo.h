#pragma once
// What the last empty plan of a session was built from, so that a pass over an unchanged
// notes folder and an unchanged database can tell its plan is empty again after the scan
// alone, without reading every entry and mirror row and running the planner. The planner
// is a pure function of the entries, the mirror and the scan: with no row changed by any
// connection (SQLite's data version and this connection's change count) and the same scan,
// its plan is the same empty one.

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "sync/db/database.h"
#include "sync/plan/local_scan.h"
#include "sync/plan/scan_digest.h"

namespace qmrx::sync {

// The database's position: commits of other connections and rows changed by this one.
struct DatabaseMark {
  std::int64_t data_version = -1;
  std::int64_t own_changes = -1;
  bool operator==(const DatabaseMark&) const = default;
};

// None when it cannot be read (the memo is then never used).
std::optional<DatabaseMark> database_mark(SyncDatabase& db);

struct PlanMemo {
  std::string root_id;
  std::filesystem::path notes_dir;
  std::uint64_t max_file_bytes = 0;
  DatabaseMark mark;
  // The hash cache and the tracked paths as the database holds them at `mark`.
  LocalCache cache;
  std::unordered_set<std::string> tracked;
  ScanDigest digest;
  std::vector<std::string> warnings;
  std::uint64_t total_notes = 0;
};

}  // namespace qmrx::sync
