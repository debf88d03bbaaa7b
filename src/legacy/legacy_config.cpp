/*
 * Turns configuration text into typed settings with plain text searches. The parser cuts the text
 * at each "<add", pulls key and value out of the piece and decodes their entities, and lets the
 * key pick how the value is read. Font sizes pass a check of the text's shape before they are
 * converted. No errors are reported: unusable input shows only as an absent value.
 */
#include "legacy/legacy_config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "util/ascii.h"
#include "util/unicode.h"

namespace qmrx::legacy {
namespace {

constexpr std::string_view kElementStart = "<add";


// The first `name="..."` of the element; white space around "=" and single quotes do
// not count, exactly as the predecessor wrote and read them.
std::optional<std::string> attribute(std::string_view element, std::string_view name) {
  const std::string opening = std::string(name) + "=\"";
  const auto start = element.find(opening);
  if (start == std::string_view::npos) return std::nullopt;
  const auto value_start = start + opening.size();
  const auto end = element.find('"', value_start);
  if (end == std::string_view::npos) return std::nullopt;
  // Decoded only after the closing quote is found, so an "&quot;" inside the value does not end it
  // early.
  return xml_unescape(element.substr(value_start, end - value_start));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal ::= Digit+ ('.' Digit*)? | '.' Digit+, then an optional exponent.
bool is_decimal_text(std::string_view text) {
  std::size_t i = 0;
  std::size_t int_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++frac_digits;
  }
  // An empty text or a lone "." stops here, while "5." and ".5" go on.
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exp_digits;
    // An exponent needs a digit, so "1e" and "1e+" are refused.
    if (exp_digits == 0) return false;
  }
  // Anything left over refuses the whole text: "12px" stops at 2 of 4 characters.
  return i == text.size();
}

}  // namespace

std::string xml_unescape(std::string_view text) {
  // One pass: each entity is replaced where it starts, and what a replacement yields is
  // never read again, which is what the five replacements in turn, "&amp;" last, give.
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto amp = text.find('&', i);
    out.append(text.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i));
    if (amp == std::string_view::npos) break;
    i = amp + 1;
    const std::string_view rest = text.substr(amp);
    const auto entity = std::ranges::find_if(kEntities, [&](const auto& e) { return rest.starts_with(e.first); });
    // An "&" that starts no known entity is kept, and the scan goes on right behind it, so "&foo;"
    // comes out unchanged.
    if (entity == std::end(kEntities)) {
      out += '&';
    } else {
      out += entity->second;
      // Jumps past the whole entity: in "&amp;lt;" the scan resumes at "lt;", which is copied as
      // it stands, giving "&lt;".
      i = amp + entity->first.size();
    }
  }
  return out;
}

std::optional<float> parse_float_text(std::string_view text) {
  bool negative = false;
  // The sign is taken off here because from_chars does not accept a leading "+".
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  float value = 0.0f;
  if (equals_ascii_ignoring_case(text, "inf") || equals_ascii_ignoring_case(text, "infinity")) {
    value = std::numeric_limits<float>::infinity();
  } else if (equals_ascii_ignoring_case(text, "nan")) {
    value = std::numeric_limits<float>::quiet_NaN();
  } else {
    // from_chars would itself take a second sign or a form like "nan(1)", so the shape is checked
    // first: "+-5" loses its "+" and is refused here for the "-".
    if (!is_decimal_text(text)) return std::nullopt;
    double parsed = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec == std::errc::result_out_of_range) {
      // Too large becomes infinity, too small zero, as a float parse rounds them.
      const auto e = text.find_first_of("eE");
      const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
      parsed = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc{} || end != text.data() + text.size()) {
      return std::nullopt;
    }
    value = static_cast<float>(parsed);
  }
  return negative ? -value : value;
}

LegacyConfig parse_legacy_config(std::string_view text) {
  LegacyConfig config;
  std::size_t start = text.find(kElementStart);
  while (start != std::string_view::npos) {
    const std::size_t body = start + kElementStart.size();
    const std::size_t next = text.find(kElementStart, body);
    // A piece runs up to the next "<add" or the end of the text, not to a closing bracket.
    const std::string_view element =
        text.substr(body, next == std::string_view::npos ? std::string_view::npos : next - body);
    // Moved on before the checks below, since their `continue` would otherwise read the same
    // element forever.
    start = next;

    const auto key = attribute(element, "key");
    const auto value = attribute(element, "value");
    if (!key || !value) continue;
    if (*key == "SEARCH") {
      std::string_view rest = *value;
      // The list is shared by all SEARCH elements, so the limit and the test for duplicates hold
      // across them.
      while (config.search_history.size() < config::kMaxSearchHistory) {
        const auto bar = rest.find('|');
        const std::string_view piece = rest.substr(0, bar);
        // "a||b|a" yields "a" and "b": the empty piece and the repeated one are dropped and use up
        // none of the limit.
        if (!piece.empty() && std::ranges::find(config.search_history, piece) == config.search_history.end()) {
          config.search_history.emplace_back(piece);
        }
        if (bar == std::string_view::npos) break;
        rest.remove_prefix(bar + 1);
      }
    } else if (*key == "FONT_SIZE") {
      // A NaN fails the comparison below and counts as invalid; infinity passes it and is left to
      // the clamp in apply_legacy_config.
      const auto size = parse_float_text(unicode::trim(*value));
      // The last element decides: an invalid one removes an earlier valid size.
      config.font_size = size && *size > 0.0f ? size : std::nullopt;
    } else if (*key == "LANGUAGE") {
      // Case matters, and every value but "EN" selects zh; only a missing element leaves the
      // language unset.
      config.language = unicode::trim(*value) == "EN" ? config::Language::en : config::Language::zh;
    }
  }
  return config;
}

}  // namespace qmrx::legacy
