/*
 * Runs the browser sign-in and returns tokens, or the reason there are none. loopback_sign_in
 * opens the listener first, since its port is part of the redirect address, then makes the
 * verifier and state, opens the browser and waits in await_loopback_redirect. That wait is one
 * poll loop over the listener, the cancel descriptor and the accepted connections; serve_request
 * judges each request and ends the wait with a code or an error. The code is then exchanged
 * together with the verifier, whose hash went out in the consent address, and the result is
 * checked for the scope and a refresh token.
 */
#include "sync/google_drive/auth.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "sync/google_drive/form_encoding.h"
#include "util/hash.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace qmrx::sync::google_drive {

const std::string_view SIGNED_IN_PAGE =
    "<!doctype html><meta charset=utf-8><title>Quillmarrowex</title>"
    "<body style=\"font-family:sans-serif;padding:3em\">"
    "<h2>Quillmarrowex</h2>"
    "<p>Signed in. You can close this tab and return to Quillmarrowex.</p>"
    "<p>登入完成，請關閉此分頁並回到 Quillmarrowex。</p>"
    "</body>";

const std::string_view NOT_COMPLETED_PAGE =
    "<!doctype html><meta charset=utf-8><title>Quillmarrowex</title>"
    "<body style=\"font-family:sans-serif;padding:3em\">"
    "<h2>Quillmarrowex</h2>"
    "<p>Sign-in was not completed. Return to Quillmarrowex to try again.</p>"
    "<p>登入未完成，請回到 Quillmarrowex 重試。</p>"
    "</body>";

namespace {

constexpr std::size_t kReadBufferSize = 8192;

SignInError failed(std::string text) { return SignInError{SignInErrorKind::Failed, std::move(text)}; }

// Writes three bytes as four characters and leaves out the "=" padding: one byte left over gives
// two characters, two give three. The single byte "M" (0x4D) becomes 0x4D0000, whose top two
// six-bit groups are 19 and 16, so the result is "TQ".
std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::string hex_to_bytes(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    // Works for digits and lower-case letters only: "4d" gives 4 * 16 + 13 = 77.
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    out += static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1]));
  }
  return out;
}

std::string first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

// Splits at Unicode white space, decoding one character at a time so that a multi-byte one is
// copied whole; runs of spaces give no empty words. Serves both the request line and the granted
// scopes.
std::vector<std::string> white_space_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = utf8::next(text, pos);
    if (unicode::is_white_space(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.append(text.substr(start, pos - start));
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// The second white-space separated word of the request line, or "/".
std::string request_target(std::string_view request_line) {
  auto words = white_space_words(request_line);
  return words.size() >= 2 ? std::move(words[1]) : std::string("/");
}

// The last value of each key in the target's query.
struct RedirectParams {
  std::optional<std::string> code;
  std::optional<std::string> error;
  std::optional<std::string> state;
};

// Reads "/?code=abc&state=xyz" into code and state. A target without a query leaves all three
// empty, and a fragment is cut off first so that it can't end up in the last value.
RedirectParams redirect_params(std::string_view target) {
  RedirectParams params;
  const auto question = target.find('?');
  if (question == std::string_view::npos) return params;
  std::string_view query = target.substr(question + 1);
  query = query.substr(0, query.find('#'));
  for (auto& [key, value] : form_decode(query)) {
    if (key == "code") params.code = std::move(value);
    if (key == "error") params.error = std::move(value);
    if (key == "state") params.state = std::move(value);
  }
  return params;
}

struct Connection {
  int fd;
  SteadyTime read_deadline;
};

// What one request on the listener decided.
struct Outcome {
  bool done = false;
  std::expected<std::string, SignInError> result;
};

// Answers one request and says whether the wait is over. The order of the checks matters: a
// request with neither parameter, such as one for an icon, leaves the sign-in running; the state
// is compared before the error or the code is used; and an error wins over a code when both are
// present.
Outcome serve_request(int fd, std::string_view bytes, std::string_view expected_state) {
  const std::string text = utf8::decode_lossy(bytes);
  const RedirectParams params = redirect_params(request_target(first_line(text)));
  if (!params.code && !params.error) {
    loopback_http_response(fd, 404, "Not found");
    return {};
  }
  if (!params.state || *params.state != expected_state) {
    loopback_http_response(fd, 400, NOT_COMPLETED_PAGE);
    return {true, std::unexpected(SignInError{SignInErrorKind::StateMismatch, {}})};
  }
  if (params.error) {
    loopback_http_response(fd, 200, NOT_COMPLETED_PAGE);
    return {true, std::unexpected(SignInError{SignInErrorKind::Denied, *params.error})};
  }
  loopback_http_response(fd, 200, SIGNED_IN_PAGE);
  return {true, *params.code};
}

// Trades the code for tokens. The redirect address must be the same text that went into the
// consent address, and the verifier is the one whose hash was sent there, as the server compares
// both.
std::expected<TokenResponse, SignInError> exchange_code(const OAuthConfig& config, HttpClient& http,
                                                        const std::string& code, const std::string& redirect_uri,
                                                        const std::string& verifier,
                                                        std::chrono::milliseconds timeout) {
  QueryPairs form{{"grant_type", "authorization_code"},
                  {"code", code},
                  {"redirect_uri", redirect_uri},
                  {"client_id", config.client_id},
                  {"code_verifier", verifier}};
  auto reply = http.perform(token_endpoint_request(config, std::move(form), timeout));
  if (!reply) return std::unexpected(SignInError{SignInErrorKind::Network, std::move(reply.error())});
  // A body that broke off counts as empty, so a partial reply is never parsed as a token.
  const std::string body = reply->body_error ? std::string() : utf8::decode_lossy(reply->body);
  if (reply->status < 200 || reply->status > 299) {
    // The reply is not quoted: it may hold a token.
    return std::unexpected(SignInError{SignInErrorKind::Network,
                                       fmt::format("token exchange failed ({})", http_status_text(reply->status))});
  }
  if (reply->too_large()) {
    return std::unexpected(
        SignInError{SignInErrorKind::Network, fmt::format("token reply larger than {} bytes", kMaxReplyBytes)});
  }
  auto token = parse_token_response(body);
  if (!token) return std::unexpected(SignInError{SignInErrorKind::Network, std::move(token.error())});
  return std::move(*token);
}

}  // namespace

// Fixes the version and variant bits in sixteen random bytes: 0xFF would become 0x4F in byte 6 and
// 0xBF in byte 8, which leaves 122 random bits.
std::string random_state() {
  std::string bytes = random_bytes(16);
  bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);
  bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);
  return to_hex(bytes);
}

