// Times the sync database on a large tree: 50,000 entries upserted in one transaction,
// then each looked up by uid and by path (letter case changed).

#include <fmt/format.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "notes/paths.h"
#include "bench_support.h"
#include "sync/db/database.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int report_failure(const qmrx::Error& error) {
  fmt::print(stderr, "failed: {}\n", error.to_string());
  return 1;
}

}  // namespace

int main() {
  constexpr int kEntries = 50000;
  const auto folder = qmrx::bench::make_temp_folder("qmrx-bench");
  if (!folder) return 1;
  const std::filesystem::path root = *folder;

  int status = 0;
  {
    auto db = qmrx::sync::SyncDatabase::open(root / "sync.db");
    if (!db) return report_failure(db.error());

    std::vector<qmrx::sync::Entry> entries(kEntries);
    for (int i = 0; i < kEntries; ++i) {
      auto& entry = entries[i];
      entry.uid = fmt::format("uid-{:06}", i);
      entry.local_path = fmt::format("Folder {}/Sub Ä{}/Note {}.txt", i % 50, i % 7, i);
      entry.remote_id = fmt::format("remote-{}", i);
      entry.base_parent_id = "parent";
      entry.base_name = fmt::format("Note {}.txt", i);
      entry.base_sha256 = std::string(64, 'a');
      entry.base_md5 = std::string(32, 'b');
      entry.base_size = i;
      entry.last_synced_at = "2026-03-01T08:05:09Z";
    }

    auto start = Clock::now();
    {
      auto transaction = db->transaction();
      if (!transaction) return report_failure(transaction.error());
      for (const auto& entry : entries) {
        if (auto r = db->upsert_entry(entry); !r) return report_failure(r.error());
      }
      if (auto r = transaction->commit(); !r) return report_failure(r.error());
    }
    fmt::print("upsert {} entries in one transaction: {:.3f} s\n", kEntries, seconds_since(start));

    std::vector<std::string> upper;
    upper.reserve(entries.size());
    for (const auto& entry : entries) upper.push_back(fmt::format("FOLDER{}", entry.local_path.substr(6)));

    start = Clock::now();
    if (auto first = db->entry_by_local_path(upper.front()); !first) return report_failure(first.error());
    fmt::print("first look-up by path (reads the whole table into the path index): {:.3f} s\n", seconds_since(start));

    // Alone, every look-up is a read transaction of its own (file locks included); the
    // sync pass runs its look-ups inside its transactions.
    for (bool inside : {false, true}) {
      std::optional<qmrx::sync::SqliteTransaction> transaction;
      if (inside) {
        auto begun = db->transaction();
        if (!begun) return report_failure(begun.error());
        transaction.emplace(std::move(*begun));
      }
      const char* how = inside ? "inside one transaction" : "each alone";
      start = Clock::now();
      for (const auto& entry : entries) {
        auto found = db->entry_by_uid(entry.uid);
        if (!found) return report_failure(found.error());
        if (!*found) status = 1;
      }
      fmt::print("look up {} entries by uid, {}: {:.3f} s\n", kEntries, how, seconds_since(start));

      start = Clock::now();
      for (const auto& path : upper) {
        auto found = db->entry_by_local_path(path);
        if (!found) return report_failure(found.error());
        if (!*found) status = 1;
      }
      fmt::print("look up {} entries by path, letter case ignored, {}: {:.3f} s\n", kEntries, how,
                 seconds_since(start));
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  if (status != 0) fmt::print(stderr, "some look-ups found nothing\n");
  return status;
}
