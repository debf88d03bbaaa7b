/*
 * Asks the update service for the latest version in one blocking libcurl request and turns the
 * outcome into an UpdateInfo or one error text. While the transfer runs, two callbacks fill a
 * shared Exchange: on_header follows the status of the current response and on_body collects the
 * reply up to a limit. Afterwards the failures are sorted by how far the exchange got: before the
 * final headers, by HTTP status, then while reading the body. What remains goes to
 * parse_update_reply.
 */
#include "update/update_check.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <charconv>

#include "sync/google_drive/http_client.h"
#include "update/update_site.h"
#include "util/utf8.h"

namespace qmrx::update {
namespace {

struct Exchange {
  std::size_t limit = 0;
  std::string body;
  bool too_large = false;
  int status = 0;
  // The headers of a reply that is not followed further have all arrived.
  bool final_headers = false;
};

// Besides sorting errors, this keeps the headers of a redirect from counting as the final ones.
bool is_followed_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Called by libcurl once per header line, for every response of a redirect chain. A status line
// starts the record afresh, so after 302 and then 200 the status left is 200. The blank line ends
// the headers; an interim 1xx response does not count as final.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    ex.status = 0;
    if (space != std::string_view::npos) std::from_chars(line.data() + space + 1, line.data() + line.size(), ex.status);
    ex.final_headers = false;
  } else if (line == "\r\n" || line == "\n") {
    ex.final_headers = ex.status >= 200 && !is_followed_redirect(ex.status);
  }
  return size * count;
}

// A body of exactly the limit is accepted, one byte more is not. Returning less than was offered
// makes libcurl fail the transfer, and too_large tells that failure from a broken connection.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  if (ex.body.size() + n > ex.limit) {
    ex.too_large = true;
    return 0;  // stops the transfer
  }
  ex.body.append(data, n);
  return n;
}

// Expects a status from 400 to 599. With a known phrase, 404 reads "HTTP status client error (404
// Not Found) for url (...)".
std::string status_error(int status, const std::string& url) {
  const char* kind = status < 500 ? "HTTP status client error" : "HTTP status server error";
  const auto phrase = sync::google_drive::http_reason_phrase(status);
  const std::string code = phrase ? fmt::format("{} {}", status, *phrase) : std::to_string(status);
  return fmt::format("{} ({}) for url ({})", kind, code, url);
}

}  // namespace

UpdateCheckResult check_for_update(const std::string& site, const UpdateRequestOptions& options) {
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected(std::string("builder error"));
  const std::string url = update_request_url(site, kRunningVersion);
  const std::string agent(kUpdateUserAgent);

  Exchange ex;
  ex.limit = options.body_limit;
  // libcurl writes here during the transfer, so the buffer has to outlive the handle. It starts
  // empty so that a failure without details can be recognised below.
  char error_buffer[CURL_ERROR_SIZE] = {};
  // Plain http only for a loopback test base; the built-in site is always https.
  const bool plain_site = site.starts_with("http://");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, plain_site ? "http,https" : "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, options.allow_http_redirects ? "http,https" : "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  // libcurl reads its numeric options as long from a variable argument list, hence the casts and
  // the L suffixes.
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(options.max_redirects));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for timeouts, which matters when the check runs on a thread
  // beside others.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);

  const CURLcode code = curl_easy_perform(curl);
  const char* effective = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  // The address belongs to the handle, so it is copied before the cleanup.
  const std::string address = effective ? effective : url;
  std::string cause = curl_easy_strerror(code);
  if (error_buffer[0] != '\0') cause = fmt::format("{}: {}", cause, error_buffer);
  curl_easy_cleanup(curl);

  // Once the final headers are in, a failed transfer is left to the checks below, so that a 500
  // with a broken body is still reported as a 500.
  if (code != CURLE_OK && !ex.final_headers) {
    // A redirect refused for its scheme fails like too many redirects: it is not followed.
    if (code == CURLE_TOO_MANY_REDIRECTS || (code == CURLE_UNSUPPORTED_PROTOCOL && is_followed_redirect(ex.status))) {
      return std::unexpected(fmt::format("error following redirect for url ({}): {}", address, cause));
    }
    return std::unexpected(fmt::format("error sending request for url ({}): {}", address, cause));
  }
  if (ex.status >= 400 && ex.status <= 599) return std::unexpected(status_error(ex.status, address));
  // Must come before the general body error, since stopping at the limit also leaves a failed
  // code.
  if (ex.too_large) {
    return std::unexpected(
        fmt::format("error decoding response body for url ({}): larger than {} bytes", address, options.body_limit));
  }
  if (code != CURLE_OK) return std::unexpected(fmt::format("error decoding response body for url ({}): {}", address, cause));
  return parse_update_reply(utf8::decode_lossy(ex.body), kRunningVersion);
}

UpdateCheckResult run_update_check() { return check_for_update(update_site()); }

}  // namespace qmrx::update
