#pragma once
// ASCII-only letter case, for names and keywords that are fixed English words.

#include <algorithm>
#include <string_view>

namespace qmrx {

inline bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace qmrx
