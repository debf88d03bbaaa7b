#pragma once
// Caret steps over the editor's text: by character (a "\r\n" pair is one step) and by word
// (runs of letters and digits, runs of Chinese, Japanese or Korean script, runs of other
// symbols), in character offsets.

#include <cstddef>
#include <utility>

#include "ui/text_buffer.h"

namespace qmrx::ui {

enum class CharClass { Space, Word, Cjk, Symbol };

CharClass char_class(char32_t c);

std::size_t next_char(const TextBuffer& buffer, std::size_t pos);
std::size_t prev_char(const TextBuffer& buffer, std::size_t pos);
// Ctrl+Right: past the run at the caret, then past the white space after it.
std::size_t next_word(const TextBuffer& buffer, std::size_t pos);
// Ctrl+Left: back over white space, then to the start of the run before it.
std::size_t prev_word(const TextBuffer& buffer, std::size_t pos);
// The run that a double click at `pos` selects.
std::pair<std::size_t, std::size_t> word_at(const TextBuffer& buffer, std::size_t pos);

}  // namespace qmrx::ui
