/*
 * Divides a byte count by 1024 until the value is under 1024 or the unit is GB: 1536 gives "1.5
 * KB", 5 TiB "5120.0 GB".
 */
#include "backup/size_text.h"

#include <fmt/format.h>

namespace qmrx::backup {

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr const char* kUnits[] = {"KB", "MB", "GB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", value, kUnits[unit]);
}

}  // namespace qmrx::backup
