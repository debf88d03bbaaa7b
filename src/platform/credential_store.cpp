/*
 * Keeps one token in the session's Secret Service, found by a fixed pair of service and account
 * attributes. Loading, storing and deleting each ask availability() first; it probes the service
 * on its first run and keeps the outcome, so after a failed probe the later calls return without
 * asking libsecret again. Errors from GLib are freed here, their text copied first where the
 * caller gets to see it.
 */
#include "platform/credential_store.h"

#include <libsecret/secret.h>

#include <mutex>

namespace qmrx::platform {
namespace {

// Lookup, store and clear must pass the same schema: with no flags set, libsecret matches the
// schema name as well as the attributes, so changing either leaves existing entries unfindable.
// The null name ends the attribute list.
const SecretSchema* refresh_token_schema() {
  static const SecretSchema schema = {
      "org.quillmarrowex.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Takes ownership of the error, which may be null; the text is copied before the error that holds
// it is freed.
std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown credential store error";
  if (error) g_error_free(error);
  return text;
}

const std::string kService(kCredentialService);
const std::string kAccount(kRefreshTokenAccount);

class SecretServiceStore final : public CredentialStore {
 public:
  CredentialResult availability() override {
    std::call_once(selected_, [this] {
      GError* error = nullptr;
      SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
      if (service == nullptr) {
        selection_ = std::unexpected(take_message(error));
      } else {
        g_object_unref(service);
      }
    });
    return selection_;
  }

  std::optional<std::string> load_refresh_token() override {
    if (!availability()) return std::nullopt;
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(refresh_token_schema(), nullptr, &error, "service", kService.c_str(),
                                                "account", kAccount.c_str(), nullptr);
    // A failed lookup and a missing entry both leave the secret null, so both come out as none.
    if (error) g_error_free(error);
    if (secret == nullptr) return std::nullopt;
    std::string token(secret);
    secret_password_free(secret);
    if (token.empty()) return std::nullopt;
    return token;
  }

  CredentialResult store_refresh_token(std::string_view token) override {
    if (auto available = availability(); !available) return available;
    // A string_view need not end in NUL, but the C call reads up to one.
    const std::string value(token);
    GError* error = nullptr;
    const gboolean ok = secret_password_store_sync(refresh_token_schema(), SECRET_COLLECTION_DEFAULT,
                                                   "Quillmarrowex Google sign-in", value.c_str(), nullptr, &error,
                                                   "service", kService.c_str(), "account", kAccount.c_str(), nullptr);
    if (!ok) return std::unexpected(take_message(error));
    return {};
  }

  CredentialResult delete_refresh_token() override {
    if (auto available = availability(); !available) return available;
    GError* error = nullptr;
    // False without an error means nothing was stored, which is what was asked.
    secret_password_clear_sync(refresh_token_schema(), nullptr, &error, "service", kService.c_str(), "account",
                               kAccount.c_str(), nullptr);
    if (error) return std::unexpected(take_message(error));
    return {};
  }

 private:
  std::once_flag selected_;
  // Starts as success, so the probe writes it only on failure.
  CredentialResult selection_;
};

}  // namespace

CredentialStore& secret_service_store() {
  static SecretServiceStore store;
  return store;
}

}  // namespace qmrx::platform
