// The first download of many notes into one folder against the same notes spread over
// folders of 100 (two simulated devices, the real worker and applier, the in-process fake
// Google server), the two layouts in turn, and the unchanged passes after a first download:
// how many notes they open (counted with inotify), which should be none.
//
//   bench_download_bench [empty-work-folder [notes [pairs]]]

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "bench_support.h"
#include "sim_bench_support.h"
#include "support/fake_google.h"
#include "support/sync_sim/sim_device.h"
#include "sync/worker/worker_pass.h"
#include "util/log.h"

namespace {

using namespace qmrx;
namespace stdfs = std::filesystem;

constexpr int kDefaultNotes = 8000;
constexpr double kTarget = 1.2;
constexpr int kNotesPerFolder = 100;

std::string note_text(int note) {
  std::string text = fmt::format("Note {}\n", note);
  while (text.size() < 1000) text += "a line of an ordinary note, written to fill it up a little\n";
  return text;
}

std::size_t count_files(const stdfs::path& folder) {
  std::size_t n = 0;
  for (const auto& entry : stdfs::recursive_directory_iterator(folder)) n += entry.is_regular_file() ? 1 : 0;
  return n;
}

// Counts the files opened below a folder (its subfolders included) while it lives.
class OpenCounter {
 public:
  explicit OpenCounter(const stdfs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0) return;
    ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
    for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
      if (entry.is_directory()) ::inotify_add_watch(fd_, entry.path().c_str(), IN_OPEN);
    }
  }
  ~OpenCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;

  // Files opened since the last call; -1 when events were lost or inotify is unavailable.
  long long take() {
    if (fd_ < 0) return -1;
    long long files = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_Q_OVERFLOW) != 0) return -1;
        if ((event->mask & IN_OPEN) != 0 && (event->mask & IN_ISDIR) == 0) ++files;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return files;
  }

 private:
  int fd_;
};

using World = bench::NotesWorld;

// Device A uploads `notes` notes in `folders` folders.
std::unique_ptr<World> upload(const stdfs::path& root, int notes, int folders) {
  auto world = std::make_unique<World>();
  world->root = root;
  world->notes = notes;
  world->fake.set_account("bench@example.com", "Bench");
  world->uploader = bench::sim_device(world->fake, root, "A");
  for (int i = 0; i < notes; ++i) {
    const stdfs::path dir = folders == 1 ? world->uploader->setup().notes_dir
                                         : world->uploader->setup().notes_dir / fmt::format("Folder {}", i / kNotesPerFolder);
    stdfs::create_directories(dir);
    std::ofstream(dir / fmt::format("Note {}.txt", i), std::ios::binary) << note_text(i);
  }
  sync::sync_pass(world->uploader->worker());
  if (!bench::synced(*world->uploader, "upload")) return nullptr;
  return world;
}

// A new device downloads every note, timed; the one before it and its folders go first.
std::optional<bench::Timing> download(World& world) {
  auto& b = world.new_downloader();
  // What earlier writes left to write back is not this download's cost.
  ::sync();
  const bench::Timing took = bench::time_run([&] { sync::sync_pass(b.worker()); });
  if (!bench::synced(b, "download")) return std::nullopt;
  const std::size_t held = count_files(b.setup().notes_dir);
  if (held != static_cast<std::size_t>(world.notes)) {
    fmt::print("the download holds {} notes, not {}\n", held, world.notes);
    return std::nullopt;
  }
  return took;
}

// The notes the last device's two unchanged passes open.
std::optional<std::vector<long long>> opens_after(World& world) {
  auto& b = *world.downloader;
  OpenCounter opens(b.setup().notes_dir);
  std::vector<long long> counts;
  for (int pass = 0; pass < 2; ++pass) {
    b.worker().next_sync_at.reset();
    sync::sync_pass(b.worker());
    if (!bench::synced(b, "unchanged pass")) return std::nullopt;
    counts.push_back(opens.take());
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QMRX_LOG", "warn", 0);
  log::init_from_env();
  auto folder = bench::BenchFolder::from_args(argc, argv, "qmrx-download-bench");
  if (!folder) {
    fmt::print("cannot create a working folder\n");
    return 1;
  }
  const int notes = std::max(kNotesPerFolder, bench::count_arg(argc, argv, 2, kDefaultNotes) / kNotesPerFolder *
                                                  kNotesPerFolder);
  const int pairs = bench::pairs_arg(argc, argv, 3);
  const int folders = notes / kNotesPerFolder;
  bench::print_heading(
      fmt::format("first download of {} notes (~1 KB) into one folder against the same notes in {} folders of {} "
                  "(the reference), each by a new device, {} pairs",
                  notes, folders, kNotesPerFolder, pairs),
      {{"first download into one folder over the spread one", kTarget},
       {"notes opened by each unchanged pass after a first download", 0.0, " notes"}});

  const auto flat = upload(folder->root() / "flat", notes, 1);
  const auto spread = upload(folder->root() / "spread", notes, folders);
  if (!flat || !spread) return 1;
  bool failed = false;
  const auto timed = [&](World& world) {
    const auto took = download(world);
    failed = failed || !took;
    return took.value_or(bench::Timing{});
  };
  const bench::Pairs result =
      bench::alternate(pairs, [&] { return timed(*flat); }, [&] { return timed(*spread); });
  if (failed) return 1;
  bench::print_pairs("into one folder", fmt::format("into {} folders", folders), result, kTarget);

  const auto flat_opens = opens_after(*flat);
  const auto spread_opens = opens_after(*spread);
  if (!flat_opens || !spread_opens) return 1;
  fmt::print("notes opened by the unchanged passes after the last download (target 0; -1: not counted):\n");
  fmt::print("  one folder: second pass {}, third pass {}\n", (*flat_opens)[0], (*flat_opens)[1]);
  fmt::print("  {} folders: second pass {}, third pass {}\n", folders, (*spread_opens)[0], (*spread_opens)[1]);
  bench::print_closing_load();
  return 0;
}
