/*
 * Checks how TokenManager caches an access token, renews it at the token endpoint and passes on a
 * changed refresh token. The fixture holds the fake server, the HTTP client, a clock moved by hand
 * and the list that the rotation callback fills; its make method ties them to a manager. Tests
 * advance the clock, ask for a token with or without force, and count the refresh grants the fake
 * has seen. The table of failing replies fixes which error each one gives and that the cached
 * token outlives the failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_google.h"
#include "support/test_clock.h"
#include "sync/google_drive/form_encoding.h"
#include "sync/google_drive/token_manager.h"

namespace qmrx::sync::google_drive {
namespace {

using namespace std::chrono_literals;
using testing::FailureScript;
using testing::FakeGoogle;
using testing::TestClock;

class TokenManagerTest : public ::testing::Test {
 protected:
  // The callback captures the fixture, so a manager must not outlive it; the tests keep theirs as
  // local variables.
  TokenManager make(std::string refresh, bool with_secret = false) {
    return TokenManager(fake.oauth_config(kDriveFileScope, with_secret), http, std::move(refresh),
                        [this](const std::string& t) { rotated.push_back(t); }, clock);
  }
  // Counted at the server, so an answer from the cache leaves the number unchanged.
  int refreshes() const { return fake.token_grants("refresh_token"); }

  FakeGoogle fake;
  std::shared_ptr<HttpClient> http = std::make_shared<HttpClient>();
  TestClock clock;
  std::vector<std::string> rotated;
};

TEST_F(TokenManagerTest, FirstCallRefreshesThenTheCacheAnswersUntilTheMargin) {
  // A cached token is used only while more than 60 s of its life remain, so one of 120 s serves
  // for just under a minute.
  fake.set_access_token_lifetime(120);
  auto tokens = make(fake.issue_refresh_token());
  const auto first = tokens.access_token(false);
  ASSERT_TRUE(first.has_value()) << first.error().to_string();
  EXPECT_EQ(refreshes(), 1);
  clock.advance(59s);  // expires 61 s from now: still used
  EXPECT_EQ(tokens.access_token(false), first);
  EXPECT_EQ(refreshes(), 1);
  clock.advance(1s);  // exactly 60 s left: refreshed
  const auto second = tokens.access_token(false);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *first);
  EXPECT_EQ(refreshes(), 2);
}

TEST_F(TokenManagerTest, ReplyWithoutExpiryLastsAnHour) {
  // The reply then names no lifetime and 3600 s is assumed. Less the 60 s margin, the token is
  // used up to 3539 s and renewed at 3540 s.
  fake.set_access_token_lifetime(std::nullopt);
  auto tokens = make(fake.issue_refresh_token());
  ASSERT_TRUE(tokens.access_token(false).has_value());
  clock.advance(3539s);
  ASSERT_TRUE(tokens.access_token(false).has_value());
  EXPECT_EQ(refreshes(), 1);
  clock.advance(1s);
  ASSERT_TRUE(tokens.access_token(false).has_value());
  EXPECT_EQ(refreshes(), 2);
}

// A token seeded without a lifetime gets the same assumed hour, so it still answers after 3539 s.
// Forcing skips the cache even though the token has not reached the margin.
TEST_F(TokenManagerTest, SeededTokenIsUsedWithoutRefresh) {
  auto tokens = make(fake.issue_refresh_token());
  tokens.set_access_token("seeded", std::nullopt);
  clock.advance(3539s);
  EXPECT_EQ(tokens.access_token(false), std::string("seeded"));
  EXPECT_EQ(refreshes(), 0);
  const auto forced = tokens.access_token(true);
  ASSERT_TRUE(forced.has_value());
  EXPECT_NE(*forced, "seeded");
  EXPECT_EQ(refreshes(), 1);
}

TEST_F(TokenManagerTest, HugeLifetimeDoesNotOverflow) {
  auto tokens = make(fake.issue_refresh_token());
  // Added to the current time without a bound, this lifetime could wrap into the past and make the
  // token look expired at once.
  tokens.set_access_token("forever", std::numeric_limits<std::uint64_t>::max());
  clock.advance(24h * 365);
  EXPECT_EQ(tokens.access_token(false), std::string("forever"));
}

TEST_F(TokenManagerTest, RotationIsAdoptedAndReportedOnce) {
  const std::string original = fake.issue_refresh_token();
  auto tokens = make(original);
  ASSERT_TRUE(tokens.access_token(false).has_value());
  EXPECT_TRUE(rotated.empty());
  EXPECT_EQ(tokens.refresh_token(), original);

  // Switched on only after a first refresh, which has shown that an unchanged refresh token is not
  // reported.
  fake.set_rotate_refresh_tokens(true);
  ASSERT_TRUE(tokens.access_token(true).has_value());
  ASSERT_EQ(rotated.size(), 1u);
  EXPECT_NE(rotated[0], original);
  EXPECT_EQ(tokens.refresh_token(), rotated[0]);
  EXPECT_FALSE(fake.refresh_token_valid(original));
  // The next refresh sends the new token (the old one would be refused).
  ASSERT_TRUE(tokens.access_token(true).has_value());
  // The second forced refresh rotates again, so there is one report for each new token.
  EXPECT_EQ(rotated.size(), 2u);
}

// The secret is sent only when the configuration has one, and then as the fourth pair. Pairs are
// compared by position, so a change in their order fails here.
TEST_F(TokenManagerTest, FormPairsInOrderWithTheSecretLast) {
  fake.set_require_client_secret(true);
  auto tokens = make(fake.issue_refresh_token(), true);
  ASSERT_TRUE(tokens.access_token(false).has_value());
  const auto requests = fake.requests_to("/token");
  ASSERT_EQ(requests.size(), 1u);
  const auto form = form_decode(requests[0].body);
  ASSERT_EQ(form.size(), 4u);
  EXPECT_EQ(form[0], (QueryPair{"grant_type", "refresh_token"}));
  EXPECT_EQ(form[1].first, "refresh_token");
  EXPECT_EQ(form[2], (QueryPair{"client_id", std::string(FakeGoogle::kClientId)}));
  EXPECT_EQ(form[3], (QueryPair{"client_secret", std::string(FakeGoogle::kClientSecret)}));
  EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
}

struct RefreshFailure {
  std::string name;
  int status;
  std::string body;
  DriveError expected;
};

// Test names show the case name, not the bytes of the case.
void PrintTo(const RefreshFailure& c, std::ostream* os) { *os << c.name; }

// The fixture is not parameterised itself, so the parameter comes in through a second base.
class TokenRefreshFailures : public TokenManagerTest, public ::testing::WithParamInterface<RefreshFailure> {};

TEST_P(TokenRefreshFailures, DecideTheKind) {
  const auto& c = GetParam();
  auto tokens = make(fake.issue_refresh_token());
  // Puts a token in the cache that is good for an hour. The forced call has to pass over it to
  // meet the scripted reply, and the last check finds it still there.
  tokens.set_access_token("old", 3600);
  FailureScript script;
  script.status = c.status;
  script.body = c.body;
  fake.fail("POST", "/token", script);
  const auto forced = tokens.access_token(true);
  ASSERT_FALSE(forced.has_value());
  EXPECT_EQ(forced.error(), c.expected) << forced.error().to_string();
  // A failed refresh leaves the cache alone.
  EXPECT_EQ(tokens.access_token(false), std::string("old"));
}

// An OAuth error name in the body outweighs the status: invalid_grant with 503 is Auth, while 503
// with an HTML body is Server. Without a description the text ends after the colon and space. 408
// and 429 become Network and RateLimited, kinds that a caller may try again; 401 and 499 without a
// readable body become Auth with the status in the text.
INSTANTIATE_TEST_SUITE_P(
    Table, TokenRefreshFailures,
    ::testing::Values(
        RefreshFailure{"InvalidGrant", 400, R"({"error":"invalid_grant","error_description":"Token has been revoked."})",
                       DriveError::auth("invalid_grant: Token has been revoked.")},
        RefreshFailure{"InvalidGrantWithoutDescription", 400, R"({"error":"invalid_grant"})",
                       DriveError::auth("invalid_grant: ")},
        RefreshFailure{"UnauthorizedClient", 401, R"({"error":"unauthorized_client"})",
                       DriveError::auth("unauthorized_client: ")},
        RefreshFailure{"InvalidGrantOn503", 503, R"({"error":"invalid_grant"})", DriveError::auth("invalid_grant: ")},
        RefreshFailure{"ServerError", 503, "<html>down</html>", DriveError::server(503, "token endpoint")},
        RefreshFailure{"UnauthorizedNotJson", 401, "nope", DriveError::auth("token refresh failed (401 Unauthorized)")},
        RefreshFailure{"UnknownStatus", 499, "?", DriveError::auth("token refresh failed (499 <unknown status code>)")},
        RefreshFailure{"RequestTimeoutIsRetryable", 408, "", DriveError::network("token refresh: 408 Request Timeout")},
        RefreshFailure{"TooManyRequestsIsRetryable", 429, "",
                       DriveError::rate_limited("token refresh: 429 Too Many Requests")},
        RefreshFailure{"SuccessWithoutAccessToken", 200, R"({"expires_in":3599})",
                       DriveError::other("bad token response: missing field `access_token`")},
        // Outside replies are bounded.
        RefreshFailure{"HugeSuccessIsRefused", 200, std::string(kMaxReplyBytes + 1, ' '),
                       DriveError::other("bad token response: larger than 16777216 bytes")}),
    [](const auto& info) { return info.param.name; });

TEST_F(TokenManagerTest, UnreachableEndpointIsNetwork) {
  auto config = fake.oauth_config();
  config.token_url = "http://127.0.0.1:1/token";
  // No reply arrives that could carry a new refresh token, so the rotation callback is left empty.
  TokenManager tokens(config, http, "refresh", {}, clock);
  const auto token = tokens.access_token(false);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().kind, DriveErrorKind::Network);
  EXPECT_TRUE(token.error().text.starts_with("token refresh: ")) << token.error().text;
}

}  // namespace
}  // namespace qmrx::sync::google_drive
