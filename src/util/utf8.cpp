/*
 * Decodes and encodes UTF-8 around one strict check of the sequence at a position. Validation,
 * lossy decoding and `next` all rely on that check, so they agree on what is ill-formed and how
 * many bytes a bad piece takes. The counting and converting walks step with `next`, so a replaced
 * piece counts as one character. Code points are written through `append`.
 */
#include "util/utf8.h"

namespace qmrx::utf8 {
namespace {

bool in(unsigned char byte, unsigned char lo, unsigned char hi) { return byte >= lo && byte <= hi; }

// Length of the well-formed sequence at `pos`, or 0 when the sequence is ill-formed;
// `consumed` receives the length of its maximal subpart (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t& consumed) {
  // Not bounds-checked: `pos` must be before the end.
  const auto b0 = static_cast<unsigned char>(s[pos]);
  consumed = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  // The narrowed ranges shut out overlong forms (after E0 and F0), surrogates (after ED) and
  // values above U+10FFFF (after F4).
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (in(b0, 0xC2, 0xDF)) {
    need = 2;
  } else if (b0 == 0xE0) {
    need = 3, lo = 0xA0;
  } else if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) {
    need = 3;
  } else if (b0 == 0xED) {
    need = 3, hi = 0x9F;
  } else if (b0 == 0xF0) {
    need = 4, lo = 0x90;
  } else if (in(b0, 0xF1, 0xF3)) {
    need = 4;
  } else if (b0 == 0xF4) {
    need = 4, hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (pos + i >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[pos + i]);
    const bool ok = i == 1 ? in(b, lo, hi) : in(b, 0x80, 0xBF);
    if (!ok) return 0;
    // Only accepted bytes count: E2 82 41 leaves 2, so the 41 is decoded on its own next.
    consumed = i + 1;
  }
  return need;
}

// Needs a length that `sequence_length` approved, as it checks nothing itself. The mask keeps the
// lead byte's payload: E4 B8 AD gives 4, then 0x138, then 0x4E2D.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t len) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (len == 1) return b0;
  char32_t cp = b0 & (0xFF >> (len + 1));
  for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  return cp;
}

}  // namespace

bool is_valid(std::string_view bytes) {
  std::size_t pos = 0, consumed = 0;
  while (pos < bytes.size()) {
    const auto len = sequence_length(bytes, pos, consumed);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

char32_t next(std::string_view text, std::size_t& pos) {
  std::size_t consumed = 0;
  const auto len = sequence_length(text, pos, consumed);
  if (len == 0) {
    // At least 1, so loops built on this function end on malformed input too.
    pos += consumed;
    return kReplacement;
  }
  const char32_t cp = decode_at(text, pos, len);
  pos += len;
  return cp;
}

std::string decode_lossy(std::string_view bytes, bool* lossy) {
  std::string out;
  out.reserve(bytes.size());
  bool replaced = false;
  std::size_t pos = 0, consumed = 0;
  while (pos < bytes.size()) {
    const auto len = sequence_length(bytes, pos, consumed);
    if (len == 0) {
      append(out, kReplacement);
      replaced = true;
      pos += consumed;
    } else {
      out.append(bytes.substr(pos, len));
      pos += len;
    }
  }
  if (lossy) *lossy = replaced;
  return out;
}

void append(std::string& out, char32_t cp) {
  // Surrogates and values above U+10FFFF have no UTF-8 form; their replacement leaves by the
  // three-byte branch as EF BF BD.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode(char32_t code_point) {
  std::string out;
  append(out, code_point);
  return out;
}

std::u32string to_u32(std::string_view text) {
  std::u32string out;
  // Each code point takes at least one byte, so the byte count is room enough.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) out.push_back(next(text, pos));
  return out;
}

std::string from_u32(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) append(out, cp);
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) next(text, pos);
  return count;
}

// Steps back over continuation bytes: in 61 E4 B8 AD, index 2 or 3 gives 1. An index at or past
// the end gives the size.
std::size_t floor_boundary(std::string_view text, std::size_t byte_index) {
  if (byte_index >= text.size()) return text.size();
  while (byte_index > 0 && (static_cast<unsigned char>(text[byte_index]) & 0xC0) == 0x80) --byte_index;
  return byte_index;
}

// Walks from the start, so the cost grows with the index. In "ab中c" index 3 gives byte 5.
std::size_t byte_offset(std::string_view text, std::size_t char_index) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < char_index && pos < text.size(); ++i) next(text, pos);
  return pos;
}

}  // namespace qmrx::utf8
