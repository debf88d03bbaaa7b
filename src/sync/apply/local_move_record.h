#pragma once
// The record of a note or folder moved here to follow its Drive item: made by the move
// itself, or by the next pass's recovery when a kill came between the move and its record.

#include <optional>
#include <string>
#include <string_view>

#include "sync/db/database.h"
#include "sync/db/records.h"
#include "sync/engine/sync_error.h"

namespace qmrx::sync::applier {

// The file name at `placed` when it is a numbered form of `aimed`, the name the item was
// to have: the program numbered it because that name was held.
std::optional<std::string> numbered_here(std::string_view placed, std::string_view aimed);

// In one write transaction: the entry (and every entry below it) at `final_path`, agreed on
// `remote`'s place and name, with the row `op` that announced the move cleared.
SyncResult<void> record_move_here(SyncDatabase& db, const Entry& entry, const std::string& final_path,
                              const RemoteItem& remote, std::string_view aimed, const std::string& op);

}  // namespace qmrx::sync::applier
