#include "config/toml_key_parts.h"

#include <algorithm>
#include <vector>

namespace qmrx::config {
namespace {

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '+';  // "+" of numbers such as 1e+5; counting it as a key part only over-counts
}

// The index just past a string that starts at `i` (a quote), or the end of the text.
std::size_t skip_string(std::string_view text, std::size_t i) {
  const char quote = text[i];
  const bool multi_line = text.substr(i, 3) == std::string_view(quote == '"' ? "\"\"\"" : "'''");
  const std::string_view closing = multi_line ? text.substr(i, 3) : text.substr(i, 1);
  std::size_t j = i + closing.size();
  while (j < text.size()) {
    if (quote == '"' && text[j] == '\\') {
      j += 2;
      continue;
    }
    if (!multi_line && text[j] == '\n') return j;  // unterminated: the library reports it
    if (text.substr(j, closing.size()) == closing) {
      if (!multi_line) return j + 1;
      // Up to two quotes just before the closing three are content: """x"""" holds x and one quote.
      std::size_t run = 3;
      while (run < 5 && j + run < text.size() && text[j + run] == quote) ++run;
      return j + run;
    }
    ++j;
  }
  return text.size();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_white_space(char c) { return c == ' ' || c == '\t' || (c >= '\n' && c <= '\r'); }

// Where the library takes a value to end.
bool ends_value(char c) { return is_white_space(c) || c == ']' || c == '}' || c == ',' || c == '#'; }

// The first quote or byte beyond ASCII the library reads as part of the value that begins
// at `i`, if any. "1979-05-27 07:32" is one value: after ten characters shaped like a date
// (underscores aside, as the library counts), a space and a digit, it reads on, taking the
// next character whatever it is, even "#".
std::optional<std::size_t> string_or_comment_in_value(std::string_view text, std::size_t i) {
  std::size_t count = 0;
  bool date_shape = true;
  bool take_next = false;
  while (i < text.size() && (take_next || !ends_value(text[i]))) {
    const char c = text[i++];
    take_next = false;
    if (c == '"' || c == '\'' || static_cast<unsigned char>(c) >= 0x80) return i - 1;
    if (c == '_') continue;
    ++count;
    if ((count == 5 || count == 8) && c != '-') date_shape = false;
    if (count == 10 && date_shape && i + 1 < text.size() && text[i] == ' ' && is_digit(text[i + 1])) {
      i += 2;
      take_next = true;
    }
  }
  return std::nullopt;
}

// In the content of a multi-line basic string, [begin, end): a byte beyond ASCII right
// after a backslash, or first after the white space a line-ending backslash trims.
std::optional<std::size_t> non_ascii_after_backslash(std::string_view text, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] != '\\') continue;
    std::size_t next = i + 1;
    while (next < end && is_white_space(text[next])) ++next;
    if (next < end && static_cast<unsigned char>(text[next]) >= 0x80) return next;
    // An escaped character is passed over; after trimmed white space the next one counts.
    i = next == i + 1 ? next : next - 1;
  }
  return std::nullopt;
}

}  // namespace

std::size_t most_toml_key_parts(std::string_view text, std::size_t stop_after) {
  enum class Last { Nothing, Part, Dot };
  std::size_t most = 0;
  std::size_t parts = 0;  // parts of the dotted run being read
  Last last = Last::Nothing;
  bool inside_bare_part = false;  // the previous character continued a bare part
  // A part begins: it extends the run after a dot, else it starts a new one.
  const auto part_begins = [&] {
    parts = last == Last::Dot ? parts + 1 : 1;
    last = Last::Part;
    most = std::max(most, parts);
  };
  std::size_t i = 0;
  while (i < text.size() && most <= stop_after) {
    const char c = text[i];
    const bool bare = is_bare_key_char(c);
    if (bare) {
      if (!inside_bare_part) part_begins();
      ++i;
    } else if (c == '"' || c == '\'') {
      part_begins();
      i = skip_string(text, i);
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '.') {
      last = Last::Dot;
      ++i;
    } else if (c == ' ' || c == '\t') {
      ++i;
    } else {
      // "=", brackets, braces, commas and line ends end a key.
      parts = 0;
      last = Last::Nothing;
      ++i;
    }
    inside_bare_part = bare;
  }
  return most;
}

std::optional<TomlHazardAt> first_toml_hazard(std::string_view text) {
  // The brackets around the place: '[' of an array, '{' of an inline table, 'h' of a table header.
  std::vector<char> open;
  bool value_next = false;  // a value may begin here
  std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const std::size_t end = skip_string(text, i);
      if (text.substr(i, 3) == "\"\"\"") {
        if (const auto at = non_ascii_after_backslash(text, i + 3, end)) {
          return TomlHazardAt{*at, TomlHazard::NonAsciiAfterBackslash};
        }
      }
      i = end;
      value_next = false;
      continue;
    }
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (static_cast<unsigned char>(c) >= 0x80) return TomlHazardAt{i, TomlHazard::NonAsciiOutsideStrings};
    if (value_next && (is_digit(c) || c == '+' || c == '-')) {
      if (const auto at = string_or_comment_in_value(text, i)) return TomlHazardAt{*at, TomlHazard::ValueRunsOn};
    }
    const bool in_array = !open.empty() && open.back() == '[';
    switch (c) {
      case '=': value_next = true; break;
      case '[': open.push_back(value_next ? '[' : 'h'); break;
      case '{':
        open.push_back('{');
        value_next = false;
        break;
      case ',': value_next = in_array; break;
      case ']':
      case '}':
        if (!open.empty()) open.pop_back();
        value_next = false;
        break;
      case '\n': value_next = value_next && in_array; break;
      default:
        if (!is_white_space(c)) value_next = false;
    }
    ++i;
  }
  return std::nullopt;
}

std::string_view toml_hazard_text(TomlHazard hazard) {
  switch (hazard) {
    case TomlHazard::NonAsciiOutsideStrings: return "a character TOML allows only in strings and comments";
    case TomlHazard::ValueRunsOn: return "a number or date that runs on into a string or comment";
    case TomlHazard::NonAsciiAfterBackslash: return "a character beyond ASCII after a backslash in a multi-line string";
  }
  return {};
}

}  // namespace qmrx::config
