#include "sync/pass/plan_memo.h"

#include "sync/db/sqlite_statement.h"

namespace qmrx::sync {
namespace {

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

}  // namespace

ScanDigest scan_digest(const LocalScan& scan) {
  ScanDigest digest;
  const auto add = [&](std::string_view text, std::uint64_t flags) {
    const std::uint64_t h = std::hash<std::string_view>{}(text);
    digest.sum_a += mix(h ^ flags);
    digest.sum_b += mix(h + 0x9e3779b97f4a7c15ULL * (flags + 1));
    ++digest.count;
  };
  std::string text;
  for (const auto& [key, e] : scan.entries) {
    text.clear();
    text.append(e.path).append(1, '\0').append(e.sha256).append(1, '\0').append(e.md5);
    const std::uint64_t flags = (e.is_dir ? 1u : 0u) | (e.too_large ? 2u : 0u) | (e.unreadable ? 4u : 0u);
    add(text, flags | (e.size << 3));
  }
  for (const auto& path : scan.case_collisions) add(path, 8);
  for (const auto& path : scan.unlisted_folders) add(path, 16);
  return digest;
}

std::optional<DatabaseMark> database_mark(SyncDatabase& db) {
  auto statement = db.connection().prepare("PRAGMA data_version");
  if (!statement) return std::nullopt;
  auto row = statement->next();
  if (!row || !*row) return std::nullopt;
  auto version = statement->integer(0);
  if (!version) return std::nullopt;
  return DatabaseMark{*version, db.connection().total_changes()};
}

}  // namespace qmrx::sync
