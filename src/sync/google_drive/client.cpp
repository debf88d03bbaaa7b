/*
 * Sends Drive requests with a bearer token, retrying those that may succeed later. send builds the
 * address once and then loops: it fetches a token, performs the request and either returns the
 * reply, returns an error or waits and tries again. map_status sorts unsuccessful replies into
 * error kinds, which decide whether a retry is worth it, and the delay comes from Retry-After or
 * from RetryPolicy::backoff. A 401 gets one forced token refresh outside the count of attempts.
 */
#include "sync/google_drive/client.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "util/hash.h"
#include "util/log.h"
#include "util/utf8.h"

namespace qmrx::sync::google_drive {
namespace {

using std::chrono::nanoseconds;


// A fresh random UUID version 4 read as one 128-bit number, modulo 1000.
unsigned jitter_per_mille() {
  std::string bytes = random_bytes(16);
  bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);
  bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);
  unsigned __int128 value = 0;
  for (const char b : bytes) value = (value << 8) | static_cast<unsigned char>(b);
  return static_cast<unsigned>(value % 1000);
}

// The id rule holds only if no caller can slip other characters into a path it formats.
bool is_safe_path(std::string_view path) {
  return std::ranges::all_of(path, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
           c == '.' || c == '-';
  });
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Maps an unsuccessful reply; a 401 is decided by the caller.
DriveError map_status(int status, const std::string& message, const std::vector<ApiErrorItem>& reasons) {
  const auto code = static_cast<std::uint16_t>(std::clamp(status, 0, 65535));
  if (status == 400) {
    // A 400 counts as an expired change token when its message speaks of a page token, and as a
    // plain API error otherwise. Lower case makes "pageToken" match "pagetoken".
    const std::string lower = lower_ascii(message);
    if (lower.find("pagetoken") != std::string::npos || lower.find("page token") != std::string::npos) {
      return DriveError::change_token_expired();
    }
    return DriveError::api(400, message);
  }
  if (status == 401) return DriveError::auth(message);
  if (status == 403) {
    for (const auto& item : reasons) {
      if (item.reason == "userRateLimitExceeded" || item.reason == "rateLimitExceeded") {
        return DriveError::rate_limited(message);
      }
    }
    return DriveError::forbidden(message);
  }
  if (status == 404) return DriveError::not_found();
  if (status == 409) return DriveError::already_exists();
  if (status == 410) return DriveError::change_token_expired();
  if (status == 429) return DriveError::rate_limited(message);
  if (status >= 500 && status <= 599) return DriveError::server(code, message);
  return DriveError::api(code, message);
}

}  // namespace

// Doubles the base delay n times, caps it at max_delay and then lengthens it by up to a quarter so
// that clients don't retry in step. With a base of 1 s and n = 3 the delay is 8 s if the cap
// allows it, and a jitter of 500 makes it 8 * 1.125 = 9 s. The jitter comes after the cap, so the
// result may exceed max_delay.
nanoseconds RetryPolicy::backoff(std::uint32_t n) const {
  const std::uint32_t e = std::min<std::uint32_t>(n, 16);
  const std::int64_t factor = std::int64_t{1} << e;
  // The division tests for overflow without causing it; the factor is at most 65536.
  nanoseconds d = base_delay.count() > nanoseconds::max().count() / factor ? nanoseconds::max() : base_delay * factor;
  const nanoseconds c = std::min(d, max_delay);
  const double seconds = static_cast<double>(c.count()) / 1e9;
  const double lengthened = seconds * (1.0 + 0.25 * (static_cast<double>(jitter_per_mille()) / 1000.0));
  const double ns = std::round(lengthened * 1e9);
  // Checked before the cast, which is undefined for a double outside the range of the integer
  // type.
  if (ns >= static_cast<double>(nanoseconds::max().count())) return nanoseconds::max();
  return nanoseconds(static_cast<std::int64_t>(ns));
}

DriveRequest DriveRequest::get(std::string path, QueryPairs query) {
  DriveRequest request;
  request.path = std::move(path);
  request.query = std::move(query);
  return request;
}

DriveRequest DriveRequest::json(std::string method, std::string path, QueryPairs query, const nlohmann::json& body) {
  DriveRequest request;
  request.method = std::move(method);
  request.path = std::move(path);
  request.query = std::move(query);
  request.headers = {"Content-Type: application/json"};
  // Invalid UTF-8 is written as U+FFFD; with the default handler dump would throw.
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return request;
}

Sleeper real_sleeper() {
  return [](nanoseconds delay) { std::this_thread::sleep_for(delay); };
}

// Accepts whole seconds, with one leading "+" allowed. Anything else, such as the date form of the
// header, a minus sign or a number past 64 bits, gives nothing, and send then uses the backoff.
std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t seconds = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (ec != std::errc{} || end != value.data() + value.size()) return std::nullopt;
  return seconds;
}

