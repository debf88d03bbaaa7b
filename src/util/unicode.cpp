/*
 * Lower-cases, folds and trims text one code point at a time, with ICU supplying case and white
 * space and the utf8 helpers the decoding.
 */
#include "util/unicode.h"

#include <unicode/uchar.h>

#include "util/utf8.h"

namespace qmrx::unicode {
namespace {
constexpr char32_t kCapitalIWithDot = 0x0130;
constexpr char32_t kFinalSigma = 0x03C2;
constexpr char32_t kSigma = 0x03C3;
}

std::string lowercase_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8::next(text, pos);
    if (c == kCapitalIWithDot) {
      // ICU's single-character mapping gives a plain "i" here and would lose the dot, so the
      // two-character form is written by hand.
      out += "i\u0307";
    } else {
      utf8::append(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
  }
  return out;
}

char32_t fold_char(char32_t c) {
  // Its full lower case is two characters, which would shift every later position.
  if (c == kCapitalIWithDot) return c;
  // A capital sigma lower-cases to the medial form wherever it stands, so a word ending in
  // the final form would never find itself in capitals.
  if (c == kFinalSigma) return kSigma;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::u32string fold_chars(std::u32string_view text) {
  std::u32string out(text);
  for (auto& c : out) c = fold_char(c);
  return out;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    if (!is_white_space(utf8::next(text, pos))) break;
    begin = pos;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Finds the lead byte of the last character: a trailing U+3000 is E3 80 80, so all three bytes
    // go together.
    std::size_t start = utf8::floor_boundary(text, end - 1);
    std::size_t pos = start;
    if (!is_white_space(utf8::next(text, pos))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace qmrx::unicode
