#pragma once
// The plan of a pass whose changes since the remembered plan are edits of tracked notes'
// contents alone, here or on Drive: no item came, went or moved on either side, no row
// changed in more than its content fields. Every other note's items are then those of the
// remembered plan, none, and an edited note's can only be its content's, so the planner
// need not run over every entry again.

#include <optional>
#include <string>
#include <unordered_set>

#include "sync/db/db_plan_rows.h"
#include "sync/pass/plan_memo.h"
#include "sync/plan/local_scan.h"
#include "sync/plan/reconcile.h"

namespace qmrx::sync {

struct EditedNotesPlan {
  Plan plan;
  // The local paths of the notes the plan holds items for.
  std::unordered_set<std::string> unsettled;
};

// `rows` of the memo's shape, `scan` the memo's with `edits` patched in. None when
// anything but such edits changed, or an edited note is not one the planner only compares
// contents of (not on both sides as a readable file of its own, the Todo note): the
// planner must then run in full.
std::optional<EditedNotesPlan> plan_edited_notes(const PlanMemo& memo, const PlanRows& rows, const LocalScan& scan,
                                                 const ScanEdits& edits);

}  // namespace qmrx::sync
