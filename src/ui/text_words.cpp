/*
 * Sorts characters into four classes and moves a caret over the runs they form. Positions in and
 * out are character indices, while line breaks in next_char and prev_char are read at byte offsets
 * obtained from the buffer; nothing here changes the text. next_word and prev_word scan one
 * character at a time and hand a line break at the caret to next_char or prev_char, so that a
 * "\r\n" pair is crossed whole.
 */
#include "ui/text_words.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "util/unicode.h"
#include "util/utf8.h"

namespace qmrx::ui {

namespace {

bool is_cjk(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x323AF);
}

// The character at character index `pos` (which must be inside the text), decoded from
// its own few bytes so that the buffer's gap stays where it is.
char32_t char_at(const TextBuffer& buffer, std::size_t pos) {
  const std::size_t byte = buffer.byte_of_char(pos);
  // A UTF-8 character takes at most four bytes; near the end of the text n is smaller, so the copy
  // stays inside the buffer.
  char bytes[4];
  const std::size_t n = std::min(sizeof bytes, buffer.size() - byte);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = buffer.text()[byte + i];
  std::size_t at = 0;
  return utf8::next(std::string_view(bytes, n), at);
}

CharClass class_at(const TextBuffer& buffer, std::size_t pos) { return char_class(char_at(buffer, pos)); }

}  // namespace

CharClass char_class(char32_t c) {
  if (c == '\n' || c == '\r' || c == '\t' || unicode::is_white_space(c)) return CharClass::Space;
  // Tested before the word check, since ideographs and Hangul syllables are alphabetic too and
  // would otherwise count as Word.
  if (is_cjk(c)) return CharClass::Cjk;
  if (c == '_' || u_isalnum(static_cast<UChar32>(c)) || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) {
    return CharClass::Word;
  }
  return CharClass::Symbol;
}

std::size_t next_char(const TextBuffer& buffer, std::size_t pos) {
  if (pos >= buffer.char_count()) return buffer.char_count();
  const std::size_t byte = buffer.byte_of_char(pos);
  const GapText& text = buffer.text();
  // In "a\r\nb" this takes position 1 to 3; the size test keeps a lone final "\r" from reading
  // past the end.
  if (text[byte] == '\r' && byte + 1 < text.size() && text[byte + 1] == '\n') return pos + 2;
  return pos + 1;
}

std::size_t prev_char(const TextBuffer& buffer, std::size_t pos) {
  if (pos == 0) return 0;
  pos = std::min(pos, buffer.char_count());
  const std::size_t byte = buffer.byte_of_char(pos);
  const GapText& text = buffer.text();
  if (pos >= 2 && byte >= 2 && text[byte - 1] == '\n' && text[byte - 2] == '\r') return pos - 2;
  return pos - 1;
}

static bool is_line_break(char32_t c) { return c == '\n' || c == '\r'; }

std::size_t next_word(const TextBuffer& buffer, std::size_t pos) {
  const std::size_t n = buffer.char_count();
  if (pos >= n) return n;
  // A line break is a stop of its own.
  if (is_line_break(char_at(buffer, pos))) return next_char(buffer, pos);
  // Starting on white space, the run loop is skipped and only the white space is passed. In "foo,
  // bar" the stops from 0 are 3, 5 and 8.
  const CharClass first = class_at(buffer, pos);
  if (first != CharClass::Space) {
    while (pos < n && class_at(buffer, pos) == first) ++pos;
  }
  while (pos < n && class_at(buffer, pos) == CharClass::Space && !is_line_break(char_at(buffer, pos))) ++pos;
  return pos;
}

std::size_t prev_word(const TextBuffer& buffer, std::size_t pos) {
  pos = std::min(pos, buffer.char_count());
  if (pos > 0 && is_line_break(char_at(buffer, pos - 1))) return prev_char(buffer, pos);
  while (pos > 0 && class_at(buffer, pos - 1) == CharClass::Space && !is_line_break(char_at(buffer, pos - 1))) --pos;
  // White space at the start of a line stops here, so one step does not cross into the line above.
  if (pos == 0 || is_line_break(char_at(buffer, pos - 1))) return pos;
  const CharClass cls = class_at(buffer, pos - 1);
  while (pos > 0 && class_at(buffer, pos - 1) == cls) --pos;
  return pos;
}

std::pair<std::size_t, std::size_t> word_at(const TextBuffer& buffer, std::size_t pos) {
  const std::size_t n = buffer.char_count();
  if (n == 0) return {0, 0};
  if (pos >= n) pos = n - 1;
  // At a line's end the click means the run before it.
  if (pos > 0 && char_at(buffer, pos) == '\n') --pos;
  const CharClass cls = class_at(buffer, pos);
  std::size_t start = pos, end = pos + 1;
  // Still a line break after the step back: there is no run to select, so the range is empty.
  if (cls == CharClass::Space && char_at(buffer, pos) == '\n') return {pos, pos};
  while (start > 0 && class_at(buffer, start - 1) == cls && char_at(buffer, start - 1) != '\n') --start;
  while (end < n && class_at(buffer, end) == cls && char_at(buffer, end) != '\n') ++end;
  return {start, end};
}

}  // namespace qmrx::ui
