/*
 * Checks which byte ranges a term marks in a text, how folding treats single characters, and where
 * highlighting stops. Ranges come in text order, do not overlap and leave out their end. Folded
 * characters carry the byte offset they have in the original text, so a match can be marked there
 * even when case is ignored.
 */
#include "ui/text_highlight.h"

#include <gtest/gtest.h>

namespace qmrx::ui {
namespace {

std::size_t count(std::string_view text, std::string_view term, bool ignore_case) {
  return find_highlights(text, term, ignore_case).size();
}

TEST(TextHighlight, MatchesNeverOverlapAndFoldWhenAsked) {
  EXPECT_EQ(count("aaaa", "aa", false), 2u);
  EXPECT_EQ(count("aaa", "aa", false), 1u);
  EXPECT_EQ(count("abc AbC ABC", "ABC", true), 3u);
  EXPECT_EQ(count("abc AbC ABC", "ABC", false), 1u);
  EXPECT_EQ(count("anything", "", true), 0u);
  // Each Chinese character takes 3 bytes: the first match is 0 to 6, "x" is byte 6, the second
  // match is 7 to 13.
  EXPECT_EQ(find_highlights("中文x中文", "中文", false), (std::vector<ByteRange>{{0, 6}, {7, 13}}));
  // A character whose lower case is two characters stays itself.
  EXPECT_EQ(count("\u0130", "i", true), 0u);
  EXPECT_EQ(count("\u0130", "\u0130", true), 1u);
  // The final sigma folds as the medial one, as the search folds it.
  EXPECT_EQ(count("\u03A3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2 \u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3", "\u03A3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2", true), 2u);
}

TEST(TextHighlight, FoldedPairsKeepPositions) {
  const auto pairs = highlight_text_chars("Aé中", true);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0], std::make_pair(std::size_t{0}, char32_t{'a'}));
  EXPECT_EQ(pairs[1].first, 1u);
  // "A" is byte 0 and "é" takes bytes 1 and 2, so "中" starts at 3.
  EXPECT_EQ(pairs[2].first, 3u);
  EXPECT_EQ(highlight_term_chars("AB", true), U"ab");
  EXPECT_EQ(highlight_term_chars("AB", false), U"AB");
}

TEST(TextHighlight, Limits) {
  std::string text;
  for (int i = 0; i < 6000; ++i) text += "term ";
  const auto matches = find_highlights(text, "term", false);
  // The search stops at 5001 of the 6000 matches. Each "term " is 5 bytes, so the last one starts
  // at 5000 * 5 = 25000.
  ASSERT_EQ(matches.size(), 5001u);
  EXPECT_EQ(matches.front(), (ByteRange{0, 4}));
  EXPECT_EQ(matches.back().start, 5000u * 5);

  std::string big(kHighlightByteLimit - 4, 'x');
  big += "term";
  EXPECT_EQ(count(big, "term", false), 0u);  // 4 MiB exactly: no highlight
  big.pop_back();
  EXPECT_EQ(count(big + "m", "term", false), 0u);
  big.resize(kHighlightByteLimit - 1);
  // The last four bytes are rewritten so that the whole term fits below the limit again.
  big.replace(big.size() - 4, 4, "term");
  EXPECT_EQ(count(big, "term", false), 1u);  // one byte less: highlighted
}

}  // namespace
}  // namespace qmrx::ui
