#include "notes/search_match.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "notes/search.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace qmrx::notes {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

// Folding looked up in tables built once: the fold of every code point of the basic plane,
// and for every code point whether some other code point folds to it.
struct FoldTables {
  std::unique_ptr<char32_t[]> bmp = std::make_unique<char32_t[]>(0x10000);
  std::vector<bool> has_other_preimage = std::vector<bool>(kMaxCodePoint + 1, false);
  std::vector<bool> has_non_ascii_preimage = std::vector<bool>(128, false);

  FoldTables() {
    for (char32_t c = 0; c <= kMaxCodePoint; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      const char32_t f = unicode::fold_char(c);
      if (c < 0x10000) bmp[c] = f;
      if (f != c && f <= kMaxCodePoint) {
        has_other_preimage[f] = true;
        if (f < 128 && c >= 128) has_non_ascii_preimage[f] = true;
      }
    }
  }

  char32_t fold(char32_t c) const { return c < 0x10000 ? bmp[c] : unicode::fold_char(c); }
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

void lower_ascii_into(std::string_view text, std::string& out) {
  out.resize(text.size());
  const auto* src = reinterpret_cast<const unsigned char*>(text.data());
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = src[i];
    dst[i] = static_cast<unsigned char>(c + ((static_cast<unsigned char>(c - 'A') < 26) << 5));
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

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    if (i + 8 <= n && ascii_chunk(bytes.data() + i)) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    // One multi-byte sequence, checked by the strict decoder.
    std::size_t pos = i;
    const char32_t c = utf8::next(bytes, pos);
    if (c == utf8::kReplacement && bytes.substr(i, pos - i) != "\xEF\xBF\xBD") return false;
    i = pos;
  }
  return true;
}

KeywordMatcher::KeywordMatcher(std::string_view keyword, bool ignore_case) {
  // A line never holds a line feed, so neither can a match.
  if (keyword.empty() || keyword.find('\n') != std::string_view::npos) return;
  const std::u32string chars = utf8::to_u32(keyword);
  needle_chars_ = chars.size();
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
    if (tables.has_other_preimage[c] || tables.fold(c) != c) caseless = false;
    if (c >= 128) ascii = false;
    if (c < 128 && tables.has_non_ascii_preimage[c]) ascii_preimages_only = false;
  }
  needle_ = utf8::from_u32(folded);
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
  if (!is_valid_utf8(text)) {
    valid_ = utf8::decode_lossy(text);
    text = valid_;
  }
  std::string_view hay = text;
  if (mode_ == Mode::AsciiFold) {
    lower_ascii_into(text, folded_);
    hay = folded_;
  } else if (mode_ == Mode::FullFold) {
    fold_into(text, folded_, fold_tables());
    hay = folded_;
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
