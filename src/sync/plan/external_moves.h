#pragma once
// Notes moved or renamed outside the program, recognised before planning so that the plan
// sees a move rather than a deletion and a new note.

#include <string>
#include <vector>

#include "sync/plan/local_scan.h"
#include "sync/db/records.h"

namespace qmrx::sync {

struct ExternalMove {
  std::string from;
  std::string to;
  // Only the letter case of the path changed on disk.
  bool case_only = false;

  bool operator==(const ExternalMove&) const = default;
};

// The entry-path moves to apply, in order, each moving an entry and everything below it
// (letter case ignored):
// - a tracked item found on disk under another letter case takes the disk's spelling, so
//   later writes below it land in the folder that exists rather than in a new case-twin
//   (folders first, shallowest first);
// - a tracked file missing on disk whose base content is held by exactly one untracked
//   file, when no other missing entry has that content, takes that file's path.
std::vector<ExternalMove> detect_external_moves(const std::vector<Entry>& entries, const LocalScan& scan);

}  // namespace qmrx::sync
