/*
 * Converts between ordered key and value pairs and form-encoded text. Encoding works byte by byte,
 * while decoding first splits at the separators and only then resolves escapes, so an encoded "&"
 * or "=" stays part of its value.
 */
#include "sync/google_drive/form_encoding.h"

#include "util/utf8.h"

namespace qmrx::sync::google_drive {
namespace {

bool stays(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_component(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      // An incomplete or malformed escape is kept literally: "100%" and "%zz" come out unchanged.
      bytes += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += c;
    }
  }
  // UTF-8 is checked only after all bytes are joined, because one character may span several
  // escapes, as in "%C3%A9".
  return utf8::decode_lossy(bytes);
}

}  // namespace

std::string form_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Without the cast, bytes from 0x80 up could be negative and index outside `kHex`. Byte 0xC3
    // gives digits 12 and 3, hence "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (stays(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string form_encode(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    out += form_encode_component(key);
    out += '=';
    out += form_encode_component(value);
  }
  return out;
}

QueryPairs form_decode(std::string_view text) {
  QueryPairs pairs;
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view part = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (part.empty()) continue;
    // Splits at the first "=", so "a=b=c" yields the value "b=c".
    const auto eq = part.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(decode_component(part), std::string{});
    } else {
      pairs.emplace_back(decode_component(part.substr(0, eq)), decode_component(part.substr(eq + 1)));
    }
  }
  return pairs;
}

}  // namespace qmrx::sync::google_drive
