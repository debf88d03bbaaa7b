// What a pass costs after one edited note, at 10,000 and 50,000 notes in folders of 100
// (a simulated device with the real worker and applier, the in-process fake Google
// server): each turn edits one note, then times the pass that uploads it, the unchanged
// pass right after it and a later unchanged pass, which is the reference. The two sizes
// take turns. Processor time is the sync worker's (the thread that runs the pass) and the
// whole process's (the fake server's threads too), beside wall time.
// Targets: the pass with the edit and the first unchanged pass after it each at most 3
// times the processor time of a later unchanged pass, at both sizes; peak memory no
// higher than the build before.
//
//   bench_edit_pass_bench [empty-work-folder [small-notes [large-notes [turns]]]]

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "sim_bench_support.h"
#include "support/fake_google.h"
#include "support/sync_sim/sim_device.h"
#include "sync/worker/worker_pass.h"
#include "util/allocator.h"
#include "util/log.h"

namespace {

using namespace qmrx;
using Timer = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

constexpr int kNotesPerFolder = 100;
constexpr int kDefaultSmall = 10000;
constexpr int kDefaultLarge = 50000;
constexpr int kDefaultTurns = 9;
constexpr double kTarget = 3.0;

double cpu_seconds(clockid_t clock) {
  timespec t{};
  ::clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
double status_mib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
  }
  return 0;
}

// From here on the peak resident size counts only what happens next.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Timings {
  std::vector<double> wall, worker_cpu, process_cpu, rss_rise;
};

struct World {
  stdfs::path root;
  int notes = 0;
  testing::FakeGoogle fake;
  std::unique_ptr<testing::sim::SimDevice> device;
  int edits = 0;
  Timings edited, first_unchanged, later_unchanged;
};

// One pass of the device, timed into `into`; false when it did not end in sync.
bool timed_pass(World& world, Timings& into, std::string_view what) {
  auto& worker = world.device->worker();
  worker.next_sync_at.reset();
  const double rss_before = status_mib("VmRSS");
  const auto start = Timer::now();
  const double worker_start = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
  const double process_start = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
  sync::sync_pass(worker);
  into.worker_cpu.push_back(cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - worker_start);
  into.process_cpu.push_back(cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process_start);
  into.wall.push_back(bench::seconds_since(start));
  into.rss_rise.push_back(status_mib("VmRSS") - rss_before);
  return bench::synced(*world.device, what);
}

// The device writes the notes and uploads them, then settles: the passes right after an
// upload may still store cache rows.
std::unique_ptr<World> upload(const stdfs::path& root, int notes) {
  auto world = std::make_unique<World>();
  world->root = root;
  world->notes = notes;
  world->fake.set_account("bench@example.com", "Bench");
  world->device = bench::sim_device(world->fake, root, "A");
  bench::write_note_tree(world->device->setup().notes_dir, notes, kNotesPerFolder);
  Timings settle;
  for (int pass = 0; pass < 3; ++pass) {
    if (!timed_pass(*world, settle, "upload")) return nullptr;
  }
  return world;
}

// A note edited as an editor saves it: its whole text written again, one line longer.
void edit_one_note(World& world) {
  const int index = (world.edits * 7919) % world.notes;
  const int folder = index / kNotesPerFolder;
  const int note = index % kNotesPerFolder;
  ++world.edits;
  const stdfs::path path =
      world.device->setup().notes_dir / fmt::format("Folder {}", folder) / fmt::format("Note {}.txt", note);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << bench::note_text(folder, note) << fmt::format("edit {}\n", world.edits);
}

bool take_turn(World& world) {
  edit_one_note(world);
  return timed_pass(world, world.edited, "the pass with one edit") &&
         timed_pass(world, world.first_unchanged, "the first unchanged pass") &&
         timed_pass(world, world.later_unchanged, "a later unchanged pass");
}

void print_size(const World& world) {
  const auto& reference = world.later_unchanged;
  const double reference_cpu = bench::median(reference.worker_cpu);
  fmt::print("{} notes (median of {} turns):\n", world.notes, reference.wall.size());
  fmt::print("  {:<26} {:>9} {:>12} {:>13} {:>10} {:>9}\n", "", "wall s", "worker CPU s", "process CPU s",
             "x worker", "RSS +MiB");
  const auto row = [&](std::string_view what, const Timings& t, bool targeted) {
    const double cpu = bench::median(t.worker_cpu);
    fmt::print("  {:<26} {:9.4f} {:12.4f} {:13.4f} {:9.2f}x {:9.1f}{}\n", what, bench::median(t.wall), cpu,
               bench::median(t.process_cpu), cpu / reference_cpu, bench::median(t.rss_rise),
               targeted ? fmt::format(" (target at most {:.1f}x: {})", kTarget,
                                      cpu <= kTarget * reference_cpu ? "met" : "NOT met")
                        : std::string(" (reference)"));
  };
  row("pass with one edit", world.edited, true);
  row("first unchanged pass", world.first_unchanged, true);
  row("later unchanged pass", reference, false);
  fmt::print("  process CPU: edit {:.2f}x, first unchanged {:.2f}x the later unchanged pass\n",
             bench::median(world.edited.process_cpu) / bench::median(reference.process_cpu),
             bench::median(world.first_unchanged.process_cpu) / bench::median(reference.process_cpu));
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QMRX_LOG", "warn", 0);
  log::init_from_env();
  // As the sync worker does when it starts.
  keep_freed_pages();
  auto folder = bench::BenchFolder::from_args(argc, argv, "qmrx-edit-pass-bench");
  if (!folder) {
    fmt::print("cannot create a working folder\n");
    return 1;
  }
  const int small_notes = bench::whole_folders(bench::count_arg(argc, argv, 2, kDefaultSmall), kNotesPerFolder);
  const int large_notes = bench::whole_folders(bench::count_arg(argc, argv, 3, kDefaultLarge), kNotesPerFolder);
  const int turns = bench::count_arg(argc, argv, 4, kDefaultTurns);

  const auto small = upload(folder->root() / "small", small_notes);
  if (!small) return 1;
  const auto large = upload(folder->root() / "large", large_notes);
  if (!large) return 1;
  const double setup_peak = status_mib("VmHWM");
  const double rss_before = status_mib("VmRSS");
  reset_peak_memory();
  for (int turn = 0; turn < turns; ++turn) {
    if (!take_turn(*small) || !take_turn(*large)) return 1;
  }
  const double peak = status_mib("VmHWM");
  print_size(*small);
  print_size(*large);
  fmt::print("memory: peak {:.1f} MiB during the uploads, {:.1f} MiB resident before the turns, peak {:.1f} MiB "
             "during them, {:.1f} MiB after (target: peak no higher than the build before)\n",
             setup_peak, rss_before, peak, status_mib("VmRSS"));
  return 0;
}