std::string pkce_verifier() { return random_state() + random_state(); }

// The hash is decoded from hexadecimal first because the challenge is built from its 32 raw bytes:
// ten groups of three give 40 characters and the last two bytes give 3, hence 43.
std::string pkce_challenge(std::string_view verifier) { return base64url(hex_to_bytes(sha256_hex(verifier))); }

std::string build_auth_url(const OAuthConfig& config, std::string_view redirect_uri, std::string_view code_challenge,
                           std::string_view state) {
  // "offline" with a "consent" prompt asks Google for a refresh token even when the account has
  // agreed before; without one loopback_sign_in ends with NoRefreshToken.
  const QueryPairs pairs{{"client_id", config.client_id},
                         {"redirect_uri", std::string(redirect_uri)},
                         {"response_type", "code"},
                         {"scope", config.scope},
                         {"code_challenge", std::string(code_challenge)},
                         {"code_challenge_method", "S256"},
                         {"state", std::string(state)},
                         {"access_type", "offline"},
                         {"prompt", "consent select_account"},
                         {"include_granted_scopes", "true"}};
  return config.auth_url + "?" + form_encode(pairs);
}

std::expected<LoopbackListener, SignInError> LoopbackListener::open() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(failed(fmt::format("cannot open loopback port: {}", std::strerror(errno))));
  // The listener owns the socket from here on, so each early return below closes it.
  LoopbackListener listener(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    return std::unexpected(failed(fmt::format("cannot open loopback port: {}", std::strerror(errno))));
  }
  // Port 0 let the system choose, so the real number has to be read back before the redirect
  // address can be built.
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(failed(std::strerror(errno)));
  }
  listener.port_ = ntohs(address.sin_port);
  return listener;
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

