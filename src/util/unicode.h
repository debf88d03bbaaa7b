#pragma once
// Letter case and white space by the Unicode tables (ICU), code point by code point:
// no locale and no context rule such as the final sigma.

#include <string>
#include <string_view>

namespace qmrx::unicode {

// Every character replaced by its full lower-case mapping (U+0130 becomes "i" and a
// combining dot above), so the result may be longer than the text.
std::string lowercase_full(std::string_view text);

// The search's fold: a character becomes its lower case only when that is a single
// character, so positions in the folded text are positions in the original; the final
// sigma folds as the medial one, as its capital does.
char32_t fold_char(char32_t c);
std::u32string fold_chars(std::u32string_view text);

bool is_white_space(char32_t c);
// Unicode white space removed from both ends.
std::string_view trim(std::string_view text);

}  // namespace qmrx::unicode
