/*
 * Hands out access tokens from a cache guarded by one mutex and renews them with a form post to
 * the token endpoint. A refresh judges the reply by success first, then by the OAuth error code in
 * the body, then by the status, so that a refused grant, server trouble and rate limiting reach
 * the caller as different error kinds.
 */
#include "sync/google_drive/token_manager.h"

#include <fmt/format.h>

#include "sync/google_drive/form_encoding.h"
#include "sync/google_drive/records.h"
#include "util/utf8.h"

namespace qmrx::sync::google_drive {
namespace {

// An absurd lifetime must not overflow the instant; ten years is "never" here.
constexpr std::uint64_t kLongestLifetimeSeconds = 10ull * 365 * 24 * 3600;

}  // namespace

// No access token is cached yet, so the first access_token call refreshes unless set_access_token
// came before it. The clock is held by reference and must outlive the manager.
TokenManager::TokenManager(OAuthConfig config, std::shared_ptr<HttpClient> http, std::string refresh_token,
                           TokenRotationCallback on_rotate, const Clock& clock)
    : config_(std::move(config)),
      http_(std::move(http)),
      on_rotate_(std::move(on_rotate)),
      clock_(clock),
      refresh_token_(std::move(refresh_token)),
      expires_at_(clock.steady_now()) {}

SteadyTime TokenManager::expiry_after(std::optional<std::uint64_t> expires_in) const {
  // A missing lifetime counts as 3600 seconds, and a larger one than 315,360,000 is cut to that,
  // which also keeps the signed cast in range.
  const std::uint64_t seconds = std::min(expires_in.value_or(kDefaultLifetimeSeconds), kLongestLifetimeSeconds);
  return clock_.steady_now() + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

DriveResult<std::string> TokenManager::access_token(bool force) {
  std::lock_guard lock(mutex_);
  // With the 60 second margin, a token granted for 3600 seconds is served from the cache for just
  // under 3540.
  if (!force && access_token_ && expires_at_ > clock_.steady_now() + kExpiryMargin) return *access_token_;
  return refresh_locked();
}

void TokenManager::set_access_token(std::string token, std::optional<std::uint64_t> expires_in) {
  std::lock_guard lock(mutex_);
  access_token_ = std::move(token);
  expires_at_ = expiry_after(expires_in);
}

std::string TokenManager::refresh_token() const {
  std::lock_guard lock(mutex_);
  return refresh_token_;
}

// The caller must already hold mutex_; it is not recursive, so it must not be locked again here.
DriveResult<std::string> TokenManager::refresh_locked() {
  QueryPairs form{{"grant_type", "refresh_token"}, {"refresh_token", refresh_token_}, {"client_id", config_.client_id}};
  const HttpRequest request = token_endpoint_request(config_, std::move(form), kRefreshTimeout);

  auto reply = http_->perform(request);
  if (!reply) return std::unexpected(DriveError::network(fmt::format("token refresh: {}", reply.error())));
  // With body_error set the body counts as empty, so no token or error code is found in it and a
  // failure is judged by status alone.
  const std::string body = reply->body_error ? std::string() : utf8::decode_lossy(reply->body);
  const int status = reply->status;

  if (status >= 200 && status <= 299) {
    if (reply->too_large()) {
      return std::unexpected(
          DriveError::other(fmt::format("bad token response: larger than {} bytes", kMaxReplyBytes)));
    }
    auto token = parse_token_response(body);
    if (!token) return std::unexpected(DriveError::other(fmt::format("bad token response: {}", token.error())));
    access_token_ = token->access_token;
    expires_at_ = expiry_after(token->expires_in);
    if (token->refresh_token && *token->refresh_token != refresh_token_) {
      refresh_token_ = *token->refresh_token;
      // Runs with mutex_ held, so the callback must not call back into this manager's locking
      // methods.
      if (on_rotate_) on_rotate_(refresh_token_);
    }
    return std::move(token->access_token);
  }

  const auto error = parse_oauth_error(body);
  // Checked before the status, so these two codes give an auth error even on a 5xx or 429 reply.
  if (error && (error->error == "invalid_grant" || error->error == "unauthorized_client")) {
    return std::unexpected(
        DriveError::auth(fmt::format("{}: {}", error->error, error->error_description.value_or(""))));
  }
  // Google's passing trouble is worth retrying; it says nothing about the refresh token.
  if (status >= 500 && status <= 599) {
    return std::unexpected(DriveError::server(static_cast<std::uint16_t>(status), "token endpoint"));
  }
  if (status == 408) return std::unexpected(DriveError::network(fmt::format("token refresh: {}", http_status_text(status))));
  if (status == 429) {
    return std::unexpected(DriveError::rate_limited(fmt::format("token refresh: {}", http_status_text(status))));
  }
  // The reply is not quoted: it may hold a token.
  return std::unexpected(DriveError::auth(fmt::format("token refresh failed ({})", http_status_text(status))));
}

}  // namespace qmrx::sync::google_drive
