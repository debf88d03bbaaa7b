#pragma once
// Small helpers shared by the statements of the sync database: run a cached statement
// with its values bound in order, and read rows into records.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sync/db/records.h"
#include "sync/db/sqlite_connection.h"
#include "sync/db/sqlite_statement.h"
#include "util/error.h"

namespace qmrx::sync {

// Where one named column of a row goes; `bool*` takes any integer other than 0 as true.
using ColumnTarget =
    std::variant<std::string*, std::optional<std::string>*, std::int64_t*, std::optional<std::int64_t>*, bool*>;

struct NamedColumn {
  std::string_view name;
  ColumnTarget target;
};

Result<void> read_columns(const SqliteStatement& row, std::initializer_list<NamedColumn> columns);

// One row of the local cache as its statements select it (path, size, mtime_ns, sha256, md5).
struct StoredCacheRow {
  std::string path;
  LocalCacheEntry entry;

  static Result<StoredCacheRow> from_row(const SqliteStatement& statement);
};

template <class... Values>
Result<SqliteStatement> prepare_bound(SqliteConnection& connection, std::string_view sql, const Values&... values) {
  auto statement = connection.prepare(sql);
  if (!statement) return statement;
  if (auto bound = statement->bind_all(values...); !bound) return std::unexpected(std::move(bound.error()));
  return statement;
}

// Runs one statement with ?1, ?2, ... bound to `values`.
template <class... Values>
Result<void> execute(SqliteConnection& connection, std::string_view sql, const Values&... values) {
  auto statement = prepare_bound(connection, sql, values...);
  if (!statement) return std::unexpected(std::move(statement.error()));
  return statement->run();
}

// Every row of the statement through `read` (const SqliteStatement& -> Result<T>);
// the first failure fails the whole read.
template <class T, class Reader, class... Values>
Result<std::vector<T>> query_all(SqliteConnection& connection, std::string_view sql, Reader read,
                                 const Values&... values) {
  auto statement = prepare_bound(connection, sql, values...);
  if (!statement) return std::unexpected(std::move(statement.error()));
  std::vector<T> rows;
  for (;;) {
    auto more = statement->next();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return rows;
    auto row = read(*statement);
    if (!row) return std::unexpected(std::move(row.error()));
    rows.push_back(std::move(*row));
  }
}

// The first row of the statement through `read`, or none when it yields no row.
template <class T, class Reader, class... Values>
Result<std::optional<T>> query_one(SqliteConnection& connection, std::string_view sql, Reader read,
                                   const Values&... values) {
  auto statement = prepare_bound(connection, sql, values...);
  if (!statement) return std::unexpected(std::move(statement.error()));
  auto more = statement->next();
  if (!more) return std::unexpected(std::move(more.error()));
  if (!*more) return std::optional<T>();
  auto row = read(*statement);
  if (!row) return std::unexpected(std::move(row.error()));
  return std::optional<T>(std::move(*row));
}

}  // namespace qmrx::sync
