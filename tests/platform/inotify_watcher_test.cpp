#include "platform/inotify_watcher.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qmrx::platform
