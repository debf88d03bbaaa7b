/*
 * Checks how raw file events become batches of changed note paths, at three levels. A table feeds
 * events straight to watcher_event_filter and looks at the batch it fills. The loop tests run
 * watcher_event_loop on a scripted source and a fake clock that advance together, so delivery
 * times can be compared to the millisecond. The last tests start the real watcher on a temporary
 * folder and, where it starts, read batches from a channel the callback sends into.
 */
#include "notes/watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "notes/files.h"
#include "notes/tree.h"
#include "support/temp_dir.h"

namespace qmrx::notes {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using Paths = std::vector<std::string>;

WatcherEvent event(WatcherEventKind kind, std::vector<stdfs::path> paths) { return WatcherEvent{kind, std::move(paths), {}}; }

const stdfs::path kRoot = "/notes";

// `changed` and `paths` are separate expectations, since a batch can be marked changed without
// naming a path.
struct FilterCase {
  std::string label;
  std::vector<WatcherEvent> events;
  bool changed;
  Paths paths;
};

// gtest finds this through argument-dependent lookup and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.label; }

class WatcherFilterTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(WatcherFilterTable, FoldsEventsIntoBatch) {
  WatcherBatch batch;
  for (const auto& e : GetParam().events) watcher_event_filter(batch, kRoot, e);
  EXPECT_EQ(batch.changed, GetParam().changed);
  EXPECT_EQ(Paths(batch.paths.begin(), batch.paths.end()), GetParam().paths);
}

const FilterCase kFilterCases[] = {
    {"ErrorDropped", {WatcherEvent{WatcherEventKind::Other, {kRoot / "a.txt"}, "queue error"}}, false, {}},
    {"AccessDropped", {event(WatcherEventKind::Access, {kRoot / "a.txt"})}, false, {}},
    {"TempFilesOfAtomicWriteIgnored",
     {event(WatcherEventKind::Create, {kRoot / ".qmrx-tmp-0123"}), event(WatcherEventKind::Modify, {kRoot / "x.swp"})},
     false,
     {}},
    {"OnlyLastComponentTested", {event(WatcherEventKind::Modify, {kRoot / ".git" / "x.txt"})}, true, {".git/x.txt"}},
    {"ByteOrderAndOnce",
     {event(WatcherEventKind::Modify, {kRoot / "a.txt", kRoot / "B.txt"}), event(WatcherEventKind::Create, {kRoot / "a.txt"})},
     true,
     {"B.txt", "a.txt"}},
    {"NotesFolderItselfGivesEmptyList", {event(WatcherEventKind::Any, {kRoot})}, true, {}},
    {"OutsidePathMarksOnly", {event(WatcherEventKind::Remove, {"/elsewhere/a.txt"})}, true, {}},
    {"InvalidNameMarksOnly", {event(WatcherEventKind::Create, {kRoot / std::string("bad\xFF")})}, true, {}},
    {"NestedPath", {event(WatcherEventKind::Remove, {kRoot / "Work" / "Sub" / "a.txt"})}, true, {"Work/Sub/a.txt"}},
};

INSTANTIATE_TEST_SUITE_P(Watcher, WatcherFilterTable, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return info.param.label; });

// Events scripted on a fake monotonic clock: waiting moves the clock to the next event or
// to the deadline, so the gathering logic runs without real time passing.
class FakeClock : public Clock {
 public:
  SystemTime system_now() const override { return SystemTime{}; }
  SteadyTime steady_now() const override { return now; }
  // Starts at the zero time point, the same origin ScriptedSource::at counts from.
  SteadyTime now{};
};

