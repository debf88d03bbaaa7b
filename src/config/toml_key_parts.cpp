#include "config/toml_key_parts.h"

#include <algorithm>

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

std::optional<std::size_t> first_unquoted_non_ascii(std::string_view text) {
  std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = skip_string(text, i);
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      return i;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace qmrx::config
