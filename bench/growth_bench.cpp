// How the first download and an unchanged pass grow with the number of notes: 10,000 and
// 50,000 notes in folders of 100 (two simulated devices, the real worker and applier, the
// in-process fake Google server), against the growth of the warm local scan alone and of
// a bare stat walk of the same folder.
// Target: 50,000 notes within 5.5 times 10,000 for both.
//
//   bench_growth_bench [empty-work-folder [small-notes [large-notes [pass-runs]]]]

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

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
using Timer = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

constexpr int kNotesPerFolder = 100;
constexpr int kDefaultSmall = 10000;
constexpr int kDefaultLarge = 50000;
constexpr int kDefaultPassRuns = 7;

std::string note_text(int folder, int note) {
  std::string text = fmt::format("Note {} of folder {}\n", note, folder);
  while (text.size() < 1000) text += "a line of an ordinary note, written to fill it up a little\n";
  return text;
}

// Seconds of processor time used by the whole process (the fake server's threads too).
double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Figures {
  double download = 0;
  double download_cpu = 0;
  double unchanged_pass = 0;
  double unchanged_pass_cpu = 0;
  double scan = 0;
  double bare_walk = 0;
};

// Device A uploads the notes, device B downloads them (timed), then B's unchanged passes
// and its warm local scan alone (median of `runs` each).
std::optional<Figures> measure(const stdfs::path& root, int notes, int runs) {
  testing::FakeGoogle fake;
  fake.set_account("bench@example.com", "Bench");
  const auto device = [&](const std::string& name) { return bench::sim_device(fake, root, name); };
  auto a = device("A");
  for (int f = 0; f < notes / kNotesPerFolder; ++f) {
    const stdfs::path dir = a->setup().notes_dir / fmt::format("Folder {}", f);
    stdfs::create_directories(dir);
    for (int n = 0; n < kNotesPerFolder; ++n) {
      std::ofstream(dir / fmt::format("Note {}.txt", n), std::ios::binary) << note_text(f, n);
    }
  }
  sync::sync_pass(a->worker());
  if (!bench::synced(*a, "upload")) return std::nullopt;

  Figures figures;
  auto b = device("B");
  const auto start = Timer::now();
  const double start_cpu = process_cpu_seconds();
  sync::sync_pass(b->worker());
  figures.download = bench::seconds_since(start);
  figures.download_cpu = process_cpu_seconds() - start_cpu;
  if (!bench::synced(*b, "download")) return std::nullopt;

  // The first pass after the download may still store cache rows; the ones after it are
  // the steady state.
  b->worker().next_sync_at.reset();
  sync::sync_pass(b->worker());
  std::vector<double> cpu;
  figures.unchanged_pass = bench::median_of(runs, [&] {
    b->worker().next_sync_at.reset();
    const auto pass_start = Timer::now();
    const double pass_start_cpu = process_cpu_seconds();
    sync::sync_pass(b->worker());
    cpu.push_back(process_cpu_seconds() - pass_start_cpu);
    return bench::seconds_since(pass_start);
  });
  figures.unchanged_pass_cpu = bench::median(cpu);
  if (!bench::synced(*b, "unchanged pass")) return std::nullopt;

  auto& db = *b->worker().session->db;
  auto cache = db.local_cache();
  auto entries = db.all_entries();
  if (!cache || !entries) return std::nullopt;
  std::unordered_set<std::string> tracked;
  for (const auto& e : *entries) tracked.insert(e.local_path);
  // Turns alternate, so that load from elsewhere on the machine falls on both alike.
  std::vector<double> walks;
  figures.scan = bench::median_of(runs, [&] {
    const auto walk_start = Timer::now();
    bench::bare_walk(b->setup().notes_dir);
    walks.push_back(bench::seconds_since(walk_start));
    const auto scan_start = Timer::now();
    auto scan = sync::local_scan(b->setup().notes_dir, *cache, testing::sim::kSimMaxFileBytes, tracked);
    return scan ? bench::seconds_since(scan_start) : 1e9;
  });
  figures.bare_walk = bench::median(walks);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QMRX_LOG", "warn", 0);
  log::init_from_env();
  auto folder = bench::BenchFolder::from_args(argc, argv, "qmrx-growth-bench");
  if (!folder) {
    fmt::print("cannot create a working folder\n");
    return 1;
  }
  const auto rounded = [](int notes) { return std::max(kNotesPerFolder, notes / kNotesPerFolder * kNotesPerFolder); };
  const int small_notes = rounded(bench::count_arg(argc, argv, 2, kDefaultSmall));
  const int large_notes = rounded(bench::count_arg(argc, argv, 3, kDefaultLarge));
  const int runs = bench::count_arg(argc, argv, 4, kDefaultPassRuns);

  const auto small = measure(folder->root() / "small", small_notes, runs);
  if (!small) return 1;
  const auto large = measure(folder->root() / "large", large_notes, runs);
  if (!large) return 1;
  const double notes_ratio = double(large_notes) / small_notes;
  const double target = 5.5 * notes_ratio / 5.0;
  fmt::print("growth from {} to {} notes ({:.1f}x the notes, {} per folder); first download once each, "
             "unchanged pass and scan median of {} runs:\n",
             small_notes, large_notes, notes_ratio, kNotesPerFolder, runs);
  const auto row = [&](std::string_view what, double small_figure, double large_figure, std::string_view goal) {
    fmt::print("  {:<22} {:9.4f} s -> {:9.4f} s: {:.2f}x{}\n", what, small_figure, large_figure,
               large_figure / small_figure, goal);
  };
  const std::string goal = fmt::format(" (target at most {:.2f}x)", target);
  row("first download", small->download, large->download, goal);
  row("  processor time", small->download_cpu, large->download_cpu, "");
  row("unchanged pass", small->unchanged_pass, large->unchanged_pass, goal);
  row("  processor time", small->unchanged_pass_cpu, large->unchanged_pass_cpu, "");
  row("warm local scan", small->scan, large->scan, " (reference)");
  row("bare stat walk", small->bare_walk, large->bare_walk, " (reference: the file system's own growth)");
  return 0;
}
