/*
 * Finds a search term by decoding it and the text to code points, folding case on request, and
 * comparing character by character. find_highlights slides a ring as long as the term over the
 * text; the offsets kept beside the characters let it report byte ranges of the original text
 * although it compares folded characters.
 */
#include "ui/text_highlight.h"

#include "util/unicode.h"
#include "util/utf8.h"

namespace qmrx::ui {

namespace {

char32_t fold(char32_t c, bool ignore_case) {
  if (!ignore_case) return c;
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return unicode::fold_char(c);
}

}  // namespace

std::vector<std::pair<std::size_t, char32_t>> highlight_text_chars(std::string_view text, bool ignore_case) {
  std::vector<std::pair<std::size_t, char32_t>> pairs;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    pairs.emplace_back(at, fold(utf8::next(text, pos), ignore_case));
  }
  return pairs;
}

std::u32string highlight_term_chars(std::string_view term, bool ignore_case) {
  std::u32string chars;
  std::size_t pos = 0;
  while (pos < term.size()) chars.push_back(fold(utf8::next(term, pos), ignore_case));
  return chars;
}

std::vector<ByteRange> find_highlights(std::string_view text, std::string_view term, bool ignore_case) {
  std::vector<ByteRange> matches;
  if (term.empty() || text.size() >= kHighlightByteLimit) return matches;
  const std::u32string wanted = highlight_term_chars(term, ignore_case);
  const std::size_t m = wanted.size();
  if (m == 0) return matches;
  // A window of the last m folded characters and their offsets, kept as a ring.
  std::vector<char32_t> window(m);
  std::vector<std::size_t> offsets(m);
  std::size_t filled = 0;  // characters in the window since the last match
  std::size_t head = 0;    // ring index of the oldest character
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = fold(utf8::next(text, pos), ignore_case);
    // head is 0 while the ring fills, so the slots are taken in order from 0.
    const std::size_t slot = (head + filled) % m;
    if (filled < m) {
      window[slot] = c;
      offsets[slot] = at;
      ++filled;
    } else {
      window[head] = c;
      offsets[head] = at;
      head = (head + 1) % m;
    }
    if (filled < m) continue;
    bool equal = true;
    for (std::size_t k = 0; k < m && equal; ++k) equal = window[(head + k) % m] == wanted[k];
    if (!equal) continue;
    // pos already stands past the last matched character, so the end is exclusive.
    matches.push_back({offsets[head], pos});
    if (matches.size() > kHighlightMatchStop) break;
    // Emptying the window keeps matches apart: "aa" in "aaa" gives only bytes 0 to 2, since the
    // third "a" starts a new window.
    filled = 0;
    head = 0;
  }
  return matches;
}

}  // namespace qmrx::ui
