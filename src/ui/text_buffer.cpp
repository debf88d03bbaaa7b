/*
 * Stores the text in a gap buffer and keeps two parallel arrays over it, the byte start and the
 * character start of each line. Assigning rebuilds both arrays from scratch, while replace indexes
 * only the inserted text and shifts the entries after it. Lookups search one array for the line
 * and then scan inside that line, so their cost follows the line's length. Both ways of changing
 * the text raise the revision and leave a record for take_line_edits.
 */
#include "ui/text_buffer.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace qmrx::ui {

// The note text is always valid UTF-8 (files are decoded on load), so a character starts
// at every byte that is not a continuation byte.
std::size_t count_chars(std::string_view bytes) {
  // Continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80 for them; "é" (C3
  // A9) adds 1 + 0.
  std::size_t count = 0;
  for (const char c : bytes) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// A character split between the two pieces still counts once, because its first byte alone is
// counted.
std::size_t count_chars(const GapText& text, std::size_t from, std::size_t to) {
  const auto [before, after] = text.pieces(from, to);
  return count_chars(before) + count_chars(after);
}

namespace {

// Appends the starts of the lines that begin inside `text[from, to)` (after each line feed).
void index_lines(const GapText& text, std::size_t from, std::size_t to, std::size_t char_base,
                 std::vector<std::size_t>& starts, std::vector<std::size_t>& char_starts) {
  std::size_t chars = char_base;
  const auto [before, after] = text.pieces(from, to);
  std::size_t base = from;
  for (const std::string_view piece : {before, after}) {
    std::size_t pos = 0;
    while (pos < piece.size()) {
      const std::size_t lf = std::min(piece.find('\n', pos), piece.size());
      chars += count_chars(piece.substr(pos, lf - pos));
      if (lf == piece.size()) break;
      // The line feed counts as a character of the line it ends, so the next line starts one past
      // it.
      chars += 1;
      starts.push_back(base + lf + 1);
      char_starts.push_back(chars);
      pos = lf + 1;
    }
    // Positions in the second piece are relative to it, so the base moves on by the first piece's
    // length.
    base += piece.size();
  }
}

}  // namespace

void TextBuffer::assign(std::string_view text) {
  text_.assign(text);
  index_all();
}

void TextBuffer::assign(const GapText& text) {
  text_ = text;
  index_all();
}

void TextBuffer::index_all() {
  line_starts_.assign(1, 0);
  line_char_starts_.assign(1, 0);
  index_lines(text_, 0, text_.size(), 0, line_starts_, line_char_starts_);
  char_count_ = count_chars(text_, 0, text_.size());
  ++revision_;
  pending_edits_ = {true, {}};
}

// Leaves a record with `reset` false, and from then on replace collects edits again.
TextBuffer::LineEdits TextBuffer::take_line_edits() { return std::exchange(pending_edits_, LineEdits{}); }

std::size_t TextBuffer::line_end(std::size_t line) const {
  return line + 1 < line_starts_.size() ? line_starts_[line + 1] - 1 : text_.size();
}

// The last line has no line feed, so a carriage return at its end counts as content.
std::size_t TextBuffer::line_content_end(std::size_t line) const {
  std::size_t end = line_end(line);
  if (line + 1 < line_starts_.size() && end > line_starts_[line] && text_[end - 1] == '\r') --end;
  return end;
}

std::string_view TextBuffer::line_text(std::size_t line) const {
  const std::size_t start = line_starts_[line];
  return text_.range(start, line_end(line));
}

std::size_t TextBuffer::line_char_count(std::size_t line) const {
  // The next line's start less 1 leaves out the line feed; the last line runs to the end of the
  // text.
  const std::size_t next = line + 1 < line_starts_.size() ? line_char_starts_[line + 1] - 1 : char_count_;
  return next - line_char_starts_[line];
}

std::size_t TextBuffer::line_of_byte(std::size_t byte) const {
  const auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), byte);
  return static_cast<std::size_t>(it - line_starts_.begin()) - 1;
}

std::size_t TextBuffer::line_of_char(std::size_t ch) const {
  const auto it = std::upper_bound(line_char_starts_.begin(), line_char_starts_.end(), ch);
  return static_cast<std::size_t>(it - line_char_starts_.begin()) - 1;
}

std::size_t TextBuffer::byte_of_char(std::size_t ch) const {
  if (ch >= char_count_) return text_.size();
  const std::size_t line = line_of_char(ch);
  std::size_t pos = line_starts_[line];
  std::size_t remaining = ch - line_char_starts_[line];
  while (remaining > 0) {
    ++pos;
    while (pos < text_.size() && (static_cast<unsigned char>(text_[pos]) & 0xC0) == 0x80) ++pos;
    --remaining;
  }
  return pos;
}

// Offsets past the end are clamped, and one inside a character moves back to its first byte before
// the line is looked up.
std::size_t TextBuffer::char_of_byte(std::size_t byte) const {
  byte = std::min(byte, text_.size());
  while (byte > 0 && byte < text_.size() && (static_cast<unsigned char>(text_[byte]) & 0xC0) == 0x80) --byte;
  const std::size_t line = line_of_byte(byte);
  return line_char_starts_[line] + count_chars(text_, line_starts_[line], byte);
}

void TextBuffer::replace(std::size_t from, std::size_t to, std::string_view insert) {
  assert(from <= to && to <= text_.size());
  const std::size_t first = line_of_byte(from);
  const std::size_t last = line_of_byte(to);
  // The removed characters must be counted before the text changes, as must the character position
  // of `from`.
  const std::size_t removed_chars = count_chars(text_, from, to);
  const std::size_t inserted_chars = count_chars(insert);
  const std::size_t from_char = line_char_starts_[first] + count_chars(text_, line_starts_[first], from);
  text_.replace(from, to, insert);

  // Lines after `last` keep their starts, shifted; the lines in between are indexed again.
  std::vector<std::size_t> starts, char_starts;
  index_lines(text_, from, from + insert.size(), from_char, starts, char_starts);
  const auto byte_shift = static_cast<std::ptrdiff_t>(insert.size()) - static_cast<std::ptrdiff_t>(to - from);
  const auto char_shift = static_cast<std::ptrdiff_t>(inserted_chars) - static_cast<std::ptrdiff_t>(removed_chars);
  // Runs before the erase below, while `last` still fits the old numbering. The shifts are signed
  // because an edit may shorten the text.
  for (std::size_t i = last + 1; i < line_starts_.size(); ++i) {
    line_starts_[i] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(line_starts_[i]) + byte_shift);
    line_char_starts_[i] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(line_char_starts_[i]) + char_shift);
  }
  const auto begin = static_cast<std::ptrdiff_t>(first + 1);
  const auto end = static_cast<std::ptrdiff_t>(last + 1);
  line_starts_.erase(line_starts_.begin() + begin, line_starts_.begin() + end);
  line_starts_.insert(line_starts_.begin() + begin, starts.begin(), starts.end());
  line_char_starts_.erase(line_char_starts_.begin() + begin, line_char_starts_.begin() + end);
  line_char_starts_.insert(line_char_starts_.begin() + begin, char_starts.begin(), char_starts.end());
  char_count_ = char_count_ - removed_chars + inserted_chars;
  ++revision_;
  // After an assignment the whole text is already marked as new, so single edits are not recorded
  // until the record is taken.
  if (!pending_edits_.reset) pending_edits_.edits.push_back({first, last, first + starts.size()});
}

}  // namespace qmrx::ui
