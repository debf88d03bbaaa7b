/*
 * Checks how a version text turns into a list of numbers, and then how two version texts rank
 * against each other. The ranking goes by number, not by character, and a missing number counts as
 * zero.
 */
#include <gtest/gtest.h>

#include "update/version.h"

namespace qmrx::update {
namespace {

using Numbers = std::vector<std::uint64_t>;

TEST(VersionNumbers, ReadsDottedTexts) {
  struct Case {
    const char* text;
    Numbers numbers;
  };
  // Outer white space, leading v letters and anything from the first '-' or '+' are dropped before
  // the dots split the text. A piece that is not a plain 64-bit number becomes 0, so "2. 1" gives
  // {2, 0}, and one above 18446744073709551615 gives 0.
  const Case cases[] = {
      {"2.0.5", {2, 0, 5}},
      {"v2.1", {2, 1}},
      {"vV2.1", {2, 1}},
      {" v2.1 ", {2, 1}},
      {"\u3000V2.1\u00a0", {2, 1}},
      {"2.1.0-beta.1", {2, 1, 0}},
      {"2.1.0+build7", {2, 1, 0}},
      {"", {0}},
      {"   ", {0}},
      {"abc", {0}},
      {"1..2", {1, 0, 2}},
      {"2.x", {2, 0}},
      {"2. 1", {2, 0}},
      {"99999999999999999999", {0}},
      {"18446744073709551615", {18446744073709551615u}},
      {"18446744073709551616", {0}},
      {"+1", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(version_numbers(c.text), c.numbers);
  }
}

TEST(VersionNumbers, ComparesNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  // "2.0.10" beats "2.0.9" because 10 > 9, and "2.x" reads as 2.0, which is below 2.0.5.
  const Case cases[] = {
      {"2.0.5", "2.0.5", false},   {"2.0.6", "2.0.5", true},      {"2.1", "2.0.5", true},
      {"3", "2.0.5", true},        {"v2.0.6", "2.0.5", true},     {"2.0.5.1", "2.0.5", true},
      {"2.0.5.0", "2.0.5", false}, {"2.0.5-beta", "2.0.5", false}, {"2.0.5+build", "2.0.5", false},
      {"2.0.4", "2.0.5", false},   {"1.9.9", "2.0.5", false},     {"10.0", "9.9", true},
      {"2.x", "2.0.5", false},     {"3.x", "2.0.5", true},        {"", "0", false},
      {"2.0.5", "2.0.6", false},   {"2.0.10", "2.0.9", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(is_newer_version(c.a, c.b), c.newer);
  }
}

}  // namespace
}  // namespace qmrx::update
