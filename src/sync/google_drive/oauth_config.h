#pragma once
// The one OAuth 2.0 client the system is towards Google: identifier, optional secret,
// the fixed endpoints and the scope. The identifier and secret come from the settings
// or, when those are empty, from QMRX_GOOGLE_CLIENT_ID / QMRX_GOOGLE_CLIENT_SECRET.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "sync/google_drive/form_encoding.h"
#include "sync/google_drive/http_client.h"

namespace qmrx::sync::google_drive {

inline constexpr std::string_view kDriveScope = "https://www.googleapis.com/auth/drive";
inline constexpr std::string_view kDriveFileScope = "https://www.googleapis.com/auth/drive.file";

inline constexpr std::string_view kGoogleAuthUrl = "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr std::string_view kGoogleTokenUrl = "https://oauth2.googleapis.com/token";
inline constexpr std::string_view kGoogleRevokeUrl = "https://oauth2.googleapis.com/revoke";
inline constexpr std::string_view kGoogleApiBase = "https://www.googleapis.com";

// For tests only: replaces the scheme, host and port of every Google address.
inline constexpr const char* kTestBaseVariable = "QMRX_GOOGLE_TEST_BASE";

struct GoogleEndpoints {
  std::string auth_url;
  std::string token_url;
  std::string revoke_url;
  std::string api_base;  // the Drive API and upload base address
};

// Google's addresses, or those of QMRX_GOOGLE_TEST_BASE when it names a loopback
// host (127.0.0.1, ::1, localhost); any other value is ignored.
GoogleEndpoints google_endpoints();
// The origin ("http://127.0.0.1:8765") of a test base that names a loopback host.
std::optional<std::string> loopback_test_origin(std::string_view value);

struct OAuthConfig {
  std::string client_id;
  std::string auth_url;
  std::string token_url;
  std::string revoke_url;
  std::string scope;
  std::optional<std::string> client_secret;

  // Fills in the fixed endpoints.
  static OAuthConfig make(std::string client_id, std::optional<std::string> client_secret, std::string_view scope);
};

// The three texts of the google settings table, exactly as stored.
struct OAuthClientSettings {
  std::string client_id;
  std::string client_secret;
  std::string scope;
};

std::optional<std::string> oauth_client_id(const OAuthClientSettings& settings);
std::optional<std::string> oauth_client_secret(const OAuthClientSettings& settings);
// None when no client identifier is available; reads the environment on every call.
std::optional<OAuthConfig> oauth_config(const OAuthClientSettings& settings);

// Any settings snapshot with the fields client_id, client_secret and scope.
template <class Settings>
  requires requires(const Settings& s) { s.client_id, s.client_secret, s.scope; }
std::optional<OAuthConfig> oauth_config(const Settings& settings) {
  return oauth_config(OAuthClientSettings{settings.client_id, settings.client_secret, settings.scope});
}

// A form POST to the token endpoint, the client secret added when the client has one.
HttpRequest token_endpoint_request(const OAuthConfig& config, QueryPairs form, std::chrono::milliseconds timeout);

}  // namespace qmrx::sync::google_drive
