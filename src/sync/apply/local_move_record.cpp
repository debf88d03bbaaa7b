/*
 * Writes a finished local move to the database in steps, path first and pending operation last,
 * where the first error ends the work.
 */
#include "sync/apply/local_move_record.h"

#include "notes/paths.h"
#include "sync/apply/apply_support.h"
#include "sync/plan/local_names.h"

namespace qmrx::sync::applier {

std::optional<std::string> numbered_here(std::string_view placed, std::string_view aimed) {
  const std::string name = notes::path_file_name(placed);
  if (!is_numbered_form(name, aimed)) return std::nullopt;
  return name;
}

SyncResult<void> record_move_here(SyncDatabase& db, const Entry& entry, const std::string& final_path,
                                  const RemoteItem& remote, std::string_view aimed, const std::string& op) {
  return in_transaction(db, [&]() -> Result<void> {
    if (auto r = db.set_entry_local_path(entry.local_path, final_path); !r) return std::unexpected(r.error());
    // Read again after the path change so the upsert starts from the stored row; the caller's
    // entry serves only when no row has that uid.
    auto moved = db.entry_by_uid(entry.uid);
    if (!moved) return std::unexpected(moved.error());
    Entry updated = *moved ? std::move(**moved) : entry;
    updated.local_path = final_path;
    updated.base_parent_id = remote.parent_id.value_or("");
    updated.base_name = remote.name;
    // Assigned even when empty, so a numbered name from an earlier move does not outlive this one.
    updated.numbered_name = numbered_here(final_path, aimed);
    if (auto r = db.upsert_entry(updated); !r) return r;
    return db.delete_pending_op(op);
  });
}

}  // namespace qmrx::sync::applier
