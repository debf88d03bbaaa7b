/*
 * Performs one HTTP exchange at a time on a reused libcurl handle. `perform` checks the address,
 * sets all options afresh and runs the transfer, during which `on_header` and `on_body` fill a
 * shared `Exchange`. The callbacks enforce the size limits and can stop a transfer themselves;
 * `perform` then uses the flags in `Exchange` to tell such a stop from a real failure. Any status,
 * including an error status, is a result here, not a failure.
 */
#include "sync/google_drive/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>

#include "util/utf8.h"

namespace qmrx::sync::google_drive {
namespace {

// Error replies are read only for their message; a huge one is cut here.
constexpr std::size_t kErrorBodyLimit = 1 << 20;

// Folds ASCII letters only, independent of the locale, which suits header names.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_http(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// State of one transfer, living on the stack of `perform` and reached by the callbacks through
// their user pointer. `stopped_on_purpose` must be set before a callback aborts, or `perform`
// would report the abort as a transport error.
struct Exchange {
  const HttpRequest* request = nullptr;
  HttpResponse response;
  bool headers_done = false;
  bool stopped_on_purpose = false;

  bool success() const { return response.status >= 200 && response.status <= 299; }
};

// libcurl calls this once per header line, including the status line and the blank line that ends
// the block. Returning anything but `n` aborts the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new reply (after an interim 1xx): start over.
    ex.response.headers.clear();
    ex.headers_done = false;
    const auto space = line.find(' ');
    // "HTTP/1.1 200 OK" gives 200, as parsing stops at the next space. An unreadable status line
    // leaves 0, which counts neither as success nor as a final reply.
    int status = 0;
    if (space != std::string_view::npos) {
      std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
    }
    ex.response.status = status;
    return n;
  }
  const std::string_view trimmed = trim_http(line);
  if (trimmed.empty()) {
    // The blank line after an interim reply such as 100 does not finish the headers; the final
    // reply's status line is still to come.
    if (ex.response.status >= 200) ex.headers_done = true;
    if (ex.headers_done && ex.success()) {
      const std::uint64_t limit = ex.request->success_body_limit.value_or(kMaxReplyBytes);
      if (const std::string* length = ex.response.header("Content-Length")) {
        std::uint64_t value = 0;
        const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), value);
        // A length that is not a plain number, or does not fit in 64 bits, is ignored here;
        // `on_body` still counts the bytes that really arrive.
        if (ec == std::errc{} && end == length->data() + length->size() && value > limit) {
          ex.response.announced_too_large = value;
          ex.stopped_on_purpose = true;
          return 0;  // abort before the body
        }
      }
    }
    return n;
  }
  const auto colon = trimmed.find(':');
  if (colon != std::string_view::npos) {
    ex.response.headers.push_back(
        {std::string(trimmed.substr(0, colon)), std::string(trim_http(trimmed.substr(colon + 1)))});
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  std::size_t limit = kErrorBodyLimit;
  if (ex.success()) limit = static_cast<std::size_t>(ex.request->success_body_limit.value_or(kMaxReplyBytes));
  // Keeps the part that fits: with a limit of 10 and 8 bytes stored, a chunk of 5 adds 2 and stops
  // the transfer. A body of exactly the limit passes. An error body is cut without a flag, since
  // its beginning is enough for a message.
  if (ex.response.body.size() + n > limit) {
    ex.response.body.append(data, limit - ex.response.body.size());
    if (ex.success()) ex.response.body_too_large = true;
    ex.stopped_on_purpose = true;
    return 0;
  }
  ex.response.body.append(data, n);
  return n;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace

std::string reply_excerpt(std::string_view body) {
  return std::string(body.substr(0, utf8::byte_offset(body, kReplyExcerptChars)));
}

bool is_allowed_address(std::string_view url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return false;
  bool allowed = false;
  if (curl_url_set(parsed, CURLUPART_URL, std::string(url).c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      const std::string s = lower_ascii(scheme);
      const std::string h = lower_ascii(host);
      allowed = s == "https" || (s == "http" && (h == "127.0.0.1" || h == "[::1]" || h == "localhost"));
    }
    // Freed outside the inner condition, so the scheme is released even when reading the host
    // fails.
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(parsed);
  return allowed;
}

// The first match wins. The pointer refers into `headers` and is valid only while that vector is
// unchanged.
const std::string* HttpResponse::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (equals_ignoring_case(h.name, name)) return &h.value;
  }
  return nullptr;
}

