/*
 * Opens a SQLite database and owns it together with a cache of prepared statements. prepare lends
 * a cached statement by marking its slot in use, and the statement's destructor clears the mark so
 * that it can be lent again. The state sits in a heap-allocated Impl, so the addresses given to
 * SQLite's hooks stay valid when the connection object is moved. SQLite failures after opening go
 * through error, which remembers the code for last_failure_code, and is_busy_code tells whether
 * that code allows a retry.
 */
#include "sync/db/sqlite_connection.h"

#include <sqlite3.h>

#include <string>
#include <unordered_map>

#include "sync/db/sqlite_statement.h"
#include "sync/db/sqlite_statement_slot.h"

namespace qmrx::sync {

namespace {

// Lets the cache be searched with a string_view, without building a string per call.
struct SqlHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view sql) const { return std::hash<std::string_view>{}(sql); }
};

}  // namespace

struct SqliteConnection::Impl {
  sqlite3* db = nullptr;
  std::unordered_map<std::string, std::unique_ptr<SqliteStatement::Slot>, SqlHash, std::equal_to<>> cache;
  std::uint64_t rollbacks = 0;
  RowWriteHook row_write_hook;
  // Mutable because error and usage_error are const yet record here; statements reach them through
  // a pointer to a const connection.
  mutable int last_failure = 0;

  ~Impl() {
    // A SqliteStatement with a slot only resets its statement, so the cached ones are finalised
    // here, before the database is closed.
    for (auto& [sql, slot] : cache) sqlite3_finalize(slot->stmt);
    // Statements prepared afresh may still be finalised later; close_v2 waits for them.
    if (db != nullptr) sqlite3_close_v2(db);
  }
};

namespace {

// SQLite also calls this for a rollback it makes by itself after an error, so comparing the count
// before and after some work reveals one.
void count_rollback(void* counter) { ++*static_cast<std::uint64_t*>(counter); }

void report_row_write(void* hook, int /*operation*/, const char* /*database*/, const char* table,
                      sqlite3_int64 rowid) {
  (*static_cast<SqliteConnection::RowWriteHook*>(hook))(table, rowid);
}

}  // namespace

SqliteConnection::SqliteConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SqliteConnection::SqliteConnection(SqliteConnection&&) noexcept = default;
SqliteConnection& SqliteConnection::operator=(SqliteConnection&&) noexcept = default;
SqliteConnection::~SqliteConnection() = default;

Result<SqliteConnection> SqliteConnection::open(const std::filesystem::path& path) {
  // The path reaches SQLite as a C string, which would end at the NUL and name a different file.
  if (path.native().find('\0') != std::string::npos) return fail("path contains a NUL character");
  // Debian's SQLite reads a name starting with "file:" as a URI even without the URI
  // flag; an absolute path never starts that way.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return fail(Error::system(ec));
  const std::string& name = absolute.native();
  auto impl = std::make_unique<Impl>();
  const int rc = sqlite3_open_v2(name.c_str(), &impl->db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite usually gives a handle even when opening fails. Its message is copied out before Impl's
  // destructor closes it; without a handle only the generic text for the code is left.
  if (rc != SQLITE_OK) {
    std::string message = impl->db != nullptr ? sqlite3_errmsg(impl->db) : sqlite3_errstr(rc);
    return fail(std::move(message));
  }
  sqlite3_extended_result_codes(impl->db, 1);
  sqlite3_rollback_hook(impl->db, count_rollback, &impl->rollbacks);
  return SqliteConnection(std::move(impl));
}

// The returned statement keeps this connection's address, so the connection must not be moved
// while a statement is alive.
Result<SqliteStatement> SqliteConnection::prepare(std::string_view sql) {
  auto found = impl_->cache.find(sql);
  if (found != impl_->cache.end() && !found->second->in_use) {
    found->second->in_use = true;
    return SqliteStatement(this, found->second->stmt, found->second.get());
  }
  // False when the text is cached but its statement is lent out. The extra statement then gets no
  // slot and is finalised by its own destructor.
  const bool keep = found == impl_->cache.end();
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(impl_->db, sql.data(), static_cast<int>(sql.size()),
                                    keep ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, &tail);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  // An empty text or a lone comment gives no statement. For "SELECT 1; SELECT 2" the tail stops
  // after the first semicolon, so the rest is refused rather than silently ignored.
  if (stmt == nullptr || tail != sql.data() + sql.size()) {
    sqlite3_finalize(stmt);
    return std::unexpected(usage_error("expected exactly one SQL statement"));
  }
  if (!keep) return SqliteStatement(this, stmt, nullptr);
  auto slot = std::make_unique<SqliteStatement::Slot>(stmt, true);
  // The slot lives on the heap, so this pointer stays good after the slot's owner moves into the
  // map.
  auto* raw = slot.get();
  impl_->cache.emplace(std::string(sql), std::move(slot));
  return SqliteStatement(this, stmt, raw);
}

// Stops at the first failing statement. Those before it keep their effect unless the caller
// wrapped the batch in a transaction and rolls it back.
Result<void> SqliteConnection::execute_batch(std::string_view sql) {
  // sqlite3_exec needs a terminated string, which a string_view does not promise.
  const std::string text(sql);
  const int rc = sqlite3_exec(impl_->db, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

Result<void> SqliteConnection::set_busy_timeout(int milliseconds) {
  const int rc = sqlite3_busy_timeout(impl_->db, milliseconds);
  if (rc != SQLITE_OK) return std::unexpected(error(rc));
  return {};
}

bool SqliteConnection::in_transaction() const { return sqlite3_get_autocommit(impl_->db) == 0; }

std::int64_t SqliteConnection::total_changes() const { return sqlite3_total_changes64(impl_->db); }

std::uint64_t SqliteConnection::rollback_count() const { return impl_->rollbacks; }

void SqliteConnection::set_row_write_hook(RowWriteHook hook) {
  // The hook is stored first because SQLite gets the address of the stored copy. An empty function
  // unregisters the callback. The hook must not run statements on this connection.
  impl_->row_write_hook = std::move(hook);
  sqlite3_update_hook(impl_->db, impl_->row_write_hook ? report_row_write : nullptr, &impl_->row_write_hook);
}

int SqliteConnection::last_failure_code() const { return impl_->last_failure; }

void SqliteConnection::clear_failure_code() const { impl_->last_failure = 0; }

// Call this directly after the failing SQLite call, as a later call on the connection replaces its
// code and message. The low byte is the primary code: a result of 5 with an extended code of 517
// agrees, since 517 & 0xff is 5, and 517 is remembered. If they differ, the given code and its
// generic text are used.
Error SqliteConnection::error(int result_code) const {
  const int extended = sqlite3_extended_errcode(impl_->db);
  // The connection's message belongs to the code only while the codes agree.
  const bool same = (extended & 0xff) == (result_code & 0xff);
  impl_->last_failure = same ? extended : result_code;
  return Error(same ? sqlite3_errmsg(impl_->db) : sqlite3_errstr(result_code));
}

Error SqliteConnection::usage_error(std::string message) const {
  // Without this, a busy code left by an earlier failure could make a content error look worth
  // retrying.
  impl_->last_failure = 0;
  return Error(std::move(message));
}

sqlite3* SqliteConnection::handle() const { return impl_->db; }

bool is_busy_code(int extended_code) {
  // Dropping the higher bits lets extended forms match: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
  // 0xff is 5, SQLITE_BUSY. The remembered 0 of a usage error matches neither.
  const int primary = extended_code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace qmrx::sync
