// Pending operations: Drive operations recorded before they are sent.

#include "sync/db/database.h"
#include "sync/db/db_rows.h"
#include "util/uuid.h"

namespace qmrx::sync {

namespace {

// Keeps a queue of operations that is read back oldest first. enqueue_op builds a record under a
// fresh id, stores it through put_pending_op and returns the id, by which record_op_failure and
// delete_pending_op then find the row. A failed operation stays queued with its attempts counted;
// it leaves the table when delete_pending_op is called or the state is reset.
constexpr std::string_view kPendingOps =
    "SELECT op_id, kind, path, remote_id, uid, attempts, last_error, sha256, md5, staged_at FROM pending_ops ORDER BY created_at";
constexpr std::string_view kPutPendingOp =
    "INSERT OR REPLACE INTO pending_ops(op_id, kind, path, remote_id, uid, attempts, last_error, created_at, sha256, "
    "md5, staged_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)";
// The count is raised inside the statement, so no read has to come before it; last_error keeps
// just the latest text.
constexpr std::string_view kRecordFailure =
    "UPDATE pending_ops SET attempts = attempts + 1, last_error = ?2 WHERE op_id = ?1";
constexpr std::string_view kDeletePendingOp = "DELETE FROM pending_ops WHERE op_id = ?1";

Result<PendingOp> read_pending_op(const SqliteStatement& row) {
  PendingOp op;
  auto read = read_columns(row, {{"op_id", &op.op_id},
                                 {"kind", &op.kind},
                                 {"path", &op.path},
                                 {"remote_id", &op.remote_id},
                                 {"uid", &op.uid},
                                 {"attempts", &op.attempts},
                                 {"last_error", &op.last_error},
                                 {"sha256", &op.sha256},
                                 {"md5", &op.md5},
                                 {"staged_at", &op.staged_at}});
  if (!read) return std::unexpected(std::move(read.error()));
  return op;
}

}  // namespace

Result<std::vector<PendingOp>> SyncDatabase::pending_ops() {
  return query_all<PendingOp>(connection_, kPendingOps, read_pending_op);
}

// created_at is set to the current time on each write, so storing an operation again under the
// same op_id moves it behind those written earlier.
Result<void> SyncDatabase::put_pending_op(const PendingOp& op) {
  return execute(connection_, kPutPendingOp, op.op_id, op.kind, op.path, op.remote_id, op.uid, op.attempts,
                 op.last_error, now(), op.sha256, op.md5, op.staged_at);
}

Result<std::string> SyncDatabase::enqueue_op(std::string_view kind, std::string_view path,
                                             const std::optional<std::string>& remote_id,
                                             const std::optional<std::string>& uid,
                                             const std::optional<std::string>& sha256,
                                             const std::optional<std::string>& md5) {
  PendingOp op;
  op.op_id = uuid_v4();
  op.kind = std::string(kind);
  op.path = std::string(path);
  op.remote_id = remote_id;
  op.uid = uid;
  op.sha256 = sha256;
  op.md5 = md5;
  // The error is rebuilt from its text, so the caller gets the message of the database error but
  // not the original object.
  if (auto stored = put_pending_op(op); !stored) return std::unexpected(Error(stored.error().to_string()));
  // op_id is a member, not a local of its own, so without std::move it would be copied.
  return std::move(op.op_id);
}

Result<void> SyncDatabase::record_op_failure(std::string_view op_id, std::string_view error_text) {
  return execute(connection_, kRecordFailure, op_id, error_text);
}

Result<void> SyncDatabase::delete_pending_op(std::string_view op_id) {
  return execute(connection_, kDeletePendingOp, op_id);
}

}  // namespace qmrx::sync
