// A reply of the token endpoint that cannot be used never reaches an error text: neither
// the refresh nor the sign-in's code exchange quotes it, so no token reaches the sync log,
// the status line or the program log.

#include <gtest/gtest.h>

#include <string>

#include "support/fake_google.h"
#include "support/test_clock.h"
#include "sync/google_drive/auth.h"
#include "sync/google_drive/token_manager.h"

namespace qmrx::sync::google_drive {
namespace {

using testing::FailureScript;
using testing::FakeGoogle;

// The token the broken replies hold; none of its pieces may show.
constexpr std::string_view kToken = "ya29.a0SecretTokenBody";
// Looked for piece by piece, since a text that quotes just the start or the tail of the token
// would not hold kToken as a whole.
const std::vector<std::string_view> kPieces = {"ya29", "a0Secret", "TokenBody"};

struct BrokenReply {
  std::string name;
  int status;
  std::string body;
  // The error text of the refresh and of the exchange.
  std::string refresh_error;
  // Compared with the error's text field, not with its to_string() as refresh_error is, so the two
  // columns can differ for one reply.
  std::string exchange_error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BrokenReply; without it a failure would print the row as raw bytes.
void PrintTo(const BrokenReply& c, std::ostream* os) { *os << c.name; }

std::string with_token(std::string_view before, std::string_view after = {}) {
  return std::string(before) + std::string(kToken) + std::string(after);
}

class TokenReplyErrors : public ::testing::TestWithParam<BrokenReply> {
 protected:
  void fail_token_endpoint() {
    FailureScript script;
    script.status = GetParam().status;
    script.body = GetParam().body;
    fake.fail("POST", "/token", script);
  }

  static void expect_no_token(const std::string& text) {
    for (const auto piece : kPieces) EXPECT_EQ(text.find(piece), std::string::npos) << text;
  }

  FakeGoogle fake;
  std::shared_ptr<HttpClient> http = std::make_shared<HttpClient>();
  testing::TestClock clock;
};

TEST_P(TokenReplyErrors, RefreshDoesNotQuoteTheReply) {
  TokenManager tokens(fake.oauth_config(), http, fake.issue_refresh_token(), {}, clock);
  fail_token_endpoint();
  const auto token = tokens.access_token(true);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().to_string(), GetParam().refresh_error);
  // The equality above rules the token out only as long as no expected text in the table holds it;
  // this check still fails if a row is edited to include it.
  expect_no_token(token.error().to_string());
}

TEST_P(TokenReplyErrors, SignInExchangeDoesNotQuoteTheReply) {
  fail_token_endpoint();
  SignInOptions options;
  // The fake's browser takes the place of a real one; the sign-in has to get past this step to
  // reach the code exchange that fails here.
  options.open_browser = fake.browser();
  const auto token = loopback_sign_in(fake.oauth_config(), *http, {}, options);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().kind, SignInErrorKind::Network);
  EXPECT_EQ(token.error().text, GetParam().exchange_error);
  expect_no_token(token.error().to_string());
}

INSTANTIATE_TEST_SUITE_P(
    Table, TokenReplyErrors,
    ::testing::Values(
        BrokenReply{"CutOffInsideTheToken", 200, with_token(R"({"access_token":")"),
                    "bad token response: parse error at line 1, column 40: syntax error while parsing value - "
                    "invalid string: missing closing quote",
                    "parse error at line 1, column 40: syntax error while parsing value - invalid string: missing "
                    "closing quote"},
        BrokenReply{"LineBreakInsideTheToken", 200, with_token(R"({"access_token":")", "\n\"}"),
                    "bad token response: parse error at line 2, column 0: syntax error while parsing value - "
                    "invalid string: control character U+000A (LF) must be escaped to \\u000A or \\n",
                    "parse error at line 2, column 0: syntax error while parsing value - invalid string: control "
                    "character U+000A (LF) must be escaped to \\u000A or \\n"},
        BrokenReply{"TokenWhereANumberBelongs", 200, with_token(R"({"access_token":"a","expires_in":")", "\"}"),
                    "bad token response: invalid type: string, expected u64", "invalid type: string, expected u64"},
        BrokenReply{"TokenInARefusal", 401, with_token(R"({"access_token":")", "\"}"),
                    "authentication required: token refresh failed (401 Unauthorized)",
                    "token exchange failed (401 Unauthorized)"},
        BrokenReply{"TokenInARefusalThatIsNotJson", 400, with_token("access_token="),
                    "authentication required: token refresh failed (400 Bad Request)",
                    "token exchange failed (400 Bad Request)"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qmrx::sync::google_drive
