#pragma once
// Holds the signed-in account's refresh token and the cached access token with its
// expiry. Answers from the cache while the token has more than 60 seconds to live,
// otherwise refreshes it at the token endpoint; one refresh at a time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sync/google_drive/errors.h"
#include "sync/google_drive/http_client.h"
#include "sync/google_drive/oauth_config.h"
#include "util/time.h"

namespace qmrx::sync::google_drive {

// Stores a refresh token that Google replaced during a refresh; handles its own errors.
using TokenRotationCallback = std::function<void(const std::string& refresh_token)>;

// What the Drive request loop needs of a token holder.
class AccessTokenSource {
 public:
  virtual ~AccessTokenSource() = default;
  // force false may answer from a cache; force true always fetches a new token.
  virtual DriveResult<std::string> access_token(bool force) = 0;
};

class TokenManager : public AccessTokenSource {
 public:
  static constexpr std::chrono::seconds kExpiryMargin{60};
  static constexpr std::chrono::seconds kRefreshTimeout{30};
  static constexpr std::uint64_t kDefaultLifetimeSeconds = 3600;

  TokenManager(OAuthConfig config, std::shared_ptr<HttpClient> http, std::string refresh_token,
               TokenRotationCallback on_rotate = {}, const Clock& clock = real_clock());

  DriveResult<std::string> access_token(bool force) override;
  // Seeds the cache with the access token of a code exchange.
  void set_access_token(std::string token, std::optional<std::uint64_t> expires_in);
  std::string refresh_token() const;
  const OAuthConfig& config() const { return config_; }

 private:
  DriveResult<std::string> refresh_locked();
  SteadyTime expiry_after(std::optional<std::uint64_t> expires_in) const;

  const OAuthConfig config_;
  const std::shared_ptr<HttpClient> http_;
  const TokenRotationCallback on_rotate_;
  const Clock& clock_;

  mutable std::mutex mutex_;  // held for a whole refresh
  std::string refresh_token_;
  std::optional<std::string> access_token_;
  SteadyTime expires_at_;
};

}  // namespace qmrx::sync::google_drive
