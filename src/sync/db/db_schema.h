#pragma once
// The schema of the sync database as an ordered list of migrations: entry n turns
// version n - 1 into version n.

#include <cstdint>
#include <span>
#include <string_view>

namespace qmrx::sync {

struct Migration {
  std::int64_t version;
  // One batch of statements.
  std::string_view script;
  // The fixed statement that records `version` in `user_version`.
  std::string_view set_version;
};

std::span<const Migration> schema_migrations();

}  // namespace qmrx::sync
