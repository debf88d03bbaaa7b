#pragma once
// A look at a settings file before the TOML library reads it: the library walks a dotted
// key ("a.b.c", or a table header of that form) one part per nested call, so a key of
// thousands of parts exhausts the stack. No setting has more than a few parts. Nor may a
// byte beyond ASCII stand outside strings and comments: TOML allows none there, and the
// library reaches a branch it marks unreachable on a letter such as "έ" where a key goes.

#include <cstddef>
#include <optional>
#include <string_view>

namespace qmrx::config {

inline constexpr std::size_t kMaxTomlKeyParts = 64;

// The most parts of any one dotted key or table header in the text, strings and
// comments left out. Counting stops early once past `stop_after`.
std::size_t most_toml_key_parts(std::string_view text, std::size_t stop_after = kMaxTomlKeyParts);

// The offset of the first byte beyond ASCII outside strings and comments (a leading
// byte-order mark aside); none when there is none.
std::optional<std::size_t> first_unquoted_non_ascii(std::string_view text);

}  // namespace qmrx::config