// Only the front of the script is examined, so events must be added in time order. The clock is
// held by reference and must outlive the source.
class ScriptedSource : public WatcherEventSource {
 public:
  explicit ScriptedSource(FakeClock& clock) : clock_(clock) {}
  void at(std::chrono::milliseconds time, std::string name) {
    script_.push_back({SteadyTime{} + time, event(WatcherEventKind::Modify, {kRoot / name})});
  }
  std::optional<WatcherEvent> wait() override {
    // An empty result from wait() means no event will ever come, which is what lets the loop under
    // test return.
    if (script_.empty()) return std::nullopt;
    return take();
  }
  std::optional<WatcherEvent> wait_until(SteadyTime deadline) override {
    // An event exactly at the deadline is still delivered. A later one stays queued while the
    // clock moves to the deadline, so the next wait can pick it up.
    if (script_.empty() || script_.front().first > deadline) {
      clock_.now = deadline;
      return std::nullopt;
    }
    return take();
  }

 private:
  WatcherEvent take() {
    auto [time, e] = std::move(script_.front());
    script_.pop_front();
    // Keeps the clock from running backwards if an event was scripted for a moment already passed.
    clock_.now = std::max(clock_.now, time);
    return e;
  }
  FakeClock& clock_;
  std::deque<std::pair<SteadyTime, WatcherEvent>> script_;
};

struct Delivered {
  std::chrono::milliseconds at;
  Paths paths;
  bool operator==(const Delivered&) const = default;
};

// Makes a failed comparison readable, for example "1800ms: a.txt b.txt".
std::ostream& operator<<(std::ostream& os, const Delivered& d) {
  os << d.at.count() << "ms:";
  for (const auto& p : d.paths) os << " " << p;
  return os;
}

// Runs on the calling thread until the script is used up, stamping each batch with the fake time
// at which the callback is called.
std::vector<Delivered> run_loop(ScriptedSource& source, FakeClock& clock) {
  std::vector<Delivered> out;
  watcher_event_loop(
      source, kRoot,
      [&](Paths paths) {
        out.push_back({std::chrono::duration_cast<std::chrono::milliseconds>(clock.now - SteadyTime{}), paths});
      },
      kWatcherQuiet, clock);
  return out;
}

TEST(WatcherLoop, SavesHalfASecondApartMakeOneBatchAfterTheLastQuietPeriod) {
  FakeClock clock;
  ScriptedSource source(clock);
  // Each event restarts the 800 ms quiet period: after those at 0, 500 and 1000 ms the deadline is
  // 1800 ms. The event at 3000 ms lies past it and opens a second batch, sent at 3800 ms.
  source.at(0ms, "a.txt");
  source.at(500ms, "b.txt");
  source.at(1000ms, "a.txt");
  source.at(3000ms, "c.txt");
  EXPECT_EQ(run_loop(source, clock),
            (std::vector<Delivered>{{1800ms, {"a.txt", "b.txt"}}, {3800ms, {"c.txt"}}}));
}

TEST(WatcherLoop, BatchOfIgnoredNamesOnlyIsNotSent) {
  FakeClock clock;
  ScriptedSource source(clock);
  source.at(0ms, ".qmrx-tmp-abc");
  source.at(100ms, "x.tmp");
  source.at(2000ms, "a.txt");
  EXPECT_EQ(run_loop(source, clock), (std::vector<Delivered>{{2800ms, {"a.txt"}}}));
}

// The real watcher on a temporary notes folder, with a short quiet period; every wait is
// for an event that is bound to come.
class LiveWatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = start_watcher(temp.path(), [batches = batches](Paths paths) { batches->send(std::move(paths)); },
                                 50ms);
    ASSERT_TRUE(started) << started.error().to_string();
    handle.emplace(std::move(*started));
  }
  Paths next_batch() {
    auto batch = batches->recv_until(std::chrono::steady_clock::now() + 20s);
    // The 20 s are only an upper limit. Throwing makes gtest fail the test, where an ASSERT macro
    // could not be used because this function returns a value.
    if (!batch) throw std::runtime_error("no batch arrived");
    return *batch;
  }
  // Gathers batches until one holds `path` (a loaded machine may split one burst in two).
  Paths wait_for(const std::string& path) {
    Paths seen;
    while (std::ranges::find(seen, path) == seen.end()) {
      const auto batch = next_batch();
      seen.insert(seen.end(), batch.begin(), batch.end());
    }
    return seen;
  }
  // Proves that nothing before it made a batch of its own: the next batch is the marker alone.
  void expect_only_marker_next(const std::string& name) {
    testing::write_file(temp / name, "marker");
    EXPECT_EQ(next_batch(), Paths{name});
  }

  testing::TempDir temp;
  ChannelPtr<Paths> batches = make_channel<Paths>();
  // Declared last, so it is destroyed first, while the channel and the watched folder still exist.
  std::optional<WatcherHandle> handle;
};

