#include "notes/search_match.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "notes/search.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace qmrx::notes {
namespace {

// No character from here on has a letter case (the last cased script ends at U+1E94B).
constexpr char32_t kCaselessFrom = 0x20000;

// Folding looked up in tables built once: the fold of every code point of the basic plane,
// and for every code point whether some other code point folds to it.
struct FoldTables {
  std::unique_ptr<char32_t[]> bmp = std::make_unique<char32_t[]>(0x10000);
  std::vector<bool> has_other_preimage = std::vector<bool>(kCaselessFrom, false);
  std::vector<bool> has_non_ascii_preimage = std::vector<bool>(128, false);

  FoldTables() {
    for (char32_t c = 0; c < kCaselessFrom; ++c) {
      const char32_t f = (c >= 0xD800 && c <= 0xDFFF) ? c : unicode::fold_char(c);
      if (c < 0x10000) bmp[c] = f;
      if (f != c && f < kCaselessFrom) {
        has_other_preimage[f] = true;
        if (f < 128 && c >= 128) has_non_ascii_preimage[f] = true;
      }
    }
  }

  char32_t fold(char32_t c) const {
    if (c < 0x10000) return bmp[c];
    return c < kCaselessFrom ? unicode::fold_char(c) : c;
  }
  bool folded_from_others(char32_t c) const { return c < kCaselessFrom && has_other_preimage[c]; }
};

const FoldTables& fold_tables() {
  static const FoldTables tables;
  return tables;
}

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

std::size_t count_chars(const char* data, std::size_t size) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < size; ++i) n += !is_continuation(static_cast<unsigned char>(data[i]));
  return n;
}

// A-Z become a-z; every other byte stays. Eight bytes at a time: a byte is upper case when
// it is ASCII and adding the right offsets to its low seven bits crosses 0x80 at 'A' but
// not yet at 'Z' + 1.
std::uint64_t lower_ascii_word(std::uint64_t w) {
  const std::uint64_t low7 = w & 0x7F7F7F7F7F7F7F7Full;
  const std::uint64_t above_z = low7 + 0x2525252525252525ull;
  const std::uint64_t from_a = low7 + 0x3F3F3F3F3F3F3F3Full;
  const std::uint64_t ascii = ~w & 0x8080808080808080ull;
  const std::uint64_t upper = ascii & (from_a ^ above_z);
  return w | (upper >> 2);
}

void lower_ascii_into(std::string_view text, std::string& out) {
  out.resize(text.size());
  const char* src = text.data();
  char* dst = out.data();
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, src + i, 8);
    w = lower_ascii_word(w);
    std::memcpy(dst + i, &w, 8);
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(src[i]);
    dst[i] = static_cast<char>(c + ((static_cast<unsigned char>(c - 'A') < 26) << 5));
  }
}

bool ascii_chunk(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ull) == 0;
}

// Every character folded; `text` must be valid UTF-8.
void fold_into(std::string_view text, std::string& out, const FoldTables& tables) {
  out.clear();
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      std::size_t j = i + 1;
      while (j < text.size() && static_cast<unsigned char>(text[j]) < 0x80) ++j;
      const std::size_t old = out.size();
      out.resize(old + (j - i));
      for (std::size_t k = i; k < j; ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        out[old + k - i] = static_cast<char>(c + ((static_cast<unsigned char>(c - 'A') < 26) << 5));
      }
      i = j;
      continue;
    }
    const std::size_t start = i;
    const char32_t c = utf8::next(text, i);
    const char32_t f = tables.fold(c);
    if (f == c) {
      out.append(text.data() + start, i - start);
    } else {
      utf8::append(out, f);
    }
  }
}

std::string line_text_of(std::string_view line) {
  while (line.ends_with('\r')) line.remove_suffix(1);
  const std::size_t cut = utf8::byte_offset(line, HIT_LINE_CHARS);
  return std::string(line.substr(0, cut));
}

}  // namespace

