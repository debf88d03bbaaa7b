#include "notes/search_forms.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/unicode.h"
#include "util/utf8.h"

namespace qmrx::notes {
namespace {

// No character from here on has a letter case (the last cased script ends at U+1E94B).
constexpr char32_t kCaselessFrom = 0x20000;

// The fold of every code point of the basic plane, and for every cased code point the
// others that fold to it; built once.
struct FoldTables {
  std::unique_ptr<char32_t[]> bmp = std::make_unique<char32_t[]>(0x10000);
  std::vector<std::pair<char32_t, char32_t>> preimages;  // (fold, code point), sorted

  FoldTables() {
    for (char32_t c = 0; c < kCaselessFrom; ++c) {
      const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
      const char32_t f = surrogate ? c : unicode::fold_char(c);
      if (c < 0x10000) bmp[c] = f;
      if (f != c) preimages.emplace_back(f, c);
    }
    std::ranges::sort(preimages);
  }

  char32_t fold(char32_t c) const {
    if (c < 0x10000) return bmp[c];
    return c < kCaselessFrom ? unicode::fold_char(c) : c;
  }

  // Every character whose fold is `folded`.
  std::vector<char32_t> folding_to(char32_t folded) const {
    std::vector<char32_t> out;
    if (fold(folded) == folded) out.push_back(folded);
    auto it = std::ranges::lower_bound(preimages, std::pair<char32_t, char32_t>(folded, 0));
    for (; it != preimages.end() && it->first == folded; ++it) out.push_back(it->second);
    return out;
  }
};

// Never destroyed: a search thread is never joined and may still fold at exit.
const FoldTables& fold_tables() {
  static const FoldTables* const tables = new FoldTables;
  return *tables;
}

// A rough share, in parts per ten thousand, of each byte value in notes of any script, to
// anchor the scan on what is likely rarest in the keyword: spaces, common letters and the
// lead bytes of Han characters are frequent; a Latin letter with a mark or a continuation
// byte (spread over 64 values) is rare. Only the order of these figures matters.
double byte_share(std::uint8_t b) {
  static constexpr double kLetters[26] = {450, 80, 170, 220, 700, 120, 100, 300, 400, 8,  40, 230, 140,
                                          400, 430, 110, 6,  350, 370, 500, 160, 60, 90,  12, 90, 6};
  if (b >= 'a' && b <= 'z') return kLetters[b - 'a'];
  if (b >= 'A' && b <= 'Z') return 5 + kLetters[b - 'A'] / 10;
  if (b >= '0' && b <= '9') return 40;
  switch (b) {
    case ' ': return 1200;
    case '\n': return 150;
    case '.': return 80;
    case ',': return 70;
    case '-': return 40;
    default: break;
  }
  if (b < 0x80) return b < 0x20 ? 1 : 15;
  if (b < 0xC0) return 25;
  if (b < 0xC2 || b > 0xF4) return 0.5;
  if (b == 0xC3) return 15;
  if (b == 0xCE || b == 0xCF) return 10;
  if (b == 0xD0 || b == 0xD1) return 20;
  if (b < 0xE0) return 5;
  if (b >= 0xE4 && b <= 0xE9) return 150;
  if (b == 0xE2) return 15;
  if (b == 0xE3) return 20;
  if (b >= 0xEA && b <= 0xED) return 10;
  if (b < 0xF0) return 5;
  return 3;
}

using BytePattern = KeywordForms::BytePattern;

// The patterns that let through each of `values` at one place: two values one bit apart
// (an ASCII letter's two cases) share one pattern, and more than four are widened into one.
std::vector<BytePattern> patterns_of(const std::vector<std::uint8_t>& values) {
  std::vector<BytePattern> out;
  for (const std::uint8_t b : values) {
    if (std::ranges::any_of(out, [&](const BytePattern& p) { return (b | p.mask) == p.value; })) continue;
    const auto merged = std::ranges::find_if(out, [&](const BytePattern& p) {
      return p.mask == 0 && std::has_single_bit(static_cast<unsigned>(p.value ^ b));
    });
    if (merged != out.end()) {
      merged->mask = static_cast<std::uint8_t>(merged->value ^ b);
      merged->value = static_cast<std::uint8_t>(merged->value | b);
    } else {
      out.push_back({0, b});
    }
  }
  if (out.size() > 4) {
    std::uint8_t mask = 0;
    for (const auto& p : out) mask |= static_cast<std::uint8_t>(p.value ^ out.front().value);
    out = {{mask, static_cast<std::uint8_t>(out.front().value | mask)}};
  }
  return out;
}

// The share of bytes that fit any of `patterns`.
double share_of(const std::vector<BytePattern>& patterns) {
  double sum = 0;
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    if (std::ranges::any_of(patterns, [&](const BytePattern& p) { return (byte | p.mask) == p.value; })) {
      sum += byte_share(byte);
    }
  }
  return sum / 10000;
}

// One byte place of an anchor: its distance from the anchor's start and what may be there.
struct ProbePlace {
  std::size_t offset = 0;
  std::vector<BytePattern> patterns;
  double share = 0;
};

}  // namespace

