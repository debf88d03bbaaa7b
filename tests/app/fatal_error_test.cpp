#include "app/fatal_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/log.h"

namespace qmrx::app {
namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The second-instance refusal and every other fatal start-up message reach standard error
// exactly once, whether or not the log shows errors, and go to the warning box.
TEST(FatalError, WrittenOnceToStandardErrorAndShownInABox) {
  log::init_from_env();
  const auto logger = log::get(log::target::startup);
  const auto level = logger->level();
  for (const auto shown : {spdlog::level::warn, spdlog::level::off}) {
    SCOPED_TRACE(static_cast<int>(shown));
    logger->set_level(shown);
    std::vector<std::string> boxes;
    ::testing::internal::CaptureStderr();
    report_fatal_error("Quillmarrowex is already running.", [&](std::string_view title, std::string_view message) {
      boxes.push_back(std::string(title) + ": " + std::string(message));
      return false;
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(err, "Quillmarrowex is already running."), 1u) << err;
    EXPECT_EQ(boxes, std::vector<std::string>{"Quillmarrowex: Quillmarrowex is already running."});
  }
  logger->set_level(level);
}

}  // namespace
}  // namespace qmrx::app
