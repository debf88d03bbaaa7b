#include "platform/inotify_watcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <set>

#include "support/temp_dir.h"
#include "util/channel.h"

namespace qmrx::platform {
namespace {

namespace stdfs = std::filesystem;

// The folders below the root are watched on the watcher's thread after `start` returns; a
// change made in one of them before its watch is in place is still reported.
TEST(RecursiveWatcher, ChangeBelowTheRootWhileSettingUpIsReported) {
  testing::TempDir temp;
  stdfs::create_directories(temp / "Sub" / "Deeper");
  auto events = make_channel<FsEvent>();
  std::promise<void> changed;
  auto watcher = RecursiveWatcher::start(
      temp.path(), [events](FsEvent event) { events->send(std::move(event)); },
      [ready = changed.get_future().share()] { ready.wait(); });
  ASSERT_TRUE(watcher) << watcher.error().to_string();
  // The set-up walk waits for this change, so no folder below the root is watched yet.
  testing::write_file(temp / "Sub" / "Deeper" / "new.txt", "new");
  changed.set_value();

  std::set<stdfs::path> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const auto wait_for = [&](const stdfs::path& path) {
    while (!seen.contains(path)) {
      auto event = events->recv_until(deadline);
      ASSERT_TRUE(event) << path << " was not reported";
      seen.insert(event->paths.begin(), event->paths.end());
    }
  };
  wait_for(temp / "Sub" / "Deeper" / "new.txt");
  // Then the watch is in place like any other.
  testing::write_file(temp / "Sub" / "Deeper" / "later.txt", "later");
  wait_for(temp / "Sub" / "Deeper" / "later.txt");
}

// A caller that read the tree before it started the watcher gives that time: what changed
// since then, in the root and below it, is reported; what was older is not.
TEST(RecursiveWatcher, ChangesSinceAnEarlierTimeAreReported) {
  testing::TempDir temp;
  stdfs::create_directories(temp / "Sub");
  testing::write_file(temp / "old.txt", "old");
  testing::write_file(temp / "gone.txt", "old");
  testing::write_file(temp / "Sub" / "old.txt", "old");
  struct stat old {};
  ASSERT_EQ(::stat((temp / "Sub" / "old.txt").c_str(), &old), 0);
  const auto after_old = [&](const WatchTime& t) {
    return t.tv_sec > old.st_ctim.tv_sec || (t.tv_sec == old.st_ctim.tv_sec && t.tv_nsec > old.st_ctim.tv_nsec);
  };
  WatchTime since = watch_clock_now();
  while (!after_old(since)) since = watch_clock_now();
  testing::write_file(temp / "root.txt", "new");
  testing::write_file(temp / "Sub" / "below.txt", "new");

  auto events = make_channel<FsEvent>();
  auto watcher = RecursiveWatcher::start(
      temp.path(), [events](FsEvent event) { events->send(std::move(event)); }, {}, since);
  ASSERT_TRUE(watcher) << watcher.error().to_string();
  // The set-up walk reports before any event of the watches, and never an old file that is
  // gone: its removal, reported by the root's watch, comes after everything the walk found.
  stdfs::remove(temp / "gone.txt");
  std::set<stdfs::path> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!seen.contains(temp / "gone.txt")) {
    auto event = events->recv_until(deadline);
    ASSERT_TRUE(event) << "the removal was not reported";
    seen.insert(event->paths.begin(), event->paths.end());
  }
  EXPECT_TRUE(seen.contains(temp / "root.txt"));
  EXPECT_TRUE(seen.contains(temp / "Sub" / "below.txt"));
  EXPECT_FALSE(seen.contains(temp / "old.txt"));
  EXPECT_FALSE(seen.contains(temp / "Sub" / "old.txt"));
}

}  // namespace
}  // namespace qmrx::platform