HttpClient::HttpClient() : HttpClient(Options{}) {}

HttpClient::HttpClient(Options options) : options_(std::move(options)) {
  // A failed creation leaves a null handle, which `perform` reports as an error on each call.
  handle_ = curl_easy_init();
}

HttpClient::~HttpClient() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

// The lock lets threads share the client, but a second request waits until the first has ended. An
// error is returned only when no complete final headers arrived; a later break gives a response
// with `body_error` set.
std::expected<HttpResponse, std::string> HttpClient::perform(const HttpRequest& request) {
  std::lock_guard lock(mutex_);
  CURL* curl = static_cast<CURL*>(handle_);
  if (!curl) return std::unexpected(std::string("cannot create an HTTP client"));
  if (!is_allowed_address(request.url)) {
    return std::unexpected(std::string("refusing an address that is not https"));
  }
  // Reset keeps the open connections, so the next request to the same host reuses one.
  curl_easy_reset(curl);

  Exchange ex;
  ex.request = &request;
  char error_buffer[CURL_ERROR_SIZE] = {};

  curl_slist* headers = nullptr;
  for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());
  // A header with an empty value removes it: libcurl would otherwise add "Expect: 100-continue" to
  // larger uploads and wait for the server's answer.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for time-outs, which is unsafe in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  // A redirect is returned as its 3xx reply. Following it would connect to an address that
  // `is_allowed_address` has not checked.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  // libcurl reads 0 as "no time-out": anything shorter than a millisecond is one.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, request.timeout.count())));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    // Changes only the method word, for instance to PATCH; CURLOPT_POST below still makes libcurl
    // send the body.
    if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    const std::size_t size = request.body ? request.body->size() : 0;
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The explicit size lets a body contain zero bytes, where libcurl would otherwise measure up
    // to the first one. libcurl does not copy the data, so `request.body` must stay unchanged
    // until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    // A missing body is sent as an empty string, because a null pointer would make libcurl ask a
    // read callback for data.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body ? request.body->data() : "");
  }

  const CURLcode code = curl_easy_perform(curl);
  // The list may be freed only now, as libcurl uses it throughout the transfer.
  curl_slist_free_all(headers);
  // The handle must not keep pointers into this call's stack.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

  // After a deliberate stop `code` is an error, yet the response is usable and its flags tell what
  // was cut.
  if (code == CURLE_OK || ex.stopped_on_purpose) return std::move(ex.response);
  std::string description = curl_easy_strerror(code);
  if (error_buffer[0] != '\0') description = fmt::format("{}: {}", description, error_buffer);
  // The status is already known, so it is kept together with the error: a caller can still act on
  // a 503 whose body broke off.
  if (ex.headers_done) {
    ex.response.body_error = std::move(description);
    return std::move(ex.response);
  }
  return std::unexpected(std::move(description));
}

// Codes outside the table, such as 425 or 599, give no phrase.
std::optional<std::string_view> http_reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return std::nullopt;
  }
}

// Gives "503 Service Unavailable", or "599 <unknown status code>" for a code without a phrase.
std::string http_status_text(int status) {
  const auto phrase = http_reason_phrase(status);
  return fmt::format("{} {}", status, phrase ? *phrase : std::string_view("<unknown status code>"));
}

}  // namespace qmrx::sync::google_drive
