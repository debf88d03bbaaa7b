/*
 * Splits version texts into numbers and compares them piece by piece, so that 2.0.10 ranks above
 * 2.0.5.
 */
#include "update/version.h"

#include <algorithm>
#include <charconv>

#include "util/unicode.h"

namespace qmrx::update {

std::vector<std::uint64_t> version_numbers(std::string_view version) {
  std::string_view text = unicode::trim(version);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // Cuts at the first "-" or "+", so "2.1.0-beta" and "2.1.0" compare as equal.
  text = text.substr(0, text.find_first_of("-+"));

  std::vector<std::uint64_t> numbers;
  // Yields at least one number: an empty text gives 0, and "2..1" gives 2, 0, 1.
  while (true) {
    const auto dot = text.find('.');
    const std::string_view piece = text.substr(0, dot);
    std::uint64_t value = 0;
    const bool digits = !piece.empty() && std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; });
    if (digits) {
      const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
      // A number too large for 64 bits counts as 0.
      if (ec != std::errc{} || end != piece.data() + piece.size()) value = 0;
    }
    numbers.push_back(value);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return numbers;
}

bool is_newer_version(std::string_view a, std::string_view b) {
  std::vector<std::uint64_t> x = version_numbers(a);
  std::vector<std::uint64_t> y = version_numbers(b);
  const std::size_t length = std::max(x.size(), y.size());
  // Without equal lengths the longer vector would win, making 2.1.0 newer than 2.1.
  x.resize(length, 0);
  y.resize(length, 0);
  return x > y;
}

}  // namespace qmrx::update
