// How the first download and an unchanged pass grow with the number of notes: 10,000 and
// 50,000 notes in folders of 100 (simulated devices with the real worker and applier, the
// in-process fake Google server), against the growth of the warm local scan alone and of
// a bare stat walk of the same folder; and the download's against that of writing the
// same notes durably with plain file calls. Each download by a new device, both sizes in turn.
// Target: 50,000 notes within 5.5 times 10,000 for both.
//
//   bench_growth_bench [empty-work-folder [small-notes [large-notes [pass-runs [downloads]]]]]

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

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
constexpr int kDefaultDownloads = 5;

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
  double bare_write = 0;
};

// One size: its fake server, the device that uploads the notes and the devices that
// download them, kept until both sizes are measured.
struct World {
  stdfs::path root;
  int notes = 0;
  testing::FakeGoogle fake;
  std::unique_ptr<testing::sim::SimDevice> uploader;
  std::vector<std::unique_ptr<testing::sim::SimDevice>> downloaders;
  sync::LocalCache cache;
  std::unordered_set<std::string> tracked;
  std::vector<double> downloads, download_cpu, passes, pass_cpu, scans, walks, bare_writes;
};

Figures figures_of(const World& world) {
  return {bench::median(world.downloads), bench::median(world.download_cpu), bench::median(world.passes),
          bench::median(world.pass_cpu), bench::median(world.scans), bench::median(world.walks),
          bench::median(world.bare_writes)};
}

// Runs `f` and records its wall and processor seconds.
template <class F>
void time_into(std::vector<double>& wall, std::vector<double>& cpu, F f) {
  const auto start = Timer::now();
  const double start_cpu = process_cpu_seconds();
  f();
  wall.push_back(bench::seconds_since(start));
  cpu.push_back(process_cpu_seconds() - start_cpu);
}

std::unique_ptr<testing::sim::SimDevice> device(World& world, const std::string& name) {
  return bench::sim_device(world.fake, world.root, name);
}

// Device A uploads the notes.
std::unique_ptr<World> upload(const stdfs::path& root, int notes) {
  auto world = std::make_unique<World>();
  world->root = root;
  world->notes = notes;
  world->fake.set_account("bench@example.com", "Bench");
  world->uploader = device(*world, "A");
  for (int f = 0; f < notes / kNotesPerFolder; ++f) {
    const stdfs::path dir = world->uploader->setup().notes_dir / fmt::format("Folder {}", f);
    stdfs::create_directories(dir);
    for (int n = 0; n < kNotesPerFolder; ++n) {
      std::ofstream(dir / fmt::format("Note {}.txt", n), std::ios::binary) << note_text(f, n);
    }
  }
  sync::sync_pass(world->uploader->worker());
  if (!bench::synced(*world->uploader, "upload")) return nullptr;
  return world;
}

// A new device downloads the notes (timed) and settles with one more pass: the first
// pass after the download may still store cache rows. The last device to download is the
// one whose unchanged passes are measured.
bool download(World& world) {
  world.downloaders.push_back(device(world, fmt::format("B{}", world.downloaders.size() + 1)));
  auto& b = *world.downloaders.back();
  // What the uploads and the downloads before it left to write back is not its cost.
  ::sync();
  time_into(world.downloads, world.download_cpu, [&] { sync::sync_pass(b.worker()); });
  if (!bench::synced(b, "download")) return false;
  b.worker().next_sync_at.reset();
  sync::sync_pass(b.worker());

  auto& db = *b.worker().session->db;
  auto cache = db.local_cache();
  auto entries = db.all_entries();
  if (!cache || !entries) return false;
  world.cache = std::move(*cache);
  world.tracked.clear();
  for (const auto& e : *entries) world.tracked.insert(e.local_path);
  return true;
}

