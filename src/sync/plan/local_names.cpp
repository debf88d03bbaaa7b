/*
 * Adds and strips the " (n)" number that sets equal file names apart, keeping the extension last.
 * Both directions split the name by the same rule, so ".env" becomes ".env (2)" and comes back as
 * ".env".
 */
#include "sync/plan/local_names.h"

#include <fmt/format.h>

#include <algorithm>

#include "notes/paths.h"

namespace qmrx::sync {

NameParts split_file_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string join_relative_path(const std::optional<std::string>& parent, std::string_view name) {
  if (!parent) return std::string(name);
  return fmt::format("{}/{}", *parent, name);
}

std::string numbered_name(std::string_view name, std::uint64_t n) {
  const NameParts parts = split_file_name(name);
  return fmt::format("{} ({}){}", parts.stem, n, parts.extension);
}

std::optional<std::string> unnumbered_name(std::string_view name) {
  const NameParts parts = split_file_name(name);
  const std::string_view stem = parts.stem;
  if (!stem.ends_with(')')) return std::nullopt;
  // The last " (" counts, so "a (2) (3).txt" loses one number and gives "a (2).txt".
  const auto open = stem.rfind(" (");
  if (open == std::string_view::npos) return std::nullopt;
  // For the stem "a (12)", open is 1 and the size 6, which leaves 2 characters from index 3: "12".
  const std::string_view digits = stem.substr(open + 2, stem.size() - open - 3);
  // Numbers start at 2 and never lead with a zero.
  if (digits.empty() || digits.front() == '0' || digits == "1" ||
      !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return fmt::format("{}{}", stem.substr(0, open), parts.extension);
}

// A name without a number gives no value, which equals no plain name.
bool is_numbered_form(std::string_view name, std::string_view plain) { return unnumbered_name(name) == plain; }

}  // namespace qmrx::sync
