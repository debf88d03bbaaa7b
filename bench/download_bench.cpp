// The first download of many notes into one folder against the same notes spread over
// folders of 100 (two simulated devices, the real worker and applier, the in-process fake
// Google server), and the unchanged passes after a first download: how many notes they
// open (counted with inotify), which should be none.
//
//   bench_download_bench [empty-work-folder [notes [runs]]]

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "sim_bench_support.h"
#include "support/fake_google.h"
#include "support/sync_sim/sim_device.h"
#include "sync/worker/worker_pass.h"
#include "util/log.h"

namespace {

using namespace qmrx;
using Timer = std::chrono::steady_clock;
namespace stdfs = std::filesystem;

constexpr int kDefaultNotes = 8000;
constexpr int kDefaultRuns = 3;
constexpr int kNotesPerFolder = 100;

double seconds_since(Timer::time_point start) { return std::chrono::duration<double>(Timer::now() - start).count(); }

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

struct Figures {
  double first_download = 0;
  std::vector<long long> opens_after;
};

// Device A uploads `notes` notes in `folders` folders; each run, a new device B downloads
// them all; the last B then runs two unchanged passes.
std::optional<Figures> measure(const stdfs::path& root, int notes, int folders, int runs) {
  testing::FakeGoogle fake;
  fake.set_account("bench@example.com", "Bench");
  const auto device = [&](const std::string& name) { return bench::sim_device(fake, root, name); };
  auto a = device("A");
  for (int i = 0; i < notes; ++i) {
    const stdfs::path dir =
        folders == 1 ? a->setup().notes_dir : a->setup().notes_dir / fmt::format("Folder {}", i / kNotesPerFolder);
    stdfs::create_directories(dir);
    std::ofstream(dir / fmt::format("Note {}.txt", i), std::ios::binary) << note_text(i);
  }
  sync::sync_pass(a->worker());
  if (!bench::synced(*a, "upload")) return std::nullopt;

  Figures figures;
  std::unique_ptr<testing::sim::SimDevice> b;
  figures.first_download = bench::median_of(runs, [&] {
    static int run = 0;
    b = device(fmt::format("B{}", run++));
    const auto start = Timer::now();
    sync::sync_pass(b->worker());
    return seconds_since(start);
  });
  if (!bench::synced(*b, "download")) return std::nullopt;
  if (count_files(b->setup().notes_dir) != static_cast<std::size_t>(notes)) {
    fmt::print("the download holds {} notes, not {}\n", count_files(b->setup().notes_dir), notes);
    return std::nullopt;
  }
  OpenCounter opens(b->setup().notes_dir);
  for (int pass = 0; pass < 2; ++pass) {
    b->worker().next_sync_at.reset();
    sync::sync_pass(b->worker());
    if (!bench::synced(*b, "unchanged pass")) return std::nullopt;
    figures.opens_after.push_back(opens.take());
  }
  return figures;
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
  if (argc > 1 && !stdfs::is_empty(folder->root())) {
    fmt::print("{} holds files; give an empty folder\n", folder->root().string());
    return 1;
  }
  const int notes = std::max(kNotesPerFolder, bench::count_arg(argc, argv, 2, kDefaultNotes) / kNotesPerFolder *
                                                  kNotesPerFolder);
  const int runs = bench::count_arg(argc, argv, 3, kDefaultRuns);

  const auto flat = measure(folder->root() / "flat", notes, 1, runs);
  const auto spread = measure(folder->root() / "spread", notes, notes / kNotesPerFolder, runs);
  if (!flat || !spread) return 1;
  fmt::print("first download of {} notes (~1 KB), median of {} runs:\n", notes, runs);
  fmt::print("  into one folder      {:.2f} s\n", flat->first_download);
  fmt::print("  into {} folders     {:.2f} s (reference)\n", notes / kNotesPerFolder, spread->first_download);
  fmt::print("  one folder / spread  {:.2f}x (target at most 1.20x)\n", flat->first_download / spread->first_download);
  fmt::print("notes opened by the unchanged passes after a first download (target 0; -1: not counted):\n");
  fmt::print("  one folder: second pass {}, third pass {}\n", flat->opens_after[0], flat->opens_after[1]);
  fmt::print("  {} folders: second pass {}, third pass {}\n", notes / kNotesPerFolder, spread->opens_after[0],
             spread->opens_after[1]);
  return 0;
}
