#pragma once
// One SQLite connection behind RAII, with a cache of prepared statements keyed by their
// SQL text: each text is prepared once per connection and reused. Used by one thread at
// a time (opened without SQLite's own mutex).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "util/error.h"

struct sqlite3;

namespace qmrx::sync {

class SqliteStatement;

class SqliteConnection {
 public:
  // Opens or creates the file read-write, never as a URI file name.
  static Result<SqliteConnection> open(const std::filesystem::path& path);

  SqliteConnection(SqliteConnection&&) noexcept;
  SqliteConnection& operator=(SqliteConnection&&) noexcept;
  ~SqliteConnection();

  // A statement of the one SQL text; the prepared form is kept for the next call with
  // the same text. While one statement of a text is in use, another of the same text
  // is prepared afresh. Statements must not outlive their connection.
  Result<SqliteStatement> prepare(std::string_view sql);

  // Runs a batch of statements that bind nothing (schema scripts, fixed deletes).
  Result<void> execute_batch(std::string_view sql);

  Result<void> set_busy_timeout(int milliseconds);

  // True while a transaction is open on this connection.
  bool in_transaction() const;

  // Rows changed by this connection since it was opened.
  std::int64_t total_changes() const;
  // Counts the rollbacks on this connection, whoever started them.
  std::uint64_t rollback_count() const;

  // Called with the table and rowid of each row this connection inserts, updates or
  // deletes, as it happens (even when the change is later rolled back). SQLite reports no
  // rows for an unconditional DELETE it runs as a truncation, for rows REPLACE drops, or
  // for tables without rowids. A connection has one such hook: a new one replaces it.
  using RowWriteHook = std::function<void(std::string_view table, std::int64_t rowid)>;
  void set_row_write_hook(RowWriteHook hook);

  // The extended SQLite result code of the last failure built by `error`
  // (SQLITE_BUSY_SNAPSHOT, ...); 0 for failures that did not come from SQLite.
  int last_failure_code() const;
  // Forgets the remembered code, before a new attempt.
  void clear_failure_code() const;

  // An error carrying SQLite's text for the result code; remembers the code.
  Error error(int result_code) const;
  // An error of our own about a row's content; clears the remembered code.
  Error usage_error(std::string message) const;

  sqlite3* handle() const;

 private:
  struct Impl;
  explicit SqliteConnection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;

  friend class SqliteStatement;
};

// True for the result codes after which a whole transaction may simply be tried again:
// another connection held the lock past the busy time-out, or committed after this
// transaction's snapshot was taken.
bool is_busy_code(int extended_code);

}  // namespace qmrx::sync
