/*
 * Posts the refresh token as a form to the configured revocation URL and folds the outcome into
 * success, a network error or an API error carrying the status.
 */
#include "sync/google_drive/revoke.h"

#include "sync/google_drive/form_encoding.h"

namespace qmrx::sync::google_drive {

DriveResult<void> revoke_token(HttpClient& http, const OAuthConfig& config, std::string_view refresh_token) {
  HttpRequest request;
  request.method = "POST";
  request.url = config.revoke_url;
  request.headers = {"Content-Type: application/x-www-form-urlencoded"};
  request.body = form_encode({{"token", std::string(refresh_token)}});
  request.timeout = REVOKE_TIMEOUT;
  auto reply = http.perform(request);
  if (!reply) return std::unexpected(DriveError::network(std::move(reply.error())));
  // The body is not looked at, so a 400 counts as done whatever reason it gives.
  if ((reply->status >= 200 && reply->status <= 299) || reply->status == 400) return {};
  return std::unexpected(DriveError::api(static_cast<std::uint16_t>(reply->status), "revoke failed"));
}

}  // namespace qmrx::sync::google_drive
