/*
 * The OAuth client id, secret, scope and endpoints are resolved from settings and environment
 * variables, and these tests fix which source wins and what counts as unset. Each test sets the
 * variables it depends on through a scoped guard that puts the old state back, since the
 * environment is shared by the whole process. Credentials are checked through a table of cases,
 * scopes and endpoints through lists of accepted and refused values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "sync/google_drive/oauth_config.h"
#include "sync/worker/worker_settings.h"

namespace qmrx::sync::google_drive {
namespace {

// Sets or clears an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid after the variable changes.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      // A variable that did not exist is removed again; leaving it empty would be a different
      // state from the one found.
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

struct ClientCase {
  std::string name;
  std::string setting;
  // No value means the variable is unset, which differs from one that is set but blank.
  std::optional<std::string> env;
  std::optional<std::string> expected;
};

// Test names show the case name, not the bytes of the case.
void PrintTo(const ClientCase& c, std::ostream* os) { *os << c.name; }

class OAuthClientId : public ::testing::TestWithParam<ClientCase> {};

// Id and secret get the same inputs, so one table covers both lookups. A config exists exactly
// when the id resolves to something.
TEST_P(OAuthClientId, SettingFirstThenEnvironment) {
  const auto& c = GetParam();
  ScopedEnv id("QMRX_GOOGLE_CLIENT_ID", c.env);
  ScopedEnv secret("QMRX_GOOGLE_CLIENT_SECRET", c.env);
  OAuthClientSettings settings{c.setting, c.setting, ""};
  EXPECT_EQ(oauth_client_id(settings), c.expected);
  EXPECT_EQ(oauth_client_secret(settings), c.expected);
  EXPECT_EQ(oauth_config(settings).has_value(), c.expected.has_value());
}

// Both sources are trimmed, and a source left empty by that counts as unset. Trimming knows
// Unicode blanks: the setting of a space and U+3000 falls through to the environment. A variable
// that is not valid UTF-8 is treated as missing.
INSTANTIATE_TEST_SUITE_P(
    Table, OAuthClientId,
    ::testing::Values(ClientCase{"TrimmedSetting", "  my-id \t", "env-id", "my-id"},
                      ClientCase{"EnvironmentWhenSettingEmpty", "", "env-id  \t", "env-id"},
                      ClientCase{"EnvironmentWhenSettingBlank", " \u3000", "env-id", "env-id"},
                      ClientCase{"NeitherSet", "", std::nullopt, std::nullopt},
                      ClientCase{"EnvironmentBlank", "", "  ", std::nullopt},
                      ClientCase{"EnvironmentNotUtf8", "", std::string("\xff\xfe"), std::nullopt}),
    [](const auto& info) { return info.param.name; });

// After trimming, only an exact, case-sensitive match gives the full scope. Everything else, such
// as "Drive" or the URL with a slash added, falls back to the narrower file scope, so a typing
// error never widens access.
TEST(OAuthConfigScope, OnlyDriveOrItsUrlGiveFullAccess) {
  ScopedEnv id("QMRX_GOOGLE_CLIENT_ID", std::nullopt);
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"drive", kDriveScope},
      {"  drive ", kDriveScope},
      {"", kDriveFileScope},
      {"Drive", kDriveFileScope},
      {std::string(kDriveFileScope), kDriveFileScope},
      {" " + std::string(kDriveScope) + " ", kDriveScope},
      {std::string(kDriveScope) + "/", kDriveFileScope},
      {"anything else", kDriveFileScope},
  };
  for (const auto& [setting, scope] : cases) {
    const auto config = oauth_config(OAuthClientSettings{"id", "", setting});
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->scope, scope) << "'" << setting << "'";
  }
  // The lengths pin the constants themselves, which the table above cannot do as it compares them
  // with their own values; the two differ by the five characters of ".file".
  EXPECT_EQ(kDriveScope.size(), 37u);
  // Worker settings go through the same trimming and scope mapping as the client settings.
  WorkerSettings worker;
  worker.client_id = " from-worker ";
  worker.scope = "drive";
  const auto from_worker = oauth_config(worker);
  ASSERT_TRUE(from_worker.has_value());
  EXPECT_EQ(from_worker->client_id, "from-worker");
  EXPECT_EQ(from_worker->scope, kDriveScope);
  EXPECT_EQ(kDriveFileScope.size(), 42u);
}

TEST(OAuthConfigEndpoints, GoogleUnlessALoopbackTestBase) {
  {
    ScopedEnv base("QMRX_GOOGLE_TEST_BASE", std::nullopt);
    const auto config = OAuthConfig::make("id", std::nullopt, kDriveFileScope);
    EXPECT_EQ(config.auth_url, "https://accounts.google.com/o/oauth2/v2/auth");
    EXPECT_EQ(config.token_url, "https://oauth2.googleapis.com/token");
    EXPECT_EQ(config.revoke_url, "https://oauth2.googleapis.com/revoke");
    EXPECT_FALSE(config.client_secret);
    EXPECT_EQ(google_endpoints().api_base, "https://www.googleapis.com");
    EXPECT_EQ(google_endpoints().api_base.size(), 26u);
  }
  {
    // The trailing slash is dropped before the paths are joined, so no double slash appears. All
    // four endpoints move together, which keeps a test from reaching the real service with one of
    // them.
    ScopedEnv base("QMRX_GOOGLE_TEST_BASE", "http://127.0.0.1:8765/");
    const auto endpoints = google_endpoints();
    EXPECT_EQ(endpoints.auth_url, "http://127.0.0.1:8765/o/oauth2/v2/auth");
    EXPECT_EQ(endpoints.token_url, "http://127.0.0.1:8765/token");
    EXPECT_EQ(endpoints.revoke_url, "http://127.0.0.1:8765/revoke");
    EXPECT_EQ(endpoints.api_base, "http://127.0.0.1:8765");
  }
  // Each value misses one condition: the host, the plain http scheme, a host that merely begins
  // with the loopback address, a user part, a path, or a numeric port. A refused value is ignored
  // and the Google endpoints stay in use.
  for (const std::string foreign : {"http://example.com:8765", "https://127.0.0.1:8765", "http://127.0.0.1.evil:1",
                                    "http://user@127.0.0.1:1", "http://127.0.0.1:1/path", "http://localhost:x"}) {
    ScopedEnv base("QMRX_GOOGLE_TEST_BASE", foreign);
    EXPECT_EQ(google_endpoints().token_url, "https://oauth2.googleapis.com/token") << foreign;
  }
  // The IPv6 loopback address and localhost are accepted too, and the port may be left out.
  EXPECT_EQ(loopback_test_origin("http://[::1]:9000"), "http://[::1]:9000");
  EXPECT_EQ(loopback_test_origin("http://localhost"), "http://localhost");
}

}  // namespace
}  // namespace qmrx::sync::google_drive
