// Two simulated devices (the sync simulation's machinery: real notes folders, sync
// databases, workers, the real applier) against the in-process fake Google server.
//  1. First sync of 10,000 notes (or `notes`, in folders of 100): device A uploads them,
//     device B downloads them, each pair on a new fake server; Drive requests per note, and
//     the time beside copying the same files locally (the reference), in turn.
//  2. A steady-state pass of device A over the unchanged notes against the warm local
//     scan alone (the reference), in turn.
// Processor time beside wall time; no targets: the figures are shown beside their references.
//
//   bench_sync_sim_bench [work-folder [notes [pairs]]]

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unordered_set>

#include "bench_support.h"
#include "sim_bench_support.h"
#include "support/fake_google.h"
#include "support/sync_sim/sim_device.h"
#include "sync/db/database.h"
#include "sync/plan/local_scan.h"
#include "sync/worker/worker_pass.h"
#include "util/log.h"

namespace {

using namespace qmrx;
namespace stdfs = std::filesystem;

constexpr int kNotesPerFolder = 100;
constexpr int kDefaultNotes = 10000;

bool passed(testing::sim::SimDevice& device, std::string_view what) {
  const auto status = device.worker().status.status->clone();
  if (status.state == sync::SyncState::Synced || status.state == sync::SyncState::Conflict) return true;
  fmt::print("{} failed: {}\n", what, status.last_error.value_or("state " + std::to_string(int(status.state))));
  return false;
}

std::size_t count_files(const stdfs::path& folder) {
  std::size_t n = 0;
  for (const auto& entry : stdfs::recursive_directory_iterator(folder)) n += entry.is_regular_file() ? 1 : 0;
  return n;
}

// One first sync: a new fake server, device A that uploads and device B that downloads.
struct FirstSync {
  stdfs::path root;
  testing::FakeGoogle fake;
  std::unique_ptr<testing::sim::SimDevice> a, b;
  std::size_t upload_requests = 0, download_requests = 0;
};

// Device A uploads the notes of `source`, then device B downloads them, each timed.
std::unique_ptr<FirstSync> first_sync(const stdfs::path& root, const stdfs::path& source, std::size_t notes,
                                      bench::Series& upload, bench::Series& download) {
  auto run = std::make_unique<FirstSync>();
  run->root = root;
  run->fake.set_account("bench@example.com", "Bench");
  run->a = bench::sim_device(run->fake, root, "A");
  run->b = bench::sim_device(run->fake, root, "B");
  stdfs::copy(source, run->a->setup().notes_dir, stdfs::copy_options::recursive | stdfs::copy_options::overwrite_existing);
  ::sync();

  run->fake.clear_requests();
  upload.add(bench::time_run([&] { sync::sync_pass(run->a->worker()); }));
  run->upload_requests = run->fake.requests().size();
  if (!passed(*run->a, "upload pass")) return nullptr;

  run->fake.clear_requests();
  download.add(bench::time_run([&] { sync::sync_pass(run->b->worker()); }));
  run->download_requests = run->fake.requests().size();
  if (!passed(*run->b, "download pass")) return nullptr;
  if (const std::size_t held = count_files(run->b->setup().notes_dir); held != notes) {
    fmt::print("device B holds {} notes, not {}\n", held, notes);
    return nullptr;
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QMRX_LOG", "warn", 0);
  log::init_from_env();
  auto folder = bench::BenchFolder::from_args(argc, argv, "qmrx-sim-bench");
  if (!folder) {
    fmt::print("cannot create a working folder\n");
    return 1;
  }
  const int folder_count = std::max(1, bench::count_arg(argc, argv, 2, kDefaultNotes) / kNotesPerFolder);
  const int note_count = folder_count * kNotesPerFolder;
  const int pairs = bench::pairs_arg(argc, argv, 3);
  bench::print_heading(fmt::format("first sync of {} notes (~1 KB) in {} folders between two devices, each beside a "
                                   "local copy of the same files (the reference), {} pairs; then the steady-state "
                                   "pass beside the warm local scan, {} pairs",
                                   note_count, folder_count, pairs, pairs),
                       {});

  const stdfs::path source = folder->root() / "source";
  for (int f = 0; f < folder_count; ++f) {
    stdfs::create_directories(source / fmt::format("Folder {}", f));
    for (int n = 0; n < kNotesPerFolder; ++n) {
      std::ofstream(source / fmt::format("Folder {}", f) / fmt::format("Note {}.txt", n), std::ios::binary)
          << bench::note_text(f, n);
    }
  }

  // 1. The first syncs, in turn with the local copy; each pair's folders go when it is done,
  // but the last pair's devices stay for the steady state.
  bench::Series upload, download, copy;
  std::unique_ptr<FirstSync> last;
  for (int i = 0; i < pairs; ++i) {
    const stdfs::path copied = folder->root() / fmt::format("copy-{}", i);
    const auto local_copy = [&] {
      ::sync();
      copy.add(bench::time_run([&] { stdfs::copy(source, copied, stdfs::copy_options::recursive); }));
    };
    if (last) {
      const stdfs::path old = last->root;
      last.reset();
      stdfs::remove_all(old);
    }
    if (i % 2 == 0) local_copy();
    last = first_sync(folder->root() / fmt::format("sync-{}", i), source, static_cast<std::size_t>(note_count), upload,
                      download);
    if (!last) return 1;
    if (i % 2 == 1) local_copy();
    stdfs::remove_all(copied);
  }
  fmt::print("first sync:\n");
  bench::print_pairs("upload", "local copy", {upload, copy});
  bench::print_pairs("download", "local copy", {download, copy});
  fmt::print("  Drive requests: upload {} ({:.3f} per note), download {} ({:.3f} per note)\n", last->upload_requests,
             double(last->upload_requests) / note_count, last->download_requests,
             double(last->download_requests) / note_count);

  // 2. Steady state: nothing changed anywhere. The first of these passes hashes the notes the
  // upload's scan found freshly written; the rest find every digest in the cache.
  auto& a = *last->a;
  sync::sync_pass(a.worker());
  std::size_t pass_requests = 0;
  bool failed = false;
  const auto pass = [&] {
    a.worker().next_sync_at.reset();
    last->fake.clear_requests();
    const bench::Timing took = bench::time_run([&] { sync::sync_pass(a.worker()); });
    pass_requests = std::max(pass_requests, last->fake.requests().size());
    failed = failed || !passed(a, "steady pass");
    return took;
  };
  const auto scan = [&] {
    auto& db = *a.worker().session->db;
    auto cache = db.local_cache();
    auto entries = db.all_entries();
    std::unordered_set<std::string> tracked;
    if (entries) {
      for (const auto& e : *entries) tracked.insert(e.local_path);
    }
    return bench::time_run([&] {
      failed = failed || !cache ||
               !sync::local_scan(a.setup().notes_dir, *cache, testing::sim::kSimMaxFileBytes, tracked).has_value();
    });
  };
  const bench::Pairs steady = bench::alternate(pairs, pass, scan);
  if (failed) return 1;
  fmt::print("steady-state pass over {} unchanged notes, at most {} Drive requests:\n", note_count, pass_requests);
  bench::print_pairs("steady-state pass", "warm local scan", steady);
  bench::print_closing_load();
  return 0;
}
