#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "platform/instance_lock.h"
#include "support/test_clock.h"

namespace qmrx::platform {
namespace {

using namespace std::chrono_literals;

class InstanceLockTest : public ::testing::Test {
 protected:
  InstanceLockTest() { std::filesystem::create_directories(dir_); }
  ~InstanceLockTest() override { std::filesystem::remove_all(dir_); }
  const std::filesystem::path dir_ = std::filesystem::temp_directory_path() / ("qmrx-lock-" + std::to_string(::getpid()));
  const std::filesystem::path file_ = dir_ / "instance.lock";
};

TEST_F(InstanceLockTest, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  {
    auto first = InstanceLock::acquire(file_);
    ASSERT_TRUE(std::holds_alternative<InstanceLock>(first));
    // flock is per open file, so a second open in the same process conflicts like another process.
    EXPECT_TRUE(std::holds_alternative<InstanceLock::Refused>(InstanceLock::acquire(file_)));
  }
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(InstanceLock::acquire(file_)));
}

// A start right after a close finds the ending instance still holding the lock: it asks
// again until the instance has let go, and gives up only when one keeps running.
TEST_F(InstanceLockTest, AStartWaitsBrieflyForAnInstanceThatIsEnding) {
  struct Case {
    const char* name;
    std::optional<int> released_after_naps;
    bool acquired;
    int naps;
  };
  const Case cases[] = {
      {"free at once", 0, true, 0},
      {"ending: let go after a moment", 10, true, 10},
      {"running: held for good", std::nullopt, false, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<InstanceLock::Outcome> holder;
    if (c.released_after_naps != 0) holder.emplace(InstanceLock::acquire(file_));
    testing::TestClock clock;
    int naps = 0;
    auto outcome = InstanceLock::acquire_within(file_, 4s, 20ms, clock, [&](std::chrono::milliseconds pause) {
      clock.advance(pause);
      if (++naps == c.released_after_naps) holder.reset();
    });
    EXPECT_EQ(std::holds_alternative<InstanceLock>(outcome), c.acquired);
    EXPECT_EQ(std::holds_alternative<InstanceLock::Refused>(outcome), !c.acquired);
    EXPECT_EQ(naps, c.naps);
  }
}

TEST_F(InstanceLockTest, UncreatableFileIsAnError) {
  auto result = InstanceLock::acquire("/dev/null/instance.lock");
  ASSERT_TRUE(std::holds_alternative<Error>(result));
  EXPECT_NE(std::get<Error>(result).sys_errno(), 0);
}

}  // namespace
}  // namespace qmrx::platform
