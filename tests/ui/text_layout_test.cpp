#include "ui/text_layout.h"

#include <gtest/gtest.h>

#include <limits>

#include "ui/editor_rows.h"

namespace qmrx::ui {
namespace {

// ASCII 1 wide, everything else 2 wide: a monospace font with double-width Chinese.
float cell(char32_t c) { return c < 0x80 ? 1.0f : 2.0f; }

std::vector<std::uint32_t> rows_of(std::string_view text, float width) { return wrap_rows(text, width, cell); }

TEST(TextLayout, WrapsAtSpacesBetweenChineseAndInsideLongWords) {
  using Rows = std::vector<std::uint32_t>;
  EXPECT_EQ(rows_of("hello world", 8), (Rows{0, 6}));       // after the space
  EXPECT_EQ(rows_of("hello world", 100), (Rows{0}));
  EXPECT_EQ(rows_of("abcdefghij", 4), (Rows{0, 4, 8}));     // a word wider than the row
  EXPECT_EQ(rows_of("中文字體", 4), (Rows{0, 6}));           // two double-width characters a row
  EXPECT_EQ(rows_of("ab中文", 4), (Rows{0, 5}));             // break before a Chinese character
  EXPECT_EQ(rows_of("abc    ", 3), (Rows{0}));               // trailing spaces hang
  EXPECT_EQ(rows_of("", 3), (Rows{0}));
  EXPECT_EQ(rows_of("hello world", 0), (Rows{0}));           // no wrapping
  EXPECT_EQ(rows_of("hello world", std::numeric_limits<float>::infinity()), (Rows{0}));
}

TEST(TextLayout, WidthAndHitTest) {
  EXPECT_FLOAT_EQ(text_width("a中😀", cell), 5.0f);
  EXPECT_EQ(hit_test("a中b", 0.4f, cell), 0u);
  EXPECT_EQ(hit_test("a中b", 0.6f, cell), 1u);
  EXPECT_EQ(hit_test("a中b", 2.1f, cell), 4u);  // past the middle of 中
  EXPECT_EQ(hit_test("a中b", 50.0f, cell), 5u);
}

TEST(EditorRows, EstimatesUntilMeasuredAndFollowsEdits) {
  TextBuffer buffer("short\n" + std::string(25, 'x') + "\nend");
  EditorRows rows;
  EditorRows::Metrics metrics;
  metrics.wrap_width = 10.0f;
  metrics.narrow = 1.0f;
  metrics.wide = 2.0f;
  rows.update(buffer, metrics);
  EXPECT_EQ(rows.total_rows(), 5u);  // 1 + 3 + 1 by estimate
  EXPECT_EQ(rows.first_row(2), 4u);
  EXPECT_EQ(rows.line_of_row(3), std::make_pair(std::size_t{1}, std::size_t{2}));
  EXPECT_EQ(rows.rows(buffer, 1, cell).size(), 3u);

  buffer.replace(0, 0, "new line\n");
  rows.update(buffer, metrics);
  EXPECT_EQ(rows.total_rows(), 6u);
  EXPECT_EQ(rows.line_of_row(5), std::make_pair(std::size_t{3}, std::size_t{0}));

  metrics.wrap_width = 0.0f;  // no wrapping: one row a line
  rows.update(buffer, metrics);
  EXPECT_EQ(rows.total_rows(), 4u);
  EXPECT_FLOAT_EQ(rows.widest_estimate(), 25.0f);
}

}  // namespace
}  // namespace qmrx::ui