char32_t search_fold(char32_t c) { return fold_tables().fold(c); }

KeywordForms::KeywordForms(std::u32string_view keyword, bool ignore_case) {
  const auto& tables = fold_tables();
  for (const char32_t k : keyword) {
    std::vector<std::string> forms;
    if (ignore_case) {
      for (const char32_t c : tables.folding_to(k)) forms.push_back(utf8::encode(c));
    } else {
      forms.push_back(utf8::encode(k));
    }
    forms_.push_back(std::move(forms));
  }
  // A folded character that is not its own fold and that nothing folds to cannot match.
  if (forms_.empty() || std::ranges::any_of(forms_, [](const auto& forms) { return forms.empty(); })) {
    never_ = true;
    return;
  }
  const auto fixed_length = [](const std::vector<std::string>& forms) {
    return std::ranges::all_of(forms, [&](const std::string& f) { return f.size() == forms.front().size(); });
  };

  // An anchor is a run of characters whose forms all have one length, so each of its bytes
  // has a fixed place, followed by the first bytes of the next character that every one of
  // its forms has (a letter whose cases differ in length, such as "ß" and "ẞ"). The scan
  // probes the two places of an anchor least likely to fit by chance; the anchor chosen is
  // the one whose probes are rarest together, so "Straße" is found through its "ß" and
  // not through "tra".
  double best_score = 2;
  for (std::size_t first = 0; first < forms_.size(); ++first) {
    if (first > 0 && fixed_length(forms_[first - 1])) continue;  // within a run
    std::vector<ProbePlace> places;
    std::size_t offset = 0;
    for (std::size_t j = first; j < forms_.size(); ++j) {
      std::size_t common = forms_[j].front().size();
      for (const auto& form : forms_[j]) common = std::min(common, form.size());
      for (std::size_t i = 0; i < common; ++i) {
        std::vector<std::uint8_t> values;
        for (const auto& form : forms_[j]) values.push_back(static_cast<std::uint8_t>(form[i]));
        ProbePlace place{offset + i, patterns_of(values), 0};
        place.share = share_of(place.patterns);
        places.push_back(std::move(place));
      }
      if (!fixed_length(forms_[j])) break;
      offset += common;
    }
    std::size_t rarest = 0;
    for (std::size_t i = 1; i < places.size(); ++i) {
      if (places[i].share < places[rarest].share) rarest = i;
    }
    std::size_t second = rarest;
    const auto distance = [&](std::size_t i) {
      return i > rarest ? places[i].offset - places[rarest].offset : places[rarest].offset - places[i].offset;
    };
    for (std::size_t i = 0; i < places.size(); ++i) {
      if (i == rarest) continue;
      if (second == rarest || places[i].share < places[second].share ||
          (places[i].share == places[second].share && distance(i) > distance(second))) {
        second = i;
      }
    }
    const double score = places[rarest].share * (second == rarest ? 1 : places[second].share);
    if (score >= best_score) continue;
    best_score = score;
    anchor_first_ = first;
    const std::size_t chosen[2] = {rarest, second};
    for (int k = 0; k < 2; ++k) {
      const ProbePlace& place = places[chosen[k]];
      probes_.offset[k] = place.offset;
      probes_.count[k] = static_cast<int>(place.patterns.size());
      std::ranges::copy(place.patterns, probes_.any_of[k]);
    }
  }
  for (std::size_t j = 0; j < anchor_first_; ++j) {
    std::size_t shortest = forms_[j].front().size();
    for (const auto& form : forms_[j]) shortest = std::min(shortest, form.size());
    before_anchor_min_ += shortest;
  }
}

std::size_t KeywordForms::longest_match() const {
  std::size_t bytes = 0;
  for (const auto& forms : forms_) {
    std::size_t longest = 0;
    for (const auto& form : forms) longest = std::max(longest, form.size());
    bytes += longest;
  }
  return bytes;
}

std::pair<std::size_t, std::size_t> KeywordForms::probe_offsets() const {
  std::size_t before = 0;
  for (std::size_t j = 0; j < anchor_first_; ++j) before += forms_[j].front().size();
  return {before + probes_.offset[0], before + probes_.offset[1]};
}

