/*
 * Checks the text shown for a conflict, which is built by comparing two versions line by line:
 * shared lines pass through, and each differing region is wrapped in markers with this side's
 * lines first. The tables pin the exact merged text, the splitting into lines and the order of the
 * diff's parts. A seeded random test then checks the diff against the two inputs and against a
 * separately computed longest common subsequence.
 */
#include "sync/apply/conflict_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace qmrx::sync {
namespace {

// The two labels must match those inside kOpen and kClose, or the expected blocks no longer fit.
std::string merged(std::string_view first, std::string_view second) {
  return conflict_diff_lines(first, second, "This device", "Other version");
}

constexpr std::string_view kOpen = "<<<<<<< This device\n";
constexpr std::string_view kMiddle = "=======\n";
constexpr std::string_view kClose = ">>>>>>> Other version\n";

// Adds no line ends of its own, so callers pass whole lines. An empty side leaves its two markers
// adjacent: block("", "2\n") has the middle marker directly after the opening one.
std::string block(std::string_view mine, std::string_view theirs) {
  return std::string(kOpen) + std::string(mine) + std::string(kMiddle) + std::string(theirs) + std::string(kClose);
}

TEST(ConflictDiffLines, BuildsTheMergeText) {
  struct Case {
    const char* name;
    std::string first;
    std::string second;
    std::string expected;
  };
  // A line's end is part of the line, so "b" and "b\n" differ. Inside a block a missing end is
  // filled with a bare LF, so that the next marker starts on a line of its own. Outside a block
  // nothing is added: "x\nz" against "y\nz" ends in "z" as both inputs do.
  const Case cases[] = {
      {"equal texts", "a\nb\n", "a\nb\n", "a\nb\n"},
      {"equal without final line end", "a\nb", "a\nb", "a\nb"},
      {"both empty", "", "", ""},
      {"this device empty", "", "x\ny", block("", "x\ny\n")},
      {"other version empty", "x\ny\n", "", block("x\ny\n", "")},
      {"last line without line end against the same with one", "a\nb", "a\nb\n", "a\n" + block("b\n", "b\n")},
      {"changed last line, both without line end", "a\nb", "a\nc", "a\n" + block("b\n", "c\n")},
      {"shared last line without line end stays so", "x\nz", "y\nz", block("x\n", "y\n") + "z"},
      {"CRLF against LF differs on every line", "a\r\nb\r\n", "a\nb\n", block("a\r\nb\r\n", "a\nb\n")},
      {"CRLF lines are kept, a missing end is a bare LF", "a\r\nb", "a\r\nc\r\n", "a\r\n" + block("b\n", "c\r\n")},
      {"a lone CR ends no line", "a\rb\nz\n", "a\rc\nz\n", block("a\rb\n", "a\rc\n") + "z\n"},
      {"line added on one side only", "1\n3\n", "1\n2\n3\n", "1\n" + block("", "2\n") + "3\n"},
      {"line removed on one side only", "1\n2\n3\n", "1\n3\n", "1\n" + block("2\n", "") + "3\n"},
      {"interleaved changes give separate blocks", "1\n2\n3\n4\n5\n", "1\nX\n3\n4\nY\n5\n",
       "1\n" + block("2\n", "X\n") + "3\n4\n" + block("", "Y\n") + "5\n"},
      {"replaced run: removals before additions", "a\nb\nc\n", "x\ny\nc\n", block("a\nb\n", "x\ny\n") + "c\n"},
      {"CJK and emoji lines", "筆記\n今天 😀\n結束\n", "筆記\n今天 😃🎉\n結束\n",
       "筆記\n" + block("今天 😀\n", "今天 😃🎉\n") + "結束\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(merged(c.first, c.second), c.expected) << c.name;
  }
}

TEST(ConflictDiffLines, MarkersCarryTheLabelsGiven) {
  EXPECT_EQ(conflict_diff_lines("a\n", "b\n", "這台電腦", "另一個版本"),
            "<<<<<<< 這台電腦\na\n=======\nb\n>>>>>>> 另一個版本\n");
}

TEST(SplitLines, EndsLinesOnlyAfterLineFeeds) {
  using Lines = std::vector<std::string_view>;
  // Empty text gives no lines at all, not one empty line.
  EXPECT_EQ(split_lines(""), Lines{});
  EXPECT_EQ(split_lines("\n"), Lines{"\n"});
  EXPECT_EQ(split_lines("a"), Lines{"a"});
  // Each piece keeps its own end, so joining the pieces gives the input back. The CR in "b\rc\n"
  // splits nothing, the blank line is the piece "\n", and the last piece "d" has no end.
  EXPECT_EQ(split_lines("a\r\nb\rc\n\nd"), (Lines{"a\r\n", "b\rc\n", "\n", "d"}));
}

TEST(LineDiff, GroupsEachRegionRemovalsFirst) {
  // The shared line k separates two regions: a and b against c and d, then "e" against "f\n". "e"
  // stays without a line end here; the LF that fills such a gap belongs to the merged text, not to
  // the diff.
  const std::vector<DiffLine> expected = {
      {DiffLineKind::Removed, "a\n"}, {DiffLineKind::Removed, "b\n"}, {DiffLineKind::Added, "c\n"},
      {DiffLineKind::Added, "d\n"},   {DiffLineKind::Same, "k\n"},    {DiffLineKind::Removed, "e"},
      {DiffLineKind::Added, "f\n"},
  };
  EXPECT_EQ(line_diff("a\nb\nk\ne", "c\nd\nk\nf\n"), expected);
}

// The longest common subsequence of two line lists, by dynamic programming.
std::size_t lcs_length(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  // t[i][j] is the answer for the first i lines of a and the first j lines of b. The extra row and
  // column stay 0 and stand for an empty list, so the loops can start at 1 without a special case.
  std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Equal lines extend the best result of both shorter prefixes; otherwise the last line of
      // one side is dropped, whichever is better. For a = {"a\n", "b\n"} and b = {"b\n"}, t[1][1]
      // is 0 and t[2][1] is t[1][0] + 1 = 1.
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    }
  }
  return t[a.size()][b.size()];
}

