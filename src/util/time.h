#pragma once
// Time formatting (local and RFC 3339 UTC) and the clock that time-dependent logic takes,
// so tests can drive it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qmrx {

using SystemTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual SystemTime system_now() const = 0;
  virtual SteadyTime steady_now() const = 0;
};

// The process's real clock.
const Clock& real_clock();

// strftime-style format of the time in the local time zone ("%Y-%m-%d %H:%M:%S").
std::string format_local(SystemTime time, const char* format);

// "2025-03-02T14:05:09Z": UTC, whole seconds.
std::string rfc3339_utc(SystemTime time);
// Accepts RFC 3339 with or without fractional seconds and with "Z" or an offset.
std::optional<SystemTime> parse_rfc3339(std::string_view text);

// The current local time as "%Y%m%d_%H%M%S", for trash folders, backups and conflict copies.
std::string file_name_timestamp();
std::string file_name_timestamp(SystemTime time);
// The same form in UTC, for a name every device must make alike.
std::string file_name_timestamp_utc(SystemTime time);

// The current local time as "%Y-%m-%d %H:%M:%S", the form shown to the user.
std::string display_timestamp(SystemTime time);

}  // namespace qmrx