void loopback_http_response(int connection_fd, int status, std::string_view page) {
  // Content-Length counts bytes, as size() does; counting characters would cut the Chinese text
  // short.
  const std::string answer =
      fmt::format("HTTP/1.1 {} {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
                  "Connection: close\r\n\r\n",
                  status, status == 200 ? "OK" : "Error", page.size()) +
      std::string(page);
  std::size_t sent = 0;
  while (sent < answer.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the process. A send may take just part of the answer, hence the loop.
    const ssize_t n = ::send(connection_fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(connection_fd, SHUT_WR);
}

// Each round drops silent connections, sleeps until the nearest deadline or an event, checks for a
// cancel, serves what can be read and then accepts at most one connection. The sockets in
// `connections` belong to this function, so every return goes through close_all first; the
// listener and the cancel descriptor stay open.
std::expected<std::string, SignInError> await_loopback_redirect(const LoopbackListener& listener,
                                                                std::string_view expected_state,
                                                                const CancelSignal& cancel, SteadyTime deadline,
                                                                const SignInOptions& options) {
  const Clock& clock = *options.clock;
  std::vector<Connection> connections;
  auto close_all = [&] {
    for (const auto& c : connections) ::close(c.fd);
    connections.clear();
  };

  for (;;) {
    const SteadyTime now = clock.steady_now();
    if (now >= deadline) {
      close_all();
      return std::unexpected(SignInError{SignInErrorKind::TimedOut, {}});
    }
    std::erase_if(connections, [&](const Connection& c) {
      if (now < c.read_deadline) return false;
      ::close(c.fd);
      return true;
    });

    SteadyTime wake = deadline;
    for (const auto& c : connections) wake = std::min(wake, c.read_deadline);
    // Rounded up, since 0.4 ms left would become a timeout of 0 and the loop would spin until the
    // deadline. Waits over a minute are cut into rounds, and a round without events just starts
    // again.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
    const int timeout_ms = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 60'000));

    std::vector<pollfd> fds;
    fds.push_back({listener.fd(), POLLIN, 0});
    const bool has_cancel = cancel.fd >= 0;
    if (has_cancel) fds.push_back({cancel.fd, POLLIN, 0});
    const std::size_t first_connection = fds.size();
    for (const auto& c : connections) fds.push_back({c.fd, POLLIN, 0});

    const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      close_all();
      return std::unexpected(failed(std::strerror(errno)));
    }
    if (ready == 0) continue;

    // Without a `fired` check, a readable descriptor is the cancel itself.
    if (has_cancel && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && (!cancel.fired || cancel.fired())) {
      close_all();
      return std::unexpected(SignInError{SignInErrorKind::Cancelled, {}});
    }

    std::vector<int> finished;
    for (std::size_t i = first_connection; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int fd = fds[i].fd;
      char buffer[kReadBufferSize];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      finished.push_back(fd);
      if (n < 0) continue;  // a failed read drops the connection
      // Each connection gets one read, and the request line is looked for in it. A peer that
      // closed without sending gives n = 0, which reads as "/" and is answered with 404.
      Outcome outcome = serve_request(fd, std::string_view(buffer, static_cast<std::size_t>(n)), expected_state);
      if (outcome.done) {
        close_all();
        return std::move(outcome.result);
      }
    }
    std::erase_if(connections, [&](const Connection& c) {
      if (std::find(finished.begin(), finished.end(), c.fd) == finished.end()) return false;
      ::close(c.fd);
      return true;
    });

    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        connections.push_back({fd, clock.steady_now() + options.connection_read_timeout});
      } else if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
        // Copied before close_all, whose close calls may change errno.
        const std::string text = std::strerror(errno);
        close_all();
        return std::unexpected(failed(text));
      }
    }
  }
}

std::expected<TokenResponse, SignInError> loopback_sign_in(const OAuthConfig& config, HttpClient& http,
                                                           const CancelSignal& cancel, const SignInOptions& options) {
  if (unicode::trim(config.client_id).empty()) return std::unexpected(SignInError{SignInErrorKind::NotConfigured, {}});
  auto listener = LoopbackListener::open();
  if (!listener) return std::unexpected(std::move(listener.error()));
  const std::string redirect_uri = fmt::format("http://127.0.0.1:{}", listener->port());
  const std::string verifier = pkce_verifier();
  const std::string state = random_state();
  const std::string challenge = pkce_challenge(verifier);
  const std::string url = build_auth_url(config, redirect_uri, challenge, state);

  if (auto opened = options.open_browser(url); !opened) {
    return std::unexpected(failed(fmt::format("cannot open browser: {}", opened.error().to_string())));
  }
  const SteadyTime deadline = options.clock->steady_now() + options.time_limit;
  auto code = await_loopback_redirect(*listener, state, cancel, deadline, options);
  if (!code) return std::unexpected(std::move(code.error()));

  auto token = exchange_code(config, http, *code, redirect_uri, verifier, options.exchange_timeout);
  if (!token) return std::unexpected(std::move(token.error()));
  // Google lets the user untick a permission, so the granted scopes are compared word by word with
  // the one asked for; a plain substring search could take a longer scope for it. A reply that
  // names no scope is accepted, as OAuth may leave the field out when the grant is what was asked
  // for.
  if (token->scope) {
    const auto granted = white_space_words(*token->scope);
    if (std::find(granted.begin(), granted.end(), config.scope) == granted.end()) {
      return std::unexpected(SignInError{SignInErrorKind::PermissionNotGranted, {}});
    }
  }
  if (!token->refresh_token) return std::unexpected(SignInError{SignInErrorKind::NoRefreshToken, {}});
  return std::move(*token);
}

}  // namespace qmrx::sync::google_drive
