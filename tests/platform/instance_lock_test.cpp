#include <gtest/gtest.h>

#include <filesystem>

#include "platform/instance_lock.h"

namespace qmrx::platform {
namespace {

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  const auto dir = std::filesystem::temp_directory_path() / ("qmrx-lock-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "instance.lock";
  {
    auto first = InstanceLock::acquire(file);
    ASSERT_TRUE(std::holds_alternative<InstanceLock>(first));
    // flock is per open file, so a second open in the same process conflicts like another process.
    EXPECT_TRUE(std::holds_alternative<InstanceLock::Refused>(InstanceLock::acquire(file)));
  }
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(InstanceLock::acquire(file)));
  std::filesystem::remove_all(dir);
}

TEST(InstanceLock, UncreatableFileIsAnError) {
  auto result = InstanceLock::acquire("/dev/null/instance.lock");
  ASSERT_TRUE(std::holds_alternative<Error>(result));
  EXPECT_NE(std::get<Error>(result).sys_errno(), 0);
}

}  // namespace
}  // namespace qmrx::platform