std::string_view KeywordMatcher::prepare(std::string_view text) {
  switch (mode_) {
    case Mode::AsciiFold:
      lower_ascii_into(text, folded_);
      return folded_;
    case Mode::FullFold:
      fold_into(text, folded_, fold_tables());
      return folded_;
    default:
      return text;
  }
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  const auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      while (end - p >= 8 && ascii_chunk(reinterpret_cast<const char*>(p))) p += 8;
      continue;
    }
    // The well-formed sequences of Unicode's table 3-7: no overlong forms, no surrogates,
    // nothing above U+10FFFF.
    if (b < 0xC2) return false;
    if (b < 0xE0) {
      if (end - p < 2 || !continuation(p[1])) return false;
      p += 2;
    } else if (b < 0xF0) {
      if (end - p < 3 || !continuation(p[2])) return false;
      const unsigned char b1 = p[1];
      const bool ok = b == 0xE0 ? (b1 >= 0xA0 && b1 <= 0xBF) : b == 0xED ? (b1 >= 0x80 && b1 <= 0x9F) : continuation(b1);
      if (!ok) return false;
      p += 3;
    } else if (b < 0xF5) {
      if (end - p < 4 || !continuation(p[2]) || !continuation(p[3])) return false;
      const unsigned char b1 = p[1];
      const bool ok = b == 0xF0 ? (b1 >= 0x90 && b1 <= 0xBF) : b == 0xF4 ? (b1 >= 0x80 && b1 <= 0x8F) : continuation(b1);
      if (!ok) return false;
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

KeywordMatcher::KeywordMatcher(std::string_view keyword, bool ignore_case) {
  // A line never holds a line feed, so neither can a match.
  if (keyword.empty() || keyword.find('\n') != std::string_view::npos) return;
  const std::u32string chars = utf8::to_u32(keyword);
  needle_chars_ = chars.size();
  needle_has_replacement_ = chars.find(utf8::kReplacement) != std::u32string::npos;
  if (!ignore_case) {
    needle_ = utf8::from_u32(chars);
    mode_ = Mode::Exact;
    return;
  }
  const auto& tables = fold_tables();
  std::u32string folded(chars);
  bool caseless = true;
  bool ascii = true;
  bool ascii_preimages_only = true;
  for (auto& c : folded) {
    c = tables.fold(c);
    // A folded character that nothing else folds to can only match itself.
    if (tables.folded_from_others(c) || tables.fold(c) != c) caseless = false;
    if (c >= 128) ascii = false;
    if (c < 128 && tables.has_non_ascii_preimage[c]) ascii_preimages_only = false;
  }
  needle_ = utf8::from_u32(folded);
  needle_has_replacement_ = folded.find(utf8::kReplacement) != std::u32string::npos;
  if (caseless) {
    mode_ = Mode::Exact;
  } else if (ascii && ascii_preimages_only) {
    mode_ = Mode::AsciiFold;
  } else {
    mode_ = Mode::FullFold;
  }
}

std::size_t KeywordMatcher::find_all(std::string_view path, std::string_view text, std::vector<SearchHit>& hits,
                                     std::size_t limit) {
  if (mode_ == Mode::Never) return 0;
  std::string_view hay = prepare(text);
  // Most texts hold no match. A match in the raw bytes is a match in the decoded text and
  // the other way round (the keyword starts with a lead byte, and invalid sequences become
  // U+FFFD, which only a keyword holding U+FFFD matches), so the text is checked for valid
  // UTF-8 only once something was found.
  if (!needle_has_replacement_ && ::memmem(hay.data(), hay.size(), needle_.data(), needle_.size()) == nullptr) {
    return 0;
  }
  if (!is_valid_utf8(text)) {
    valid_ = utf8::decode_lossy(text);
    text = valid_;
    hay = prepare(text);
  }
  // Folding keeps the characters and line feeds in place but may change byte lengths; then
  // lines of the original are found by counting line feeds in step.
  const bool same_layout = hay.size() == text.size();

  std::size_t added = 0;
  std::uint64_t line = 1;
  std::uint64_t line_start_char = 0;
  std::size_t line_start = 0;       // in `hay`
  std::size_t line_start_text = 0;  // in `text`
  std::size_t pos = 0;
  while (pos + needle_.size() <= hay.size()) {
    const void* found = ::memmem(hay.data() + pos, hay.size() - pos, needle_.data(), needle_.size());
    if (found == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - hay.data());
    while (const void* nl = std::memchr(hay.data() + line_start, '\n', at - line_start)) {
      const std::size_t nl_at = static_cast<std::size_t>(static_cast<const char*>(nl) - hay.data());
      line_start_char += count_chars(hay.data() + line_start, nl_at - line_start) + 1;
      line_start = nl_at + 1;
      line_start_text = same_layout ? line_start : text.find('\n', line_start_text) + 1;
      ++line;
    }
    if (added == limit) break;
    const std::uint64_t column0 = count_chars(hay.data() + line_start, at - line_start);
    const std::size_t line_end = text.find('\n', line_start_text);
    const std::string_view line_view =
        text.substr(line_start_text, line_end == std::string_view::npos ? std::string_view::npos : line_end - line_start_text);
    hits.push_back(SearchHit{std::string(path), line_text_of(line_view), line, column0 + 1, line_start_char + column0,
                             needle_chars_});
    ++added;
    pos = at + needle_.size();
  }
  return added;
}

}  // namespace qmrx::notes