// For many small random pairs the diff rebuilds both texts, is minimal, and never puts an
// added line before a removed one within a region.
TEST(LineDiff, IsMinimalAndRebuildsBothTexts) {
  // The fixed seed repeats the same pairs on every run with the same standard library, so a
  // failure can be reproduced.
  std::mt19937 random(20240101);
  // So few choices make repeated lines common, which gives the diff many possible alignments.
  // "b\n" and "b\r\n" look alike but must not match.
  const std::string_view pool[] = {"a\n", "b\n", "c\n", "a", "b\r\n", "中\n"};
  auto random_text = [&] {
    std::string text;
    const int lines = std::uniform_int_distribution<int>(0, 12)(random);
    for (int i = 0; i < lines; ++i) {
      std::string_view line = pool[std::uniform_int_distribution<std::size_t>(0, std::size(pool) - 1)(random)];
      // Only the last line may lack its line end.
      if (line.back() != '\n' && i + 1 < lines) line = "a\n";
      text += line;
    }
    return text;
  };
  for (int round = 0; round < 500; ++round) {
    const std::string first = random_text();
    const std::string second = random_text();
    const std::vector<DiffLine> diff = line_diff(first, second);
    std::string rebuilt_first;
    std::string rebuilt_second;
    std::size_t same = 0;
    for (std::size_t k = 0; k < diff.size(); ++k) {
      // A Same line goes into both texts, a Removed line only into the first and an Added line
      // only into the second.
      if (diff[k].kind != DiffLineKind::Added) rebuilt_first += diff[k].text;
      if (diff[k].kind != DiffLineKind::Removed) rebuilt_second += diff[k].text;
      if (diff[k].kind == DiffLineKind::Same) ++same;
      // Looking at the direct neighbour is enough: if an added line came before a removed one with
      // no shared line between, some Added would stand right before a Removed.
      if (k > 0 && diff[k].kind == DiffLineKind::Removed) {
        EXPECT_NE(diff[k - 1].kind, DiffLineKind::Added) << first << "|" << second;
      }
    }
    ASSERT_EQ(rebuilt_first, first);
    ASSERT_EQ(rebuilt_second, second);
    // Lines removed plus lines added equal both line counts minus twice the shared ones, so the
    // most shared lines means the smallest diff. With 5 and 4 lines and 3 shared, that is 2
    // removed and 1 added.
    EXPECT_EQ(same, lcs_length(split_lines(first), split_lines(second))) << first << "|" << second;
  }
}

}  // namespace
}  // namespace qmrx::sync
