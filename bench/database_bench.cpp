// Times the sync database on a large tree: 50,000 entries upserted in one transaction,
// then each looked up by uid and by path (letter case changed), alone and inside one
// transaction. Each run starts from a new database; every step is the median of its runs,
// processor time beside wall time. No reference: nothing else does this work.
// Target: each step well under a second.
//
//   bench_database_bench [runs]

#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "notes/paths.h"
#include "sync/db/database.h"

namespace {

namespace bench = qmrx::bench;

constexpr int kEntries = 50000;
constexpr double kTarget = 1.0;

// The timings of each step, in the order the steps first ran, and the steps the target
// holds for.
struct Steps {
  std::vector<std::string> order;
  std::map<std::string, bench::Series> series;
  std::map<std::string, bool> held_to_target;

  void add(const std::string& step, bench::Timing timing, bool targeted = true) {
    if (!series.contains(step)) order.push_back(step);
    series[step].add(timing);
    held_to_target[step] = targeted;
  }
};

std::vector<qmrx::sync::Entry> make_entries() {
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
  return entries;
}

// One run on a new database in `file`; the error's text when a step failed.
std::optional<std::string> run(const std::filesystem::path& file, const std::vector<qmrx::sync::Entry>& entries,
                               const std::vector<std::string>& upper, Steps& steps) {
  auto db = qmrx::sync::SyncDatabase::open(file);
  if (!db) return db.error().to_string();
  std::optional<std::string> failure;
  const auto check = [&](const auto& result) {
    if (!result && !failure) failure = result.error().to_string();
    return bool(result);
  };

  steps.add(fmt::format("upsert {} entries in one transaction", kEntries), bench::time_run([&] {
              auto transaction = db->transaction();
              if (!check(transaction)) return;
              for (const auto& entry : entries) {
                if (!check(db->upsert_entry(entry))) return;
              }
              check(transaction->commit());
            }));
  if (failure) return failure;

  steps.add("first look-up by path (reads the whole table into the path index)",
            bench::time_run([&] { check(db->entry_by_local_path(upper.front())); }));

  // Alone, every look-up is a read transaction of its own (file locks included); the
  // sync pass runs its look-ups inside its transactions, so only those are held to the target.
  for (bool inside : {false, true}) {
    std::optional<qmrx::sync::SqliteTransaction> transaction;
    if (inside) {
      auto begun = db->transaction();
      if (!check(begun)) return failure;
      transaction.emplace(std::move(*begun));
    }
    const char* how = inside ? "inside one transaction" : "each alone";
    steps.add(fmt::format("look up {} entries by uid, {}", kEntries, how), bench::time_run([&] {
                for (const auto& entry : entries) {
                  auto found = db->entry_by_uid(entry.uid);
                  if (!check(found)) return;
                  if (!*found && !failure) failure = "a look-up by uid found nothing";
                }
              }),
              inside);
    steps.add(fmt::format("look up {} entries by path, letter case ignored, {}", kEntries, how), bench::time_run([&] {
                for (const auto& path : upper) {
                  auto found = db->entry_by_local_path(path);
                  if (!check(found)) return;
                  if (!*found && !failure) failure = "a look-up by path found nothing";
                }
              }),
              inside);
  }
  return failure;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = bench::pairs_arg(argc, argv, 1);
  const auto folder = bench::make_temp_folder("qmrx-bench");
  if (!folder) return 1;
  bench::print_heading(fmt::format("sync database with {} entries, each step the median of {} runs on a new database",
                                   kEntries, runs),
                       {{"the upsert and each look-up the pass makes (inside a transaction)", kTarget, " s"}});
  const std::vector<qmrx::sync::Entry> entries = make_entries();
  std::vector<std::string> upper;
  upper.reserve(entries.size());
  for (const auto& entry : entries) upper.push_back(fmt::format("FOLDER{}", entry.local_path.substr(6)));

  Steps steps;
  int status = 0;
  for (int i = 0; i < runs && status == 0; ++i) {
    const std::filesystem::path file = *folder / fmt::format("sync-{}.db", i);
    if (const auto failure = run(file, entries, upper, steps)) {
      fmt::print(stderr, "failed: {}\n", *failure);
      status = 1;
    }
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(file.string() + suffix, ignored);
  }
  for (const std::string& step : steps.order) {
    const bench::Series& series = steps.series.at(step);
    fmt::print("{}:\n", step);
    if (steps.held_to_target.at(step)) {
      bench::print_alone("time", series, kTarget);
    } else {
      bench::print_alone("time (no target: the pass looks up inside its transactions)", series);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(*folder, ec);
  bench::print_closing_load();
  return status;
}
