#pragma once
// The uids of the entries keyed by their lower-cased local path, so a case-blind path
// look-up does not read the whole table each time. The index remembers what the table looked like
// when it was built: the file's data version (moves when another connection commits),
// this connection's change count and its rollback count. Any difference rebuilds it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qmrx::sync {

class EntryPathIndex {
 public:
  struct Stamp {
    std::int64_t data_version = -1;
    std::int64_t total_changes = -1;
    std::uint64_t rollbacks = 0;
    bool operator==(const Stamp&) const = default;
  };

  bool is_current(const Stamp& stamp) const { return built_ && stamp == stamp_; }
  // (uid, local path) of every usable entry in table order: the first of several
  // case-twins wins.
  void rebuild(const Stamp& stamp, const std::vector<std::pair<std::string, std::string>>& paths);
  // The uid of the entry at `path`, letter case ignored.
  std::optional<std::string> find(std::string_view path) const;

 private:
  bool built_ = false;
  Stamp stamp_;
  std::unordered_map<std::string, std::string> uid_by_lower_path_;
};

}  // namespace qmrx::sync