// Uses the largest unit that fits: 1,050,000 ns is 1 ms with 50,000 left, padded to "050000" and
// trimmed to "05", so "1.05ms". The padding keeps the zeros after the point. Zero and negative
// durations are printed in ns.
std::string format_duration_short(nanoseconds duration) {
  struct Unit {
    std::int64_t ns;
    const char* name;
  };
  static constexpr Unit kUnits[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "µs"}};
  const std::int64_t total = duration.count();
  for (const Unit& unit : kUnits) {
    if (total >= unit.ns) {
      const std::int64_t whole = total / unit.ns;
      std::int64_t fraction = total % unit.ns;
      if (fraction == 0) return fmt::format("{}{}", whole, unit.name);
      // Up to nine decimals, trailing zeros dropped.
      std::string digits = fmt::format("{:0{}}", fraction, unit.ns == 1'000'000'000 ? 9 : unit.ns == 1'000'000 ? 6 : 3);
      while (digits.ends_with('0')) digits.pop_back();
      return fmt::format("{}.{}{}", whole, digits, unit.name);
    }
  }
  return fmt::format("{}ns", total);
}

// Trailing slashes of the base address are removed since request paths bring their own; an empty
// sleeper is replaced by the real one.
DriveClient::DriveClient(std::shared_ptr<HttpClient> http, std::string base_url,
                         std::shared_ptr<AccessTokenSource> tokens, RetryPolicy policy, Sleeper sleeper)
    : http_(std::move(http)),
      base_url_(std::move(base_url)),
      tokens_(std::move(tokens)),
      policy_(policy),
      sleeper_(sleeper ? std::move(sleeper) : real_sleeper()) {
  while (base_url_.ends_with('/')) base_url_.pop_back();
}

// Returns a 2xx reply even if its body broke off; checked_body tests for that. A network failure
// or a retryable status is tried again until max_attempts requests have failed.
DriveResult<HttpResponse> DriveClient::send(const DriveRequest& request) const {
  if (!is_safe_path(request.path)) {
    return std::unexpected(DriveError::other("refusing a Drive path with unexpected characters"));
  }
  std::uint32_t attempts = 0;
  bool refreshed_once = false;
  std::string url = base_url_ + request.path;
  if (!request.query.empty()) url += "?" + form_encode(request.query);

  for (;;) {
    auto token = tokens_->access_token(false);
    if (!token) return std::unexpected(std::move(token.error()));

    HttpRequest attempt;
    attempt.method = request.method;
    attempt.url = url;
    attempt.headers.reserve(request.headers.size() + 1);
    attempt.headers.push_back("Authorization: Bearer " + *token);
    attempt.headers.insert(attempt.headers.end(), request.headers.begin(), request.headers.end());
    attempt.body = request.body;
    attempt.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(policy_.request_timeout);
    attempt.success_body_limit = request.success_body_limit;

    auto reply = http_->perform(attempt);
    DriveError error;
    std::optional<std::uint64_t> retry_after;
    if (!reply) {
      error = DriveError::network(std::move(reply.error()));
    } else if (reply->status >= 200 && reply->status <= 299) {
      // A caller with a limit of its own (a download) names the file in its error.
      if (!request.success_body_limit && reply->too_large()) {
        return std::unexpected(DriveError::other(fmt::format("reply from Drive larger than {} bytes", kMaxReplyBytes)));
      }
      return std::move(*reply);
    } else {
      if (const std::string* value = reply->header("Retry-After")) retry_after = parse_retry_after(*value);
      const std::string body = reply->body_error ? std::string() : utf8::decode_lossy(reply->body);
      std::string message;
      std::vector<ApiErrorItem> reasons;
      if (auto api = parse_api_error_body(body)) {
        message = std::move(api->error.message);
        reasons = std::move(api->error.errors);
      } else {
        message = reply_excerpt(body);
      }
      // The first 401 of a call makes the source fetch a new token, and the request is sent again
      // at once. A later 401 goes on to map_status and becomes an auth error, so refreshes can't
      // loop.
      if (reply->status == 401 && !refreshed_once) {
        refreshed_once = true;
        auto forced = tokens_->access_token(true);
        if (!forced) return std::unexpected(std::move(forced.error()));
        continue;  // not counted, no wait
      }
      error = map_status(reply->status, message, reasons);
      if (!error.is_retryable()) return std::unexpected(std::move(error));
    }

    // n counts the failures before this one, so the first wait is backoff(0). With max_attempts =
    // 3 there are two waits, and the third failure is returned.
    const std::uint32_t n = attempts++;
    if (attempts >= policy_.max_attempts) return std::unexpected(std::move(error));
    nanoseconds delay;
    if (retry_after) {
      const auto max_seconds = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::seconds>(policy_.max_delay).count());
      // The comparison in whole seconds comes before the conversion, so a huge header value can't
      // overflow: with a max_delay of 32 s, "40" waits 32 s and "5" waits 5 s.
      delay = *retry_after >= max_seconds ? policy_.max_delay
                                          : nanoseconds(std::chrono::seconds(static_cast<std::int64_t>(*retry_after)));
    } else {
      delay = policy_.backoff(n);
    }
    const auto logger = log::get(log::target::drive_client);
    if (logger->should_log(spdlog::level::debug)) {
      logger->debug("drive request failed ({}); retry {} in {}", error.to_string(), attempts,
                    format_duration_short(delay));
    }
    sleeper_(delay);
  }
}

// The view points into `reply`, which must outlive it.
DriveResult<std::string_view> DriveClient::checked_body(const HttpResponse& reply) {
  if (reply.body_error) return std::unexpected(DriveError::network(*reply.body_error));
  return std::string_view(reply.body);
}

DriveError DriveClient::bad_json(std::string_view read_error) {
  return DriveError::other(fmt::format("bad JSON from Drive: {}", read_error));
}

}  // namespace qmrx::sync::google_drive
