#pragma once
// Pure name rules of the engine: splitting a file name into stem and extension, joining
// relative paths, and the check every Drive-driven local target passes before it is used.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qmrx::sync {

// "a.b.txt" gives "a.b" and ".txt"; a name without a dot, or whose only dot leads it
// (".env"), has the whole name as stem and no extension.
struct NameParts {
  std::string_view stem;
  std::string_view extension;
};
NameParts split_file_name(std::string_view name);

// "{parent}/{name}", or the name alone at the top level.
std::string join_relative_path(const std::optional<std::string>& parent, std::string_view name);

// "{stem} ({n}){extension}".
std::string numbered_name(std::string_view name, std::uint64_t n);

// Whether `name` is `numbered_name(plain, n)` for some n of 2 or more.
bool is_numbered_form(std::string_view name, std::string_view plain);

// The plain name `numbered_name` made `name` from; none for a name without a number.
std::optional<std::string> unnumbered_name(std::string_view name);

}  // namespace qmrx::sync
