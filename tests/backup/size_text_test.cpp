/*
 * Checks the exact text size_text gives on both sides of unit boundaries, in steps of 1024.
 */
#include "backup/size_text.h"

#include <gtest/gtest.h>

namespace qmrx::backup {
namespace {

TEST(SizeText, BytesThenOneDecimalUpToGigabytes) {
  // 1048575 / 1024 is 1023.999, which rounds to 1024.0 yet must stay KB, so rounding never moves a
  // size up a unit.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1024 * 1024 - 1, "1024.0 KB"},
      {12ull * 1024 * 1024, "12.0 MB"},
      {5120ull * 1024 * 1024 * 1024, "5120.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

}  // namespace
}  // namespace qmrx::backup