bool KeywordForms::forwards(std::string_view text, std::size_t first, std::size_t last, std::size_t& pos) const {
  for (std::size_t j = first; j < last; ++j) {
    bool found = false;
    for (const auto& form : forms_[j]) {
      if (text.size() - pos >= form.size() && std::memcmp(text.data() + pos, form.data(), form.size()) == 0) {
        pos += form.size();
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool KeywordForms::backwards(std::string_view text, std::size_t first, std::size_t last, std::size_t& pos) const {
  for (std::size_t j = last; j-- > first;) {
    bool found = false;
    for (const auto& form : forms_[j]) {
      if (pos >= form.size() && std::memcmp(text.data() + pos - form.size(), form.data(), form.size()) == 0) {
        pos -= form.size();
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

namespace {

using Probes = KeywordForms::Probes;

inline bool fits(const Probes& s, int k, std::uint8_t b) {
  for (int a = 0; a < s.count[k]; ++a) {
    if ((b | s.any_of[k][a].mask) == s.any_of[k][a].value) return true;
  }
  return false;
}

#if defined(__SSE2__)
// Lanes of `x` that fit one of the first N patterns of probe k.
template <int N>
inline __m128i fitting(__m128i x, const __m128i (&mask)[4], const __m128i (&value)[4]) {
  __m128i any = _mm_cmpeq_epi8(_mm_or_si128(x, mask[0]), value[0]);
  for (int a = 1; a < N; ++a) any = _mm_or_si128(any, _mm_cmpeq_epi8(_mm_or_si128(x, mask[a]), value[a]));
  return any;
}

// The vector part of scan for N0 and N1 patterns (N1 = 0: the second probe is the first).
template <int N0, int N1>
std::size_t scan_blocks(const char* data, std::size_t size, std::size_t& pos, std::size_t end, const Probes& s) {
  __m128i mask[2][4], value[2][4];
  for (int k = 0; k < 2; ++k) {
    for (int a = 0; a < 4; ++a) {
      const int i = a < s.count[k] ? a : 0;
      mask[k][a] = _mm_set1_epi8(static_cast<char>(s.any_of[k][i].mask));
      value[k][a] = _mm_set1_epi8(static_cast<char>(s.any_of[k][i].value));
    }
  }
  const std::size_t reach = std::max(s.offset[0], s.offset[1]);
  const char* p0 = data + s.offset[0];
  const char* p1 = data + s.offset[1];
  // Two blocks of 16 positions a round: fewer branches on the common no-candidate path.
  for (; pos + 32 <= end && pos + reach + 32 <= size; pos += 32) {
    __m128i low = fitting<N0>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + pos)), mask[0], value[0]);
    __m128i high = fitting<N0>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + pos + 16)), mask[0], value[0]);
    if constexpr (N1 > 0) {
      low = _mm_and_si128(low, fitting<N1>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + pos)), mask[1], value[1]));
      high = _mm_and_si128(high, fitting<N1>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + pos + 16)), mask[1], value[1]));
    }
    const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(low)) | (static_cast<unsigned>(_mm_movemask_epi8(high)) << 16);
    if (bits != 0) return pos + static_cast<std::size_t>(std::countr_zero(bits));
  }
  return KeywordForms::npos;
}

template <int N0>
std::size_t scan_blocks_for(const char* data, std::size_t size, std::size_t& pos, std::size_t end, const Probes& s) {
  const bool one_probe = s.offset[0] == s.offset[1];
  switch (one_probe ? 0 : s.count[1]) {
    case 0: return scan_blocks<N0, 0>(data, size, pos, end, s);
    case 1: return scan_blocks<N0, 1>(data, size, pos, end, s);
    case 2: return scan_blocks<N0, 2>(data, size, pos, end, s);
    case 3: return scan_blocks<N0, 3>(data, size, pos, end, s);
    default: return scan_blocks<N0, 4>(data, size, pos, end, s);
  }
}
#endif

// The first position p in [pos, end) whose bytes at p + offset fit both probes; `end` is
// such that p + offset stays inside the text.
std::size_t scan(const char* data, std::size_t size, std::size_t pos, std::size_t end, const Probes& s) {
#if defined(__SSE2__)
  std::size_t found = KeywordForms::npos;
  switch (s.count[0]) {
    case 1: found = scan_blocks_for<1>(data, size, pos, end, s); break;
    case 2: found = scan_blocks_for<2>(data, size, pos, end, s); break;
    case 3: found = scan_blocks_for<3>(data, size, pos, end, s); break;
    default: found = scan_blocks_for<4>(data, size, pos, end, s); break;
  }
  if (found != KeywordForms::npos) return found;
#endif
  for (; pos < end; ++pos) {
    if (fits(s, 0, static_cast<std::uint8_t>(data[pos + s.offset[0]])) &&
        fits(s, 1, static_cast<std::uint8_t>(data[pos + s.offset[1]]))) {
      return pos;
    }
  }
  return KeywordForms::npos;
}

}  // namespace

std::size_t KeywordForms::next_candidate(std::string_view text, std::size_t pos) const {
  const std::size_t reach = std::max(probes_.offset[0], probes_.offset[1]);
  if (text.size() <= reach) return npos;
  return scan(text.data(), text.size(), pos, text.size() - reach, probes_);
}

KeywordForms::Match KeywordForms::find(std::string_view text, std::size_t from) const {
  if (never_) return {npos, npos};
  // A match beginning at `from` has its anchor at least this far on.
  std::size_t pos = from + before_anchor_min_;
  while (pos < text.size()) {
    const std::size_t candidate = next_candidate(text, pos);
    if (candidate == npos) break;
    std::size_t end = candidate;
    std::size_t begin = candidate;
    if (forwards(text, anchor_first_, forms_.size(), end) && backwards(text, 0, anchor_first_, begin) && begin >= from) {
      return {begin, end};
    }
    pos = candidate + 1;
  }
  return {npos, npos};
}

}  // namespace qmrx::notes