// The file system's own part of a download, into a new folder: each note written under
// a temporary name at the top, flushed, renamed into its folder of 100, and both folders
// flushed, as the applier writes a note.
bool bare_durable_write(World& world) {
  const stdfs::path top = world.root / fmt::format("bare-write-{}", world.bare_writes.size() + 1);
  const auto start = Timer::now();
  stdfs::create_directories(top);
  const int top_fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool written = top_fd >= 0;
  for (int f = 0; written && f < world.notes / kNotesPerFolder; ++f) {
    const stdfs::path dir = top / fmt::format("Folder {}", f);
    stdfs::create_directory(dir);
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int n = 0; written && n < kNotesPerFolder; ++n) {
      const std::string text = note_text(f, n);
      const stdfs::path temp = top / fmt::format(".write-{}-{}", f, n);
      const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
      if (fd >= 0) ::close(fd);
      written = written && ::rename(temp.c_str(), (dir / fmt::format("Note {}.txt", n)).c_str()) == 0 &&
                ::fsync(dir_fd) == 0 && ::fsync(top_fd) == 0;
    }
    if (dir_fd >= 0) ::close(dir_fd);
  }
  if (top_fd >= 0) ::close(top_fd);
  world.bare_writes.push_back(bench::seconds_since(start));
  if (!written) fmt::print("the bare write into {} failed\n", top.string());
  return written;
}

// One unchanged pass of B, then a bare walk and the warm local scan alone.
bool take_turn(World& world) {
  auto& b = *world.downloaders.back();
  b.worker().next_sync_at.reset();
  time_into(world.passes, world.pass_cpu, [&] { sync::sync_pass(b.worker()); });
  if (!bench::synced(b, "unchanged pass")) return false;
  const auto walk_start = Timer::now();
  bench::bare_walk(b.setup().notes_dir);
  world.walks.push_back(bench::seconds_since(walk_start));
  const auto scan_start = Timer::now();
  auto scan = sync::local_scan(b.setup().notes_dir, world.cache, testing::sim::kSimMaxFileBytes, world.tracked);
  world.scans.push_back(scan ? bench::seconds_since(scan_start) : 1e9);
  return true;
}

// Both sizes in turn, so that what else the machine does over the minutes of a run falls
// on both alike: the downloads, then the unchanged passes.
bool measure_in_turn(World& small, World& large, int downloads, int runs) {
  for (int i = 0; i < downloads; ++i) {
    if (!download(small) || !download(large)) return false;
    ::sync();
    if (!bare_durable_write(small) || !bare_durable_write(large)) return false;
  }
  for (int i = 0; i < runs; ++i) {
    if (!take_turn(small) || !take_turn(large)) return false;
  }
  return true;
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
  const int downloads = bench::count_arg(argc, argv, 5, kDefaultDownloads);

  const auto small_world = upload(folder->root() / "small", small_notes);
  if (!small_world) return 1;
  const auto large_world = upload(folder->root() / "large", large_notes);
  if (!large_world || !measure_in_turn(*small_world, *large_world, downloads, runs)) return 1;
  const Figures small = figures_of(*small_world);
  const Figures large = figures_of(*large_world);
  const double notes_ratio = double(large_notes) / small_notes;
  const double target = 5.5 * notes_ratio / 5.0;
  fmt::print("growth from {} to {} notes ({:.1f}x the notes, {} per folder); first download median of {}, "
             "unchanged pass and scan median of {} runs, the two sizes in turn:\n",
             small_notes, large_notes, notes_ratio, kNotesPerFolder, downloads, runs);
  const auto row = [&](std::string_view what, double small_figure, double large_figure, std::string_view goal) {
    fmt::print("  {:<22} {:9.4f} s -> {:9.4f} s: {:.2f}x{}\n", what, small_figure, large_figure,
               large_figure / small_figure, goal);
  };
  const std::string goal = fmt::format(" (target at most {:.2f}x)", target);
  row("first download", small.download, large.download, goal);
  row("  processor time", small.download_cpu, large.download_cpu, "");
  fmt::print("    each download        {:.2f} s -> {:.2f} s\n", fmt::join(small_world->downloads, ", "),
             fmt::join(large_world->downloads, ", "));
  row("bare durable write", small.bare_write, large.bare_write,
      " (reference: the file system's own growth for the same writes)");
  row("unchanged pass", small.unchanged_pass, large.unchanged_pass, goal);
  row("  processor time", small.unchanged_pass_cpu, large.unchanged_pass_cpu, "");
  row("warm local scan", small.scan, large.scan, " (reference)");
  row("bare stat walk", small.bare_walk, large.bare_walk, " (reference: the file system's own growth)");
  return 0;
}
