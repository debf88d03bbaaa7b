#pragma once
// Helpers shared by the benchmark programs.

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmrx::bench {

// The median of `runs` timings returned by `f`.
template <class F>
double median_of(int runs, F f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(f());
  std::ranges::sort(times);
  return times[times.size() / 2];
}

// A new folder below the system's temporary folder, named from `prefix`.
inline std::optional<std::filesystem::path> make_temp_folder(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(pattern);
}

}  // namespace qmrx::bench
