#pragma once
// Row layout of one line of text given the advance of each glyph: where the line wraps at
// a width, how wide a piece is, and which character lies under a horizontal position.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace qmrx::ui {

using GlyphWidth = std::function<float(char32_t)>;

// The byte offsets (relative to the line) where its rows start; the first is 0. Rows break
// after white space or next to Chinese, Japanese and Korean characters, else inside a word
// that is wider than the row; white space may hang past the width. A width of 0 or less,
// or infinity, gives one row.
std::vector<std::uint32_t> wrap_rows(std::string_view line, float max_width, const GlyphWidth& width);

float text_width(std::string_view text, const GlyphWidth& width);

// The byte offset in `row` of the character boundary nearest to `x`.
std::size_t hit_test(std::string_view row, float x, const GlyphWidth& width);

}  // namespace qmrx::ui
