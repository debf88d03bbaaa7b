/*
 * Checks that revoking a token posts it as a form body to /revoke without an Authorization header,
 * that a token the server does not know still counts as revoked, and that other failures come back
 * as errors.
 */
#include "sync/google_drive/revoke.h"

#include <gtest/gtest.h>

#include "support/fake_google.h"
#include "sync/google_drive/form_encoding.h"

namespace qmrx::sync::google_drive {
namespace {

using testing::FailureScript;
using testing::FakeGoogle;

TEST(RevokeToken, RevokesAndToleratesAnUnknownToken) {
  FakeGoogle fake;
  HttpClient http;
  const std::string token = fake.issue_refresh_token();
  ASSERT_TRUE(revoke_token(http, fake.oauth_config(), token).has_value());
  EXPECT_FALSE(fake.refresh_token_valid(token));
  const auto sent = fake.requests_to("/revoke");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, "token=" + form_encode_component(token));
  EXPECT_FALSE(sent[0].header("Authorization"));
  // Google answers 400 for a token it no longer knows.
  EXPECT_TRUE(revoke_token(http, fake.oauth_config(), "unknown").has_value());
}

TEST(RevokeToken, FailuresAreNetworkOrApi) {
  FakeGoogle fake;
  HttpClient http;
  FailureScript down;
  down.status = 503;
  fake.fail("POST", "/revoke", down);
  // A 503 is reported as Api here, whereas the Drive request loop reports 5xx answers as Server.
  EXPECT_EQ(revoke_token(http, fake.oauth_config(), "t").error(), DriveError::api(503, "revoke failed"));

  auto config = fake.oauth_config();
  // Nothing is expected to listen on port 1, so the connection itself fails.
  config.revoke_url = "http://127.0.0.1:1/revoke";
  EXPECT_EQ(revoke_token(http, config, "t").error().kind, DriveErrorKind::Network);
}

}  // namespace
}  // namespace qmrx::sync::google_drive
