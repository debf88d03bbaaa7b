#include "notes/search_match.h"

#include <cstdint>
#include <cstring>

#include "notes/search.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace qmrx::notes {
namespace {

bool ascii_chunk(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ull) == 0;
}

// Characters of valid UTF-8: every byte that is not a continuation byte (10xxxxxx) starts
// one. Eight bytes at a time: shifting a word left by one puts each byte's bit 6 on its
// bit 7, so the continuation bytes are those with bit 7 set there and clear in the shift;
// a multiplication adds up those bits (the processor may lack a population count).
std::size_t count_chars(const char* data, std::size_t size) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    const std::uint64_t continuation = ((word & ~(word << 1) & kHighBits) >> 7) * kEveryByte >> 56;
    n += 8 - static_cast<std::size_t>(continuation);
  }
  for (; i < size; ++i) n += (static_cast<unsigned char>(data[i]) & 0xC0) != 0x80;
  return n;
}

std::string line_text_of(std::string_view line) {
  while (line.ends_with('\r')) line.remove_suffix(1);
  const std::size_t cut = utf8::byte_offset(line, HIT_LINE_CHARS);
  return std::string(line.substr(0, cut));
}

}  // namespace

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
  std::u32string chars = utf8::to_u32(keyword);
  needle_chars_ = chars.size();
  if (ignore_case) {
    for (auto& c : chars) c = search_fold(c);
  }
  needle_has_replacement_ = chars.find(utf8::kReplacement) != std::u32string::npos;
  forms_.emplace(chars, ignore_case);
}

bool KeywordMatcher::may_match(std::string_view bytes) const {
  if (!forms_) return false;
  // Raw bytes without a match decode to a text without one (see find_all).
  return needle_has_replacement_ || forms_->find(bytes, 0).begin != KeywordForms::npos;
}

std::size_t KeywordMatcher::piece_overlap() const { return forms_ ? forms_->longest_match() : 0; }

std::size_t KeywordMatcher::find_all(std::string_view path, std::string_view text, std::vector<SearchHit>& hits,
                                     std::size_t limit) {
  if (!forms_ || limit == 0) return 0;
  KeywordForms::Match match{KeywordForms::npos, KeywordForms::npos};
  if (needle_has_replacement_) {
    // U+FFFD matches the invalid sequences too, which exist as such only once decoded.
    if (!is_valid_utf8(text)) {
      valid_ = utf8::decode_lossy(text);
      text = valid_;
    }
    match = forms_->find(text, 0);
  } else {
    // Most texts hold no match. The keyword's forms are whole, valid sequences, each starting
    // where the decoder starts a character, so a match in the raw bytes is a match in the
    // decoded text and the other way round: the text is checked for valid UTF-8 only once
    // something was found.
    match = forms_->find(text, 0);
    if (match.begin != KeywordForms::npos && !is_valid_utf8(text)) {
      valid_ = utf8::decode_lossy(text);
      text = valid_;
      match = forms_->find(text, 0);
    }
  }

  std::size_t added = 0;
  std::uint64_t line = 1;
  std::size_t line_start = 0;  // bytes
  std::uint64_t line_start_char = 0;
  std::size_t counted_to = 0;  // characters are counted up to here, within the current line
  std::uint64_t counted_chars = 0;
  std::uint64_t line_of_text = 0;  // the line `line_text` was taken from
  std::string line_text;
  while (match.begin != KeywordForms::npos && added < limit) {
    while (const void* nl = std::memchr(text.data() + line_start, '\n', match.begin - line_start)) {
      const auto nl_at = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data());
      line_start_char = counted_chars + count_chars(text.data() + counted_to, nl_at - counted_to) + 1;
      line_start = nl_at + 1;
      counted_to = line_start;
      counted_chars = line_start_char;
      ++line;
    }
    counted_chars += count_chars(text.data() + counted_to, match.begin - counted_to);
    counted_to = match.begin;
    if (line_of_text != line) {
      const std::size_t line_end = text.find('\n', match.end);
      line_text = line_text_of(text.substr(line_start, line_end == std::string_view::npos ? std::string_view::npos
                                                                                           : line_end - line_start));
      line_of_text = line;
    }
    hits.push_back(SearchHit{std::string(path), line_text, line, counted_chars - line_start_char + 1, counted_chars,
                             needle_chars_});
    ++added;
    match = forms_->find(text, match.end);
  }
  return added;
}

}  // namespace qmrx::notes
