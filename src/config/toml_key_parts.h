#pragma once
// A look at a settings file before the TOML library reads it: the library walks a dotted
// key ("a.b.c", or a table header of that form) one part per nested call, so a key of
// thousands of parts exhausts the stack. No setting has more than a few parts. And the
// library tests characters for white space with a table that has holes: on letters such as
// "é", "ж" or "。" it reaches a branch it marks unreachable. It makes that test on every
// character outside strings and comments (where TOML allows nothing beyond ASCII), on the
// characters of a value that begins with a digit or sign up to the next white space, comma,
// bracket or "#" (strings included), and after a backslash of a multi-line string.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qmrx::config {

inline constexpr std::size_t kMaxTomlKeyParts = 64;

// The most parts of any one dotted key or table header in the text, strings and
// comments left out. Counting stops early once past `stop_after`.
std::size_t most_toml_key_parts(std::string_view text, std::size_t stop_after = kMaxTomlKeyParts);

enum class TomlHazard : std::uint8_t {
  NonAsciiOutsideStrings,  // a byte beyond ASCII outside strings and comments
  ValueRunsOn,             // a value beginning with a digit or sign that reaches a string or comment
  NonAsciiAfterBackslash,  // in a multi-line basic string
};

struct TomlHazardAt {
  std::size_t offset = 0;
  TomlHazard hazard = TomlHazard::NonAsciiOutsideStrings;
};

// The first of these places in the text (a leading byte-order mark aside); none when
// there is none. A string in such a value is refused whatever it holds: TOML allows none.
std::optional<TomlHazardAt> first_toml_hazard(std::string_view text);

// What is wrong there, in the words of a parse error.
std::string_view toml_hazard_text(TomlHazard hazard);

}  // namespace qmrx::config
