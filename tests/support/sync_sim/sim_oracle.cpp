#include "support/sync_sim/sim_oracle.h"

#include <fmt/format.h>

namespace qmrx::testing::sim {

bool is_conflict_copy_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return path.find("_conflict_", slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
}

void ContentOracle::written(const std::string& content) {
  live_.insert(content);
  gone_.erase(content);
}

void ContentOracle::replaced(const std::string& content) {
  if (live_.erase(content) > 0) gone_.insert(content);
}

void ContentOracle::left_open(const std::string& content) {
  live_.erase(content);
  gone_.erase(content);
}

void ContentOracle::restored(const std::string& content) {
  if (gone_.erase(content) > 0) live_.insert(content);
}

void ContentOracle::moved_unseen(const std::string& content) { copied_.insert(content); }

void ContentOracle::observe(const std::vector<const Tree*>& trees) {
  for (const Tree* tree : trees) {
    std::set<std::string> seen;
    for (const auto& [path, content] : *tree) {
      if (!content) continue;
      if (!seen.insert(*content).second || is_conflict_copy_name(path)) copied_.insert(*content);
    }
  }
}

namespace {

std::map<std::string, std::string> where_each(const std::vector<const Tree*>& trees) {
  std::map<std::string, std::string> where;  // content -> a path holding it
  for (const Tree* tree : trees) {
    for (const auto& [path, content] : *tree) {
      if (content) where.emplace(*content, path);
    }
  }
  return where;
}

}  // namespace

std::vector<std::string> ContentOracle::check(const std::vector<const Tree*>& live,
                                              const std::vector<const Tree*>& synced,
                                              const std::multiset<std::string>& trashes) const {
  const auto in_live = where_each(live);
  const auto where = where_each(synced);
  std::vector<std::string> faults;
  for (const auto& content : live_) {
    if (in_live.contains(content)) continue;
    faults.push_back(fmt::format("{}: {:?}", trashes.contains(content) ? "content only in a trash" : "content lost",
                                 content.substr(0, 80)));
  }
  for (const auto& content : gone_) {
    const auto it = where.find(content);
    if (it == where.end() || copied_.contains(content)) continue;
    faults.push_back(fmt::format("replaced or deleted content is back at {}: {:?}", it->second, content.substr(0, 80)));
  }
  return faults;
}

}  // namespace qmrx::testing::sim
