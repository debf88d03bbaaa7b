#pragma once
// The search term's occurrences in the open note, as byte ranges to paint behind the text.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qmrx::ui {

// Texts of this many bytes or more are shown without highlight.
inline constexpr std::size_t kHighlightByteLimit = 4'194'304;
// The scan stops once more than this many matches are recorded.
inline constexpr std::size_t kHighlightMatchStop = 5000;

// One (byte offset, character) pair per character, each folded when `ignore_case` is set.
std::vector<std::pair<std::size_t, char32_t>> highlight_text_chars(std::string_view text, bool ignore_case);
std::u32string highlight_term_chars(std::string_view term, bool ignore_case);

struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// Non-overlapping occurrences from the start of the text, at most 5001; none for an empty
// term or a text at the byte limit. Compares character by character like the pair lists
// above, without building them.
std::vector<ByteRange> find_highlights(std::string_view text, std::string_view term, bool ignore_case);

}  // namespace qmrx::ui
