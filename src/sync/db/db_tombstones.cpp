// Tombstones: Drive items deleted on one side because they went on the other, kept for
// a number of days.

#include <chrono>

#include "sync/db/database.h"
#include "sync/db/db_rows.h"

namespace qmrx::sync {

namespace {

constexpr std::string_view kPutTombstone =
    "INSERT OR REPLACE INTO tombstones(remote_id, path, origin, deleted_at) VALUES (?1,?2,?3,?4)";
constexpr std::string_view kPurgeTombstones = "DELETE FROM tombstones WHERE deleted_at < ?1";

}  // namespace

Result<void> SyncDatabase::put_tombstone(std::string_view remote_id, std::string_view path, std::string_view origin) {
  return execute(connection_, kPutTombstone, remote_id, path, origin, now());
}

Result<void> SyncDatabase::forget_deleted_on_drive(std::string_view uid, std::string_view remote_id,
                                                  std::string_view path, const std::optional<std::string>& removal_op) {
  if (auto r = delete_entry(uid); !r) return r;
  if (auto r = put_tombstone(remote_id, path, "remote-delete"); !r) return r;
  if (removal_op) return delete_pending_op(*removal_op);
  return {};
}

Result<void> SyncDatabase::purge_tombstones(std::int64_t days) {
  // Every timestamp has the same form, so comparing the texts compares the times.
  const auto cutoff = clock_->system_now() - std::chrono::seconds(days * 86400);
  return execute(connection_, kPurgeTombstones, rfc3339_utc(cutoff));
}

}  // namespace qmrx::sync
