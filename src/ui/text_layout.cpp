/*
 * Measures text with the advance the caller supplies for each glyph, decoding one character at a
 * time and reporting byte offsets. wrap_rows is a greedy single pass that remembers the latest
 * allowed break and goes back to it when a character overflows; text_width and hit_test add up
 * advances from the left.
 */
#include "ui/text_layout.h"

#include <cmath>

#include "ui/text_words.h"
#include "util/utf8.h"

namespace qmrx::ui {

std::vector<std::uint32_t> wrap_rows(std::string_view line, float max_width, const GlyphWidth& width) {
  std::vector<std::uint32_t> rows{0};
  // The negated form also sends NaN here, which max_width <= 0 would let through.
  if (!(max_width > 0.0f) || std::isinf(max_width)) return rows;
  std::size_t row_start = 0;
  float x = 0.0f;
  // The last place this row may break, and the width of the row before it.
  std::size_t breakable = 0;
  float x_at_break = 0.0f;
  CharClass previous = CharClass::Space;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t char_start = pos;
    const char32_t c = utf8::next(line, pos);
    const CharClass cls = char_class(c);
    const float w = width(c);
    if (char_start > row_start && cls != CharClass::Space &&
        (previous == CharClass::Space || cls == CharClass::Cjk || previous == CharClass::Cjk)) {
      breakable = char_start;
      x_at_break = x;
    }
    if (cls != CharClass::Space && char_start > row_start && x + w > max_width) {
      if (breakable > row_start) {
        row_start = breakable;
        // Keeps only the width already carried to the new row: with advances of 1 and a width of
        // 5, "abc def" overflows at "e" with x 5 and x_at_break 4, leaving 1 for "d".
        x -= x_at_break;
      } else {
        row_start = char_start;
        x = 0.0f;
      }
      rows.push_back(static_cast<std::uint32_t>(row_start));
      // With no break left in the new row, a word still too wide is cut at the overflowing
      // character next time.
      breakable = row_start;
      x_at_break = 0.0f;
    }
    x += w;
    previous = cls;
  }
  return rows;
}

float text_width(std::string_view text, const GlyphWidth& width) {
  float x = 0.0f;
  std::size_t pos = 0;
  while (pos < text.size()) x += width(utf8::next(text, pos));
  return x;
}

std::size_t hit_test(std::string_view row, float x, const GlyphWidth& width) {
  float left = 0.0f;
  std::size_t pos = 0;
  while (pos < row.size()) {
    std::size_t next = pos;
    const float w = width(utf8::next(row, next));
    if (x < left + w * 0.5f) return pos;
    left += w;
    pos = next;
  }
  return row.size();
}

}  // namespace qmrx::ui
