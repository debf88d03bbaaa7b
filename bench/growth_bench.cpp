// How the first download and an unchanged pass grow with the number of notes: 10,000 and
// 50,000 notes in folders of 100 (simulated devices with the real worker and applier, the
// in-process fake Google server), against the growth of the warm local scan alone and of
// a bare stat walk of the same folder; and the download's against that of writing the
// same notes durably with plain file calls. Each download by a new device, both sizes in turn,
// each figure with processor time beside wall time; a growth is the median over the pairs
// of sizes of each pair's own ratio. Target: 50,000 notes within 5.5 times 10,000 for both.
//
//   bench_growth_bench [empty-work-folder [small-notes [large-notes [pass-pairs [download-pairs]]]]]

#include <fmt/format.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
namespace stdfs = std::filesystem;

constexpr int kNotesPerFolder = 100;
constexpr int kDefaultSmall = 10000;
constexpr int kDefaultLarge = 50000;
constexpr int kDefaultPassPairs = bench::kMinPairs;
constexpr int kDefaultDownloadPairs = bench::kMinPairs;

// One size, kept until both sizes are measured, with what its last download left for the
// scans and the figures.
struct World : bench::NotesWorld {
  sync::LocalCache cache;
  std::unordered_set<std::string> tracked;
  bench::Series download_times, bare_writes, passes, scans, walks;
};

// Device A uploads the notes.
std::unique_ptr<World> upload(const stdfs::path& root, int notes) {
  auto world = std::make_unique<World>();
  world->root = root;
  world->notes = notes;
  world->fake.set_account("bench@example.com", "Bench");
  world->uploader = bench::sim_device(world->fake, root, "A");
  bench::write_note_tree(world->uploader->setup().notes_dir, notes, kNotesPerFolder);
  sync::sync_pass(world->uploader->worker());
  if (!bench::synced(*world->uploader, "upload")) return nullptr;
  return world;
}

// A new device downloads the notes (timed) and settles with one more pass: the first
// pass after the download may still store cache rows. The device before it and its folders
// go first; the last device to download is the one whose unchanged passes are measured.
bool download(World& world) {
  auto& b = world.new_downloader();
  // What the uploads and the downloads before it left to write back is not its cost.
  ::sync();
  world.download_times.add(bench::time_run([&] { sync::sync_pass(b.worker()); }));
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

// The file system's own part of a download, into the new folder `top`: each note written
// under a temporary name at the top, flushed, renamed into its folder of 100, and both
// folders flushed, as the applier writes a note.
bool write_durably(const stdfs::path& top, int notes) {
  stdfs::create_directories(top);
  const int top_fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool written = top_fd >= 0;
  for (int f = 0; written && f < notes / kNotesPerFolder; ++f) {
    const stdfs::path dir = top / fmt::format("Folder {}", f);
    stdfs::create_directory(dir);
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int n = 0; written && n < kNotesPerFolder; ++n) {
      const std::string text = bench::note_text(f, n);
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
  return written;
}

// The durable write of the size's notes, timed, into a folder removed afterwards.
bool bare_durable_write(World& world) {
  const stdfs::path top = world.root / fmt::format("bare-write-{}", world.bare_writes.size() + 1);
  bool written = false;
  world.bare_writes.add(bench::time_run([&] { written = write_durably(top, world.notes); }));
  if (!written) fmt::print("the bare write into {} failed\n", top.string());
  std::error_code ignored;
  stdfs::remove_all(top, ignored);
  return written;
}

// One unchanged pass of B, then a bare walk and the warm local scan alone.
bool take_turn(World& world) {
  auto& b = *world.downloader;
  b.worker().next_sync_at.reset();
  world.passes.add(bench::time_run([&] { sync::sync_pass(b.worker()); }));
  if (!bench::synced(b, "unchanged pass")) return false;
  world.walks.add(bench::time_run([&] { bench::bare_walk(b.setup().notes_dir); }));
  bool scanned = false;
  world.scans.add(bench::time_run([&] {
    scanned = sync::local_scan(b.setup().notes_dir, world.cache, testing::sim::kSimMaxFileBytes, world.tracked)
                  .has_value();
  }));
  return scanned;
}

// Both sizes in turn, so that what else the machine does over the minutes of a run falls
// on both alike: the downloads, then the unchanged passes.
bool measure_in_turn(World& small, World& large, int downloads, int passes) {
  for (int i = 0; i < downloads; ++i) {
    if (!download(small) || !download(large)) return false;
    ::sync();
    if (!bare_durable_write(small) || !bare_durable_write(large)) return false;
  }
  for (int i = 0; i < passes; ++i) {
    if (!take_turn(small) || !take_turn(large)) return false;
  }
  return true;
}

// A figure at both sizes and its growth, the median of each pair's own ratio.
void print_growth(std::string_view what, const bench::Series& small, const bench::Series& large,
                  std::optional<double> target) {
  const double wall = bench::median_ratio(large, small, &bench::Timing::wall);
  const double cpu = bench::median_ratio(large, small, &bench::Timing::cpu);
  fmt::print("  {}\n", what);
  fmt::print("    wall      {:9.4f} s -> {:9.4f} s: {:.2f}x\n", small.wall(), large.wall(), wall);
  fmt::print("    processor {:9.4f} s -> {:9.4f} s: {:.2f}x", small.cpu(), large.cpu(), cpu);
  if (target) {
    fmt::print("   target at most {:.2f}x: wall {}, processor {}", *target, bench::verdict(wall, *target),
               bench::verdict(cpu, *target));
  }
  fmt::print("\n");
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
  const int small_notes = bench::whole_folders(bench::count_arg(argc, argv, 2, kDefaultSmall), kNotesPerFolder);
  const int large_notes = bench::whole_folders(bench::count_arg(argc, argv, 3, kDefaultLarge), kNotesPerFolder);
  const int passes = bench::pairs_arg(argc, argv, 4, kDefaultPassPairs);
  const int downloads = bench::pairs_arg(argc, argv, 5, kDefaultDownloadPairs);
  const double notes_ratio = double(large_notes) / small_notes;
  const double target = 5.5 * notes_ratio / 5.0;
  bench::print_heading(fmt::format("growth from {} to {} notes ({:.1f}x the notes, {} per folder): first download, "
                                   "{} pairs of sizes, and unchanged pass, {} pairs, the two sizes in turn",
                                   small_notes, large_notes, notes_ratio, kNotesPerFolder, downloads, passes),
                       {{"growth of the first download", target}, {"growth of the unchanged pass", target}});

  const auto small_world = upload(folder->root() / "small", small_notes);
  if (!small_world) return 1;
  const auto large_world = upload(folder->root() / "large", large_notes);
  if (!large_world || !measure_in_turn(*small_world, *large_world, downloads, passes)) return 1;
  const World& small = *small_world;
  const World& large = *large_world;
  print_growth("first download", small.download_times, large.download_times, target);
  print_growth("bare durable write (reference: the file system's own growth for the same writes)", small.bare_writes,
               large.bare_writes, std::nullopt);
  print_growth("unchanged pass", small.passes, large.passes, target);
  print_growth("warm local scan (reference)", small.scans, large.scans, std::nullopt);
  print_growth("bare stat walk (reference: the file system's own growth)", small.walks, large.walks, std::nullopt);
  bench::print_closing_load();
  return 0;
}
