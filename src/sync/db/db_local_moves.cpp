// The move journal: moves and renames made in the program, replayed onto the entries by
// the next plan.

#include "notes/paths.h"
#include "sync/db/database.h"
#include "sync/db/db_retry.h"
#include "sync/db/db_rows.h"

namespace qmrx::sync {

namespace {

// Journals moves as pairs of paths and applies them later to the stored entries. record_local_move
// appends a row; take_local_moves replays the rows in seq order through set_entry_local_path and
// deletes them in the same transaction, while has_local_move_from and path_after_local_moves only
// read the journal. Order matters, since a later move may start from the place an earlier one led
// to. A row without notes_dir counts for every folder, and a call without one takes in every row.
constexpr std::string_view kRecordMove =
    "INSERT INTO local_moves(from_path, to_path, at, notes_dir) VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kJournal = "SELECT seq, from_path, to_path, notes_dir FROM local_moves ORDER BY seq";
// A path matches when it is the moved item or lies below it: for from_path 'a', 'a/n.md' matches
// because its first two characters are 'a/', while 'ab.md' gives 'ab' and does not. Comparing a
// cut-off prefix instead of using LIKE keeps % and _ in a name literal.
constexpr std::string_view kMoveFrom =
    "SELECT 1 FROM local_moves WHERE (notes_dir IS NULL OR ?2 IS NULL OR notes_dir = ?2)"
    " AND (from_path = ?1 OR substr(?1, 1, length(from_path) + 1) = from_path || '/') LIMIT 1";
constexpr std::string_view kRebaseMove = "UPDATE local_moves SET from_path = ?2, to_path = ?3 WHERE seq = ?1";
constexpr std::string_view kClearJournal = "DELETE FROM local_moves";
constexpr std::string_view kClearFolderJournal = "DELETE FROM local_moves WHERE notes_dir IS NULL OR notes_dir = ?1";

Result<LocalMove> read_move(const SqliteStatement& row) {
  LocalMove move;
  auto read = read_columns(row, {{"seq", &move.seq},
                                 {"from_path", &move.from_path},
                                 {"to_path", &move.to_path},
                                 {"notes_dir", &move.notes_dir}});
  if (!read) return std::unexpected(std::move(read.error()));
  return move;
}

}  // namespace

Result<void> SyncDatabase::record_local_move(std::string_view from_path, std::string_view to_path,
                                             std::optional<std::string_view> notes_dir) {
  return execute(connection_, kRecordMove, from_path, to_path, now(), notes_dir);
}

Result<std::int64_t> SyncDatabase::take_local_moves(std::optional<std::string_view> notes_dir) {
  return retry_when_busy(connection_, [this, notes_dir] { return replay_local_moves_once(notes_dir); });
}

Result<void> SyncDatabase::rebase_local_moves(std::string_view old_prefix, std::string_view new_prefix,
                                              std::optional<std::string_view> notes_dir) {
  // The journal is read inside the retried body, so each attempt starts from the rows as they are
  // then, not from a list an earlier attempt read.
  return retry_when_busy(connection_, [&]() -> Result<void> {
    auto transaction = this->transaction();
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    auto moves = query_all<LocalMove>(connection_, kJournal, read_move);
    if (!moves) return std::unexpected(std::move(moves.error()));
    for (const LocalMove& move : *moves) {
      if (notes_dir && move.notes_dir && *move.notes_dir != *notes_dir) continue;
      // Each end is rebased on its own, and an end outside old_prefix keeps its text: with 'a'
      // renamed to 'b', a move from 'a/n.md' to 'c/n.md' becomes 'b/n.md' to 'c/n.md'.
      auto from = notes::rebase_path(move.from_path, old_prefix, new_prefix);
      auto to = notes::rebase_path(move.to_path, old_prefix, new_prefix);
      if (!from && !to) continue;
      if (auto r = execute(connection_, kRebaseMove, move.seq, from.value_or(move.from_path),
                           to.value_or(move.to_path));
          !r) {
        return r;
      }
    }
    return transaction->commit();
  });
}

Result<bool> SyncDatabase::has_local_move_from(std::string_view path, std::optional<std::string_view> notes_dir) {
  auto found = query_one<bool>(
      connection_, kMoveFrom, [](const SqliteStatement&) -> Result<bool> { return true; }, path, notes_dir);
  if (!found) return std::unexpected(std::move(found.error()));
  return found->has_value();
}

Result<std::optional<std::string>> SyncDatabase::path_after_local_moves(std::string_view path,
                                                                      std::optional<std::string_view> notes_dir) {
  auto moves = query_all<LocalMove>(connection_, kJournal, read_move);
  if (!moves) return std::unexpected(std::move(moves.error()));
  // Stays empty until a move touches the path, so none means it was not moved. Moves chain: with
  // 'a' to 'b', then 'b' to 'c', 'a/n.md' becomes 'b/n.md' and then 'c/n.md'.
  std::optional<std::string> at;
  for (const LocalMove& move : *moves) {
    if (notes_dir && move.notes_dir && *move.notes_dir != *notes_dir) continue;
    // As the replay reads the journal.
    auto from = notes::clean_relative_path(move.from_path);
    auto to = notes::clean_relative_path(move.to_path);
    if (!from || !to) continue;
    if (auto rebased = notes::rebase_path(at.value_or(std::string(path)), *from, *to)) at = std::move(rebased);
  }
  return at;
}

// Reads, replays and deletes in one transaction: a move journalled by another connection
// meanwhile either waits for the commit and stays for the next replay, or committed
// after this snapshot, which makes the first write here fail as busy and the whole
// replay roll back.
Result<std::int64_t> SyncDatabase::replay_local_moves_once(std::optional<std::string_view> notes_dir) {
  auto transaction = this->transaction();
  if (!transaction) return std::unexpected(std::move(transaction.error()));
  auto moves = query_all<LocalMove>(connection_, kJournal, read_move);
  if (!moves) return std::unexpected(std::move(moves.error()));
  if (notes_dir) {
    std::erase_if(*moves, [&](const LocalMove& move) { return move.notes_dir && *move.notes_dir != *notes_dir; });
  }
  for (const LocalMove& move : *moves) {
    auto from = notes::clean_relative_path(move.from_path);
    auto to = notes::clean_relative_path(move.to_path);
    if (!from || !to) continue;
    if (auto moved = set_entry_local_path(*from, *to); !moved) return std::unexpected(std::move(moved.error()));
  }
  // The delete must cover just the rows kept by the filter above, those of this folder and those
  // with no folder; rows of other folders wait for their own replay. Moves skipped for an unusable
  // path are deleted too, and the count returned includes them.
  auto cleared = notes_dir ? execute(connection_, kClearFolderJournal, *notes_dir) : execute(connection_, kClearJournal);
  if (!cleared) return std::unexpected(std::move(cleared.error()));
  if (auto r = transaction->commit(); !r) return std::unexpected(std::move(r.error()));
  return static_cast<std::int64_t>(moves->size());
}

}  // namespace qmrx::sync
