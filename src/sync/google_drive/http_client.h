#pragma once
// The HTTPS client of the sync worker: one libcurl easy handle per client object, so
// connections to Google are reused. Certificate verification stays on, verbose mode
// stays off, and no "Expect: 100-continue" round trip is made.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmrx::sync::google_drive {

inline constexpr std::string_view kUserAgent = "Quillmarrowex/2.0.5";
// Largest successful Drive or token reply read unless a request sets its own limit.
inline constexpr std::uint64_t kMaxReplyBytes = 16ull << 20;
// Characters of a reply body kept when it is quoted in an error text.
inline constexpr std::size_t kReplyExcerptChars = 300;

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;                   // the whole address, query included
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
  std::chrono::milliseconds timeout{60'000};  // the whole exchange, body included
  // Largest body of a 2xx reply (none: kMaxReplyBytes); a longer one is not read.
  std::optional<std::uint64_t> success_body_limit;
};

struct HttpResponse {
  int status = 0;
  std::vector<HttpHeader> headers;  // of the final reply, in order
  std::string body;
  // The reply broke off after its headers: the client's description of the failure.
  std::optional<std::string> body_error;
  // A 2xx reply announced (Content-Length) a body above the limit; the body was not read.
  std::optional<std::uint64_t> announced_too_large;
  // A 2xx reply without a usable length sent more than the limit; reading stopped there.
  bool body_too_large = false;

  bool too_large() const { return announced_too_large || body_too_large; }

  // The first header of that name (letter case ignored).
  const std::string* header(std::string_view name) const;
};

class HttpClient {
 public:
  struct Options {
    std::string user_agent{kUserAgent};
    std::chrono::milliseconds connect_timeout{15'000};
  };

  HttpClient();
  explicit HttpClient(Options options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The reply, or the client's description of a failure before a reply arrived.
  std::expected<HttpResponse, std::string> perform(const HttpRequest& request);

 private:
  Options options_;
  std::mutex mutex_;  // one exchange at a time on the handle
  void* handle_;
};

// The first characters of a reply body, for an error text.
std::string reply_excerpt(std::string_view body);

// Plain http is allowed only to a loopback host (the test servers); every other address
// must be https.
bool is_allowed_address(std::string_view url);

// "OK", "Bad Request", ...; nothing for a status without a standard phrase.
std::optional<std::string_view> http_reason_phrase(int status);
// "400 Bad Request", or "599 <unknown status code>".
std::string http_status_text(int status);

}  // namespace qmrx::sync::google_drive
