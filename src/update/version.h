#pragma once
// Dotted version texts as numbers: "v2.1.0-beta" is 2, 1, 0; a piece that is not a
// plain number counts as 0, and missing pieces count as 0 when two versions are compared.

#include <cstdint>
#include <string_view>
#include <vector>

namespace qmrx::update {

std::vector<std::uint64_t> version_numbers(std::string_view version);

// True when `a` is newer than `b`.
bool is_newer_version(std::string_view a, std::string_view b);

}  // namespace qmrx::update
