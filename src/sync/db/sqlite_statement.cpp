/*
 * Carries one prepared statement from binding through stepping to typed column reads, and gives it
 * back or finalises it at the end. Values are bound before the first step, and column reads apply
 * to the row for which next last returned true. Reads by name find the index and then use the
 * reads by index. Failures are built by the connection, so its remembered code follows the latest
 * one.
 */
#include "sync/db/sqlite_statement.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include "sync/db/sqlite_connection.h"
#include "sync/db/sqlite_statement_slot.h"

namespace qmrx::sync {

namespace {

std::string_view type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

SqliteStatement::SqliteStatement(const SqliteConnection* connection, sqlite3_stmt* stmt, Slot* slot)
    : connection_(connection), stmt_(stmt), slot_(slot) {}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : connection_(other.connection_), stmt_(other.stmt_), slot_(other.slot_) {
  // The emptied source does nothing when destroyed; otherwise both objects would release the same
  // statement.
  other.stmt_ = nullptr;
  other.slot_ = nullptr;
}

SqliteStatement::~SqliteStatement() {
  if (stmt_ == nullptr) return;
  // Without a slot this object is the sole owner, so the statement ends here.
  if (slot_ == nullptr) {
    sqlite3_finalize(stmt_);
    return;
  }
  // A reset keeps the bound values, so they are cleared separately; otherwise a parameter the next
  // user leaves unbound would still hold this user's value. The slot is freed last, once the
  // statement is ready to lend.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  slot_->in_use = false;
}

// Binding fails for an index the statement has no parameter for, and for a statement that was
// stepped and not yet reset.
Result<void> SqliteStatement::check_bind(int result_code) {
  if (result_code != SQLITE_OK) return std::unexpected(connection_->error(result_code));
  return {};
}

Result<void> SqliteStatement::bind(int index, std::string_view text) {
  // A null pointer would bind NULL; an empty text must stay an empty text.
  const char* data = text.data() != nullptr ? text.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's string may be gone before
  // the statement runs.
  return check_bind(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> SqliteStatement::bind(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Result<void> SqliteStatement::bind(int index, std::nullopt_t) { return check_bind(sqlite3_bind_null(stmt_, index)); }

// Callers must stop at the first false: SQLite resets a finished statement by itself, so one more
// call would run it again.
Result<bool> SqliteStatement::next() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Built before the reset, so that the code and message are taken straight from the failed step.
  Error error = connection_->error(rc);
  // Ends the failed run so the statement holds no lock while the error travels up.
  sqlite3_reset(stmt_);
  return std::unexpected(std::move(error));
}

Result<void> SqliteStatement::run() {
  for (;;) {
    auto row = next();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
  }
  sqlite3_reset(stmt_);
  return {};
}

int SqliteStatement::column_count() const { return sqlite3_column_count(stmt_); }

// The view points into SQLite's memory and can become invalid when the same name is asked for
// again or the statement is finalised. An index out of range gives an empty view.
std::string_view SqliteStatement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name != nullptr ? std::string_view(name) : std::string_view();
}

// Compares names exactly, letter case included. When a join yields two columns named "id", the
// first one wins.
std::optional<int> SqliteStatement::column_index(std::string_view name) const {
  const int count = column_count();
  for (int i = 0; i < count; ++i) {
    if (column_name(i) == name) return i;
  }
  return std::nullopt;
}

Result<int> SqliteStatement::index_of(std::string_view name) const {
  if (auto index = column_index(name)) return *index;
  return std::unexpected(connection_->usage_error(fmt::format("Invalid column name: {}", name)));
}

// For a NULL in column 2 named "md5" the text reads "Invalid column type Null at index: 2, name:
// md5".
Error SqliteStatement::type_error(int index, int stored_type) const {
  return connection_->usage_error(fmt::format("Invalid column type {} at index: {}, name: {}",
                                              type_name(stored_type), index, column_name(index)));
}

Result<std::optional<std::string>> SqliteStatement::optional_text(int index) const {
  // The type is asked for before the value, because SQLite's value reads may convert the column
  // and leave its type undefined. NULL gives none, while an empty text gives an empty string.
  const int type = sqlite3_column_type(stmt_, index);
  if (type == SQLITE_NULL) return std::nullopt;
  if (type != SQLITE_TEXT) return std::unexpected(type_error(index, type));
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // Taken after the text, so it counts the bytes of the UTF-8 form just returned. Using the size
  // also keeps any NUL characters inside the text.
  const int size = sqlite3_column_bytes(stmt_, index);
  return std::string(data != nullptr ? data : "", static_cast<std::size_t>(size));
}

Result<std::string> SqliteStatement::text(int index) const {
  auto value = optional_text(index);
  if (!value) return std::unexpected(std::move(value.error()));
  // The optional read has already refused other types, so only NULL is left to turn into an error.
  if (!*value) return std::unexpected(type_error(index, SQLITE_NULL));
  return std::move(**value);
}

Result<std::optional<std::int64_t>> SqliteStatement::optional_integer(int index) const {
  const int type = sqlite3_column_type(stmt_, index);
  if (type == SQLITE_NULL) return std::nullopt;
  // A value stored as REAL, such as 2.5, is refused here; SQLite's own integer read would quietly
  // cut it to 2.
  if (type != SQLITE_INTEGER) return std::unexpected(type_error(index, type));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<std::int64_t> SqliteStatement::integer(int index) const {
  auto value = optional_integer(index);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::unexpected(type_error(index, SQLITE_NULL));
  return **value;
}

// The name is looked up again on each call, by a walk over the columns. An unknown name is an
// error even in the optional forms, so a column missing from the SELECT is not mistaken for NULL.
Result<std::string> SqliteStatement::text(std::string_view name) const {
  auto index = index_of(name);
  if (!index) return std::unexpected(std::move(index.error()));
  return text(*index);
}

Result<std::optional<std::string>> SqliteStatement::optional_text(std::string_view name) const {
  auto index = index_of(name);
  if (!index) return std::unexpected(std::move(index.error()));
  return optional_text(*index);
}

Result<std::int64_t> SqliteStatement::integer(std::string_view name) const {
  auto index = index_of(name);
  if (!index) return std::unexpected(std::move(index.error()));
  return integer(*index);
}

Result<std::optional<std::int64_t>> SqliteStatement::optional_integer(std::string_view name) const {
  auto index = index_of(name);
  if (!index) return std::unexpected(std::move(index.error()));
  return optional_integer(*index);
}

}  // namespace qmrx::sync
