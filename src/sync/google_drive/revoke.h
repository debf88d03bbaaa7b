#pragma once
// Revokes the program's access at Google (sign-out with "revoke"): the refresh token
// is posted to the revocation endpoint. A 400 means Google no longer knows the token,
// which is as good as revoked.

#include <chrono>
#include <string_view>

#include "sync/google_drive/errors.h"
#include "sync/google_drive/http_client.h"
#include "sync/google_drive/oauth_config.h"

namespace qmrx::sync::google_drive {

inline constexpr std::chrono::seconds REVOKE_TIMEOUT{20};

// Network for a transport failure or time-out; Api(status, "revoke failed") for any
// status but 2xx and 400.
DriveResult<void> revoke_token(HttpClient& http, const OAuthConfig& config, std::string_view refresh_token);

}  // namespace qmrx::sync::google_drive
