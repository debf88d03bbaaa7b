#pragma once
// Browser sign-in with PKCE (S256): the consent page opens in the default browser, the
// redirect arrives on a listener bound to 127.0.0.1 on a port the system picks, and
// the code is exchanged for tokens. The result always carries a refresh token.

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/browser.h"
#include "sync/google_drive/errors.h"
#include "sync/google_drive/http_client.h"
#include "sync/google_drive/oauth_config.h"
#include "sync/google_drive/records.h"
#include "util/channel.h"
#include "util/time.h"

namespace qmrx::sync::google_drive {

extern const std::string_view SIGNED_IN_PAGE;
extern const std::string_view NOT_COMPLETED_PAGE;

// How the wait learns of a cancel: `fd` becomes readable when something may have
// arrived; `fired` then takes what arrived (so the descriptor is quiet again) and says
// whether it was a cancel; without `fired`, a readable descriptor is a cancel. No
// descriptor (-1) means no cancel source.
struct CancelSignal {
  int fd = -1;
  std::function<bool()> fired;
};

// A cancel signal on a command channel: `is_cancel` picks the messages that cancel;
// every other message goes to `hold_back`, in order. A closed channel cancels too.
template <class T>
CancelSignal cancel_signal_from_channel(Channel<T>& channel, std::function<bool(const T&)> is_cancel,
                                        std::function<void(T)> hold_back) {
  return CancelSignal{channel.wait_fd(), [&channel, is_cancel = std::move(is_cancel),
                                          hold_back = std::move(hold_back)] {
                        while (auto message = channel.try_recv()) {
                          if (is_cancel(*message)) return true;
                          hold_back(std::move(*message));
                        }
                        return channel.closed();
                      }};
}

struct SignInOptions {
  std::chrono::milliseconds time_limit = std::chrono::seconds(300);
  // An accepted connection that sends nothing for this long is dropped, so an idle
  // local connection cannot hold the sign-in.
  std::chrono::milliseconds connection_read_timeout = std::chrono::seconds(10);
  std::chrono::milliseconds exchange_timeout = std::chrono::seconds(30);
  platform::BrowserLauncher open_browser = platform::open_in_browser;
  const Clock* clock = &real_clock();
};

std::expected<TokenResponse, SignInError> loopback_sign_in(const OAuthConfig& config, HttpClient& http,
                                                           const CancelSignal& cancel,
                                                           const SignInOptions& options = {});

std::string build_auth_url(const OAuthConfig& config, std::string_view redirect_uri, std::string_view code_challenge,
                           std::string_view state);

// 64 characters: two random UUIDs v4 as lower-case hexadecimal without hyphens.
std::string pkce_verifier();
// base64url (no padding) of the verifier's SHA-256: 43 characters.
std::string pkce_challenge(std::string_view verifier);
// A random UUID v4 as 32 lower-case hexadecimal digits.
std::string random_state();

// The loopback listener of one sign-in attempt; closed when dropped.
class LoopbackListener {
 public:
  static std::expected<LoopbackListener, SignInError> open();
  LoopbackListener(LoopbackListener&& other) noexcept : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}
  LoopbackListener& operator=(LoopbackListener&&) = delete;
  ~LoopbackListener();

  int fd() const { return fd_; }
  int port() const { return port_; }

 private:
  LoopbackListener(int fd, int port) : fd_(fd), port_(port) {}
  int fd_;
  int port_;
};

// The authorisation code, or why none came. Serves every connection it accepts: a
// request without "code" or "error" gets a 404 and the wait goes on.
std::expected<std::string, SignInError> await_loopback_redirect(const LoopbackListener& listener,
                                                                std::string_view expected_state,
                                                                const CancelSignal& cancel, SteadyTime deadline,
                                                                const SignInOptions& options);

// One HTTP answer with the page, then the sending side is shut down; failures ignored.
void loopback_http_response(int connection_fd, int status, std::string_view page);

}  // namespace qmrx::sync::google_drive
