/*
 * Builds the OAuth client configuration and the requests to its token endpoint. oauth_config takes
 * each credential from the settings or else the environment, picks one of two scopes, and lets
 * OAuthConfig::make add the endpoints. Those come from google_endpoints, which moves the fixed
 * addresses to a local test server when the test variable holds an accepted origin. Nothing is
 * cached, so a changed variable counts from the next call.
 */
#include "sync/google_drive/oauth_config.h"

#include <cstdlib>

#include "util/log.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace qmrx::sync::google_drive {
namespace {

// A setting of white space alone counts as empty and falls through to the variable. A variable
// that is unset, blank or not valid UTF-8 gives nothing.
std::optional<std::string> setting_or_environment(std::string_view setting, const char* variable) {
  const std::string_view trimmed = unicode::trim(setting);
  if (!trimmed.empty()) return std::string(trimmed);
  const char* value = std::getenv(variable);
  if (value == nullptr || !utf8::is_valid(value)) return std::nullopt;
  const std::string_view env = unicode::trim(value);
  if (env.empty()) return std::nullopt;
  return std::string(env);
}

std::string rebase(std::string_view url, const std::optional<std::string>& origin) {
  if (!origin) return std::string(url);
  // Keep the path: everything after "https://host".
  const auto path = url.find('/', url.find("//") + 2);
  return *origin + std::string(path == std::string_view::npos ? std::string_view{} : url.substr(path));
}

}  // namespace

// Trailing slashes are dropped first, because rebase appends a path that brings its own.
std::optional<std::string> loopback_test_origin(std::string_view value) {
  while (value.ends_with('/')) value.remove_suffix(1);
  constexpr std::string_view kScheme = "http://";
  if (!value.starts_with(kScheme)) return std::nullopt;
  std::string_view authority = value.substr(kScheme.size());
  // Past this check only a host and an optional port can remain.
  if (authority.find_first_of("/?#@") != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  std::string_view port;
  // An IPv6 host contains colons itself, so its port is looked for only after the bracket:
  // "[::1]:8080" gives "[::1]" and "8080".
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':')) return std::nullopt;
      port = rest.substr(1);
    }
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host != "127.0.0.1" && host != "[::1]" && host != "localhost") return std::nullopt;
  if (port.size() > 5) return std::nullopt;
  for (const char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::string(value);
}

GoogleEndpoints google_endpoints() {
  std::optional<std::string> origin;
  // A variable set to an empty text counts as unset and logs no warning. A refused value leaves
  // origin empty, so rebase returns the fixed addresses unchanged.
  if (const char* value = std::getenv(kTestBaseVariable); value != nullptr && *value != '\0') {
    origin = loopback_test_origin(value);
    if (!origin) {
      log::get(log::target::drive_client)
          ->warn("ignoring {}: only a loopback address (127.0.0.1, ::1, localhost) is accepted", kTestBaseVariable);
    }
  }
  return GoogleEndpoints{rebase(kGoogleAuthUrl, origin), rebase(kGoogleTokenUrl, origin),
                         rebase(kGoogleRevokeUrl, origin), rebase(kGoogleApiBase, origin)};
}

OAuthConfig OAuthConfig::make(std::string client_id, std::optional<std::string> client_secret,
                              std::string_view scope) {
  GoogleEndpoints endpoints = google_endpoints();
  // The values are matched to the fields by position, so their order must follow the declaration
  // of OAuthConfig.
  return OAuthConfig{std::move(client_id),         std::move(endpoints.auth_url), std::move(endpoints.token_url),
                     std::move(endpoints.revoke_url), std::string(scope),          std::move(client_secret)};
}

std::optional<std::string> oauth_client_id(const OAuthClientSettings& settings) {
  return setting_or_environment(settings.client_id, "QMRX_GOOGLE_CLIENT_ID");
}

std::optional<std::string> oauth_client_secret(const OAuthClientSettings& settings) {
  return setting_or_environment(settings.client_secret, "QMRX_GOOGLE_CLIENT_SECRET");
}

std::optional<OAuthConfig> oauth_config(const OAuthClientSettings& settings) {
  auto client_id = oauth_client_id(settings);
  if (!client_id) return std::nullopt;
  auto secret = oauth_client_secret(settings);
  const std::string_view scope_setting = unicode::trim(settings.scope);
  // Full Drive access must be asked for by its short name or its whole address; an empty or
  // unknown setting gets the narrower per-file scope.
  const std::string_view scope = scope_setting == "drive" || scope_setting == kDriveScope ? kDriveScope : kDriveFileScope;
  return OAuthConfig::make(std::move(*client_id), std::move(secret), scope);
}

HttpRequest token_endpoint_request(const OAuthConfig& config, QueryPairs form, std::chrono::milliseconds timeout) {
  // form is this function's own copy. The secret must join it before form_encode builds the body.
  if (config.client_secret) form.emplace_back("client_secret", *config.client_secret);
  HttpRequest request;
  request.method = "POST";
  request.url = config.token_url;
  request.headers = {"Content-Type: application/x-www-form-urlencoded"};
  request.body = form_encode(form);
  request.timeout = timeout;
  return request;
}

}  // namespace qmrx::sync::google_drive
