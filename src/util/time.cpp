/*
 * Turns clock readings into text and RFC 3339 text back into a time point. The formatters go
 * through two helpers, one breaking the time down in the local zone and one in UTC, and differ
 * otherwise in their strftime pattern. Parsing runs left to right over fixed columns, then an
 * optional fraction and a required zone, and gives nothing unless the whole text is used up.
 */
#include "util/time.h"

#include <cstdio>
#include <ctime>

namespace qmrx {
namespace {

class RealClock final : public Clock {
 public:
  SystemTime system_now() const override { return std::chrono::system_clock::now(); }
  SteadyTime steady_now() const override { return std::chrono::steady_clock::now(); }
};

// Reads exactly `count` ASCII digits; the length test comes first so the indexing stays inside the
// view. After a failure `value` may be untouched or hold a partial number, so it counts only when
// the result is true.
bool digits(std::string_view s, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > s.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

const Clock& real_clock() {
  static const RealClock clock;
  return clock;
}

std::string format_local(SystemTime time, const char* format) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[128];
  // strftime returns 0 when the result and its terminator do not fit, so an over-long format gives
  // an empty string.
  const auto len = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, len);
}

namespace {

std::string format_utc(SystemTime time, const char* format) {
  // Floor rounds towards the past: half a second before 1970 prints as 23:59:59 of the day before,
  // not as midnight.
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buffer[32];
  const auto len = std::strftime(buffer, sizeof buffer, format, &utc);
  return std::string(buffer, len);
}

}  // namespace

std::string rfc3339_utc(SystemTime time) { return format_utc(time, "%Y-%m-%dT%H:%M:%SZ"); }

std::string file_name_timestamp_utc(SystemTime time) { return format_utc(time, "%Y%m%d_%H%M%S"); }

std::optional<SystemTime> parse_rfc3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // 20 is the 19 date and time columns plus at least one zone character; this test must precede
  // the direct indexing.
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, hour) ||
      s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  std::size_t pos = 19;
  std::chrono::nanoseconds fraction{0};
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    // The first digit weighs 100,000,000 ns, so ".25" gives 250,000,000. After nine digits the
    // scale is 0 and further ones are skipped without effect.
    std::int64_t scale = 100'000'000, value = 0;
    const std::size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      value += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
    fraction = std::chrono::nanoseconds(value);
  }
  std::chrono::minutes offset{0};
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om)) {
      return std::nullopt;
    }
    // The offset is subtracted below: 14:00 at "+02:00" is 12:00 UTC.
    offset = std::chrono::minutes(oh * 60 + om) * (s[pos] == '+' ? 1 : -1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // Second 60 is let through for leap seconds; the sum below carries it, so 23:59:60 becomes
  // midnight of the next day.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const auto point = std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
                     std::chrono::seconds(second) - offset;
  return std::chrono::time_point_cast<SystemTime::duration>(point + fraction);
}

std::string file_name_timestamp(SystemTime time) { return format_local(time, "%Y%m%d_%H%M%S"); }
std::string file_name_timestamp() { return file_name_timestamp(std::chrono::system_clock::now()); }
std::string display_timestamp(SystemTime time) { return format_local(time, "%Y-%m-%d %H:%M:%S"); }

}  // namespace qmrx
