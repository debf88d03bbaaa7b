#pragma once
// A prepared statement with typed binds and strict column reads. Dropping it resets the
// statement and clears its binds, which also ends the read it may hold, and gives it
// back to its connection's cache.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

struct sqlite3_stmt;

namespace qmrx::sync {

class SqliteConnection;

class SqliteStatement {
 public:
  SqliteStatement(SqliteStatement&&) noexcept;
  SqliteStatement& operator=(SqliteStatement&&) = delete;
  SqliteStatement(const SqliteStatement&) = delete;
  ~SqliteStatement();

  // Parameters count from 1, as in "?1".
  Result<void> bind(int index, std::string_view text);
  Result<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Result<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
  Result<void> bind(int index, std::nullopt_t);
  template <class T>
  Result<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, std::nullopt);
    return bind(index, *value);
  }

  // Binds each value to ?1, ?2, ... in order.
  template <class... Values>
  Result<void> bind_all(const Values&... values) {
    int index = 0;
    Result<void> result;
    [[maybe_unused]] const auto bind_next = [&](const auto& value) {
      if (result) result = bind(++index, value);
    };
    (bind_next(values), ...);
    return result;
  }

  // Steps once: true when a row is ready, false when the statement is done.
  Result<bool> next();
  // Runs the statement to its end, ignoring any rows.
  Result<void> run();

  int column_count() const;
  std::string_view column_name(int index) const;
  // The position of the column of that name in the result, or none.
  std::optional<int> column_index(std::string_view name) const;

  // Strict reads: text must be stored as text and integers as integers; anything else,
  // NULL included, fails with a column-type error. The optional forms accept NULL.
  Result<std::string> text(int index) const;
  Result<std::optional<std::string>> optional_text(int index) const;
  Result<std::int64_t> integer(int index) const;
  Result<std::optional<std::int64_t>> optional_integer(int index) const;

  // The same reads by column name.
  Result<std::string> text(std::string_view name) const;
  Result<std::optional<std::string>> optional_text(std::string_view name) const;
  Result<std::int64_t> integer(std::string_view name) const;
  Result<std::optional<std::int64_t>> optional_integer(std::string_view name) const;

 private:
  friend class SqliteConnection;
  struct Slot;
  SqliteStatement(const SqliteConnection* connection, sqlite3_stmt* stmt, Slot* slot);

  Result<int> index_of(std::string_view name) const;
  Error type_error(int index, int stored_type) const;
  Result<void> check_bind(int result_code);

  const SqliteConnection* connection_;
  sqlite3_stmt* stmt_;
  // The cache slot the statement came from, or null for one prepared afresh.
  Slot* slot_;
};

}  // namespace qmrx::sync
