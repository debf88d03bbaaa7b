#pragma once
// The refresh token's place in the system credential store: the Secret Service (through
// libsecret), service "Quillmarrowex", account "google-oauth-refresh-token". The token
// is never written anywhere else.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qmrx::platform {

inline constexpr std::string_view kCredentialService = "Quillmarrowex";
inline constexpr std::string_view kRefreshTokenAccount = "google-oauth-refresh-token";

// Errors are the store's own descriptions.
using CredentialResult = std::expected<void, std::string>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Whether a store answers; the reason when none does.
  virtual CredentialResult availability() = 0;
  // None when nothing usable is stored (missing, unreadable or empty).
  virtual std::optional<std::string> load_refresh_token() = 0;
  // Creates the entry or replaces its secret.
  virtual CredentialResult store_refresh_token(std::string_view token) = 0;
  // A missing entry counts as deleted.
  virtual CredentialResult delete_refresh_token() = 0;
};

// The Secret Service of the session; whether one answers is found out once per process.
CredentialStore& secret_service_store();

}  // namespace qmrx::platform
