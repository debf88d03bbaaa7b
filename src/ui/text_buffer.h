#pragma once
// The editor's text: a UTF-8 gap buffer with an index of its lines (byte and character
// starts), so conversions between character and byte offsets and edits stay cheap on
// notes of many megabytes. Bytes are never re-encoded: an edit touches only its range,
// and a frame reads only the lines it draws.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/gap_text.h"

namespace qmrx::ui {

class TextBuffer {
 public:
  TextBuffer() { assign(std::string_view()); }
  explicit TextBuffer(std::string_view text) { assign(text); }

  void assign(std::string_view text);
  void assign(const GapText& text);
  // Byte access, ranges and copies; the whole text in one piece only for rare uses.
  const GapText& text() const { return text_; }
  std::size_t size() const { return text_.size(); }
  std::size_t char_count() const { return char_count_; }
  // Changes with every edit and assignment.
  std::uint64_t revision() const { return revision_; }

  // 1 + the number of line feeds.
  std::size_t line_count() const { return line_starts_.size(); }
  std::size_t line_start(std::size_t line) const { return line_starts_[line]; }
  // The end of the line before its line feed (a carriage return stays in the line).
  std::size_t line_end(std::size_t line) const;
  // The end before a closing "\r\n" or "\n": where End puts the caret.
  std::size_t line_content_end(std::size_t line) const;
  std::size_t line_char_start(std::size_t line) const { return line_char_starts_[line]; }
  // The line in one piece (a line holding the gap is made contiguous: the cost is the line).
  std::string_view line_text(std::size_t line) const;
  // Characters of the line, line feed excluded.
  std::size_t line_char_count(std::size_t line) const;

  std::size_t line_of_byte(std::size_t byte) const;
  std::size_t line_of_char(std::size_t ch) const;
  // The byte offset of character `ch`, clamped to the text's end.
  std::size_t byte_of_char(std::size_t ch) const;
  // The character index of the character boundary at or before `byte`.
  std::size_t char_of_byte(std::size_t byte) const;

  // Replaces bytes [from, to) by `insert`; both ends lie on character boundaries.
  void replace(std::size_t from, std::size_t to, std::string_view insert);

  // The lines an edit replaced: old lines [first, old_last] became [first, new_last].
  struct LineEdit {
    std::size_t first = 0;
    std::size_t old_last = 0;
    std::size_t new_last = 0;
  };
  // Edits since the last call, for caches keyed by line; `reset` when the whole text was
  // assigned in between (the edits are then meaningless).
  struct LineEdits {
    bool reset = false;
    std::vector<LineEdit> edits;
  };
  LineEdits take_line_edits();

 private:
  void index_all();

  GapText text_;
  std::vector<std::size_t> line_starts_;
  std::vector<std::size_t> line_char_starts_;
  std::size_t char_count_ = 0;
  std::uint64_t revision_ = 0;
  LineEdits pending_edits_{true, {}};
};

// Counts UTF-8 characters the way utf8::next does (each invalid subpart is one character).
std::size_t count_chars(std::string_view bytes);
// The same over bytes [from, to) of a gap buffer, without moving its gap.
std::size_t count_chars(const GapText& text, std::size_t from, std::size_t to);

}  // namespace qmrx::ui
