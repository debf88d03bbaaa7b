#pragma once
// The second step of the import: create the planned folders and copy the old notes into
// the notes folder. Nothing is ever overwritten (a name taken since the scan gets a
// numbered name) but the untouched Todo placeholder; the old files are only read.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "legacy/import_plan.h"

namespace qmrx::legacy {

struct LegacyImportReport {
  // One line per folder or file that failed, in the order of the run.
  std::vector<std::string> errors;
  std::uint64_t created = 0;
  std::uint64_t skipped = 0;
  std::uint64_t renamed = 0;
  // The plan's old notes that the notes folder could not take, with their reasons.
  std::vector<LegacyRefusal> not_imported;
};

// Never fails as a whole: every failure becomes a line of `errors`.
LegacyImportReport run_legacy_import(const LegacyImportPlan& plan, const std::filesystem::path& notes_dir);

}  // namespace qmrx::legacy
