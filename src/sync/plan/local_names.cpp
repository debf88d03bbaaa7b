#include "sync/plan/local_names.h"

#include <fmt/format.h>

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

}  // namespace qmrx::sync