TEST_F(LiveWatcher, OneSaveGivesOneBatchAndReadingGivesNone) {
  ASSERT_TRUE(atomic_write(temp / "note.txt", "first"));
  EXPECT_EQ(next_batch(), Paths{"note.txt"});
  // What the window does after a batch: scan the tree and read and hash the notes.
  (void)scan_notes_tree(temp.path(), temp.path(), 0);
  (void)read_text_file(temp / "note.txt");
  expect_only_marker_next("marker1.txt");
}

TEST_F(LiveWatcher, NewSubFolderIsWatchedAndItsFirstFileSeen) {
  stdfs::create_directories(temp / "Sub" / "Deeper");
  testing::write_file(temp / "Sub" / "Deeper" / "x.txt", "x");
  // The new folders and the file may be reported in more than one batch, so this gathers until the
  // file shows up. The later y.txt must then come alone.
  wait_for("Sub/Deeper/x.txt");
  testing::write_file(temp / "Sub" / "Deeper" / "y.txt", "y");
  EXPECT_EQ(next_batch(), Paths{"Sub/Deeper/y.txt"});
}

TEST_F(LiveWatcher, RenamedFolderReportsNewPaths) {
  stdfs::create_directories(temp / "Old");
  // Taking the creation batch first keeps it from being folded together with the rename.
  EXPECT_EQ(next_batch(), Paths{"Old"});
  stdfs::rename(temp / "Old", temp / "New");
  // Both ends of the rename share one batch in byte order, "N" (0x4E) before "O" (0x4F).
  EXPECT_EQ(next_batch(), (Paths{"New", "Old"}));
  testing::write_file(temp / "New" / "a.txt", "a");
  EXPECT_EQ(next_batch(), Paths{"New/a.txt"});
}

TEST_F(LiveWatcher, IgnoredPathsAloneSendNothing) {
  testing::write_file(temp / ".qmrx-tmp-0000", "x");
  stdfs::remove(temp / ".qmrx-tmp-0000");
  testing::write_file(temp / "x.swp", "x");
  expect_only_marker_next("marker2.txt");
}

TEST(StartWatcher, NotesFolderMayBeALinkButLinksBelowAreNotFollowed) {
  testing::TempDir temp;
  stdfs::create_directories(temp / "real");
  stdfs::create_directories(temp / "elsewhere");
  stdfs::create_directory_symlink(temp / "real", temp / "notes");
  stdfs::create_directory_symlink(temp / "elsewhere", temp / "real" / "linked");
  auto batches = make_channel<Paths>();
  auto started = start_watcher(temp / "notes", [batches](Paths paths) { batches->send(std::move(paths)); }, 50ms);
  ASSERT_TRUE(started) << started.error().to_string();
  // Written before a.txt on purpose: if the link below the root were followed, this file would
  // show up in the first batch, which must hold a.txt alone.
  testing::write_file(temp / "elsewhere" / "outside.txt", "x");
  testing::write_file(temp / "real" / "a.txt", "x");
  const auto batch = batches->recv_until(std::chrono::steady_clock::now() + 20s);
  ASSERT_TRUE(batch);
  EXPECT_EQ(*batch, Paths{"a.txt"});
}

TEST(StartWatcher, MissingFolderFailsWithoutThread) {
  testing::TempDir temp;
  bool called = false;
  // Failure comes back as an error value holding the path and the system's message, and the
  // callback is not called.
  auto started = start_watcher(temp / "missing", [&](Paths) { called = true; });
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().to_string(), "watching " + (temp / "missing").string() + ": No such file or directory");
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace qmrx::notes
