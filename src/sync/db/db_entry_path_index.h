#pragma once
// The rowids of the entries keyed by their lower-cased local path, so a case-blind path
// look-up does not read the whole table each time. Built from the whole table, it then
// follows this connection's own writes: the database notes each entries row it writes,
// and the next look-up reads just those rows again and patches them in. The whole table
// is read again when the file's data version moved (another connection committed), when
// this connection rolled back (rows already patched in may have reverted), when told to
// (a delete SQLite runs as a truncation reports no rows), or when so many rows changed
// that reading them one by one would cost more.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qmrx::sync {

class EntryPathIndex {
 public:
  struct Stamp {
    std::int64_t data_version = -1;
    std::uint64_t rollbacks = 0;
    bool operator==(const Stamp&) const = default;
  };
  // One usable entry: its place in table order and its local path.
  struct Row {
    std::int64_t rowid = 0;
    std::string path;
  };

  // True when the table must be read whole before the next look-up.
  bool needs_rebuild(const Stamp& stamp) const { return !built_ || stamp != stamp_; }
  // Every usable entry in table order.
  void rebuild(const Stamp& stamp, const std::vector<Row>& rows);
  void invalidate();

  // A row this connection inserted, updated or deleted.
  void note_changed(std::int64_t rowid);
  const std::unordered_set<std::int64_t>& changed_rows() const { return changed_; }
  // `row` is the changed row read again: none when it is gone or its path is refused.
  void patch(std::int64_t rowid, const std::optional<Row>& row);
  void forget_changes() { changed_.clear(); }

  // The rowid of the entry at `path`, letter case ignored; of several case-twins, the first
  // in table order.
  std::optional<std::int64_t> find(std::string_view path) const;

 private:
  void add(std::int64_t rowid, std::string lower_path);
  void remove(std::int64_t rowid);

  bool built_ = false;
  Stamp stamp_;
  // Each row's lower-cased path.
  std::unordered_map<std::int64_t, std::string> rows_;
  // Ascending rowids: case-twins share a key and the first wins. Each key views the path
  // of one of its rows in `rows_`, so a path is held once.
  std::unordered_map<std::string_view, std::vector<std::int64_t>> rowids_by_lower_path_;
  std::unordered_set<std::int64_t> changed_;
};

}  // namespace qmrx::sync
