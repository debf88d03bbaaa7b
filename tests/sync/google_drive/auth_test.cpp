/*
 * Tests the Google sign-in over a loopback redirect, from its parts up to the whole flow. One
 * group sends raw HTTP bytes to a LoopbackListener and checks both the bytes answered and the code
 * or error that await_loopback_redirect returns. Small tests pin the PKCE values and the consent
 * URL. The rest run loopback_sign_in, mostly against a FakeGoogle with a scripted browser, and
 * look at the tokens or error, the page the browser was shown and the requests the fake recorded.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include "support/fake_google.h"
#include "sync/google_drive/auth.h"
#include "sync/google_drive/form_encoding.h"

namespace qmrx::sync::google_drive {
namespace {

using namespace std::chrono_literals;
using testing::BrowserScript;
using testing::FailureScript;
using testing::FakeGoogle;

// Connects to the port, sends the bytes and returns everything answered.
std::string raw_exchange(int port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return {};
  }
  // An empty request shuts down the sending side instead, so the listener meets the end of input
  // without a single byte. MSG_NOSIGNAL turns a peer that has already closed into an error rather
  // than a SIGPIPE, which would end the whole test run.
  if (!bytes.empty()) [[maybe_unused]] auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  else ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[4096];
  // Reads until the connection ends, so a listener that kept it open would block this thread.
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

const std::string kState = "0123456789abcdef4123856789abcdef";

struct RedirectCase {
  std::string name;
  std::vector<std::string> requests;  // sent one after another; the last one ends the wait
  std::vector<std::string> answer_starts;  // the start of each answer
  std::expected<std::string, SignInError> expected;
};

// Test names show the case name, not the bytes of the case.
void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.name; }

class LoopbackRedirect : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(LoopbackRedirect, ServesAndDecides) {
  const auto& c = GetParam();
  auto listener = LoopbackListener::open();
  ASSERT_TRUE(listener.has_value());
  const int port = listener->port();
  // await_loopback_redirect blocks the test's own thread, so the requests come from another one.
  // They go out one at a time, each answer read to its end before the next request, which fixes
  // the order the listener sees.
  auto client = std::async(std::launch::async, [&] {
    std::vector<std::string> answers;
    for (const auto& r : c.requests) answers.push_back(raw_exchange(port, r));
    return answers;
  });
  SignInOptions options;
  // The deadline keeps a case from hanging for good if its last request does not end the wait.
  const auto code = await_loopback_redirect(*listener, kState, CancelSignal{}, real_clock().steady_now() + 30s, options);
  const auto answers = client.get();
  EXPECT_EQ(code, c.expected) << (code ? *code : code.error().to_string());
  ASSERT_EQ(answers.size(), c.answer_starts.size());
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_TRUE(answers[i].starts_with(c.answer_starts[i])) << "answer " << i << ": " << answers[i];
  }
}

// Stops just before the number, because success and refusal both answer 200 but with pages of
// different sizes, 276 and 270 bytes.
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
const std::string kNotFound = "HTTP/1.1 404 Error\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 9\r\n"
                              "Connection: close\r\n\r\nNot found";
const std::string kBad = "HTTP/1.1 400 Error\r\n";

std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

// The favicon request and the empty connection leave the wait open, so a second request can still
// deliver the code. A state that differs in its first digit alone, or is absent, ends the wait
// with 400 and StateMismatch. With the right state, `error` outranks `code` and is still answered
// with 200. Values are form-decoded: 4%2Fabc becomes 4/abc, and a+b%20c becomes "a b c". When
// state occurs twice the last one counts, so nope followed by kState is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, LoopbackRedirect,
    ::testing::Values(
        RedirectCase{"CodeOnRoot", {get("/?state=" + kState + "&code=4%2Fabc")}, {kOk}, std::string("4/abc")},
        RedirectCase{"AnyPathWorks", {get("/callback?code=c1&state=" + kState)}, {kOk}, std::string("c1")},
        RedirectCase{"FaviconFirst",
                     {get("/favicon.ico"), get("/?state=" + kState + "&code=c2")},
                     {kNotFound, kOk},
                     std::string("c2")},
        RedirectCase{"EmptyConnectionFirst", {"", get("/?state=" + kState + "&code=c3")}, {"", kOk}, std::string("c3")},
        RedirectCase{"WrongState",
                     {get("/?state=1123456789abcdef4123856789abcdef&code=c")},
                     {kBad},
                     std::unexpected(SignInError{SignInErrorKind::StateMismatch, {}})},
        RedirectCase{"MissingState", {get("/?code=c")}, {kBad}, std::unexpected(SignInError{SignInErrorKind::StateMismatch, {}})},
        RedirectCase{"LastStateCounts", {get("/?state=nope&state=" + kState + "&code=c4")}, {kOk}, std::string("c4")},
        RedirectCase{"Denied",
                     {get("/?state=" + kState + "&error=access_denied")},
                     {kOk},
                     std::unexpected(SignInError{SignInErrorKind::Denied, "access_denied"})},
        RedirectCase{"ErrorWinsOverCode",
                     {get("/?state=" + kState + "&code=c&error=server_error")},
                     {kOk},
                     std::unexpected(SignInError{SignInErrorKind::Denied, "server_error"})},
        RedirectCase{"PlusIsASpace", {get("/?state=" + kState + "&code=a+b%20c")}, {kOk}, std::string("a b c")}),
    [](const auto& info) { return info.param.name; });

TEST(LoopbackPages, ExactBytes) {
  EXPECT_EQ(SIGNED_IN_PAGE.size(), 276u);
  EXPECT_EQ(NOT_COMPLETED_PAGE.size(), 270u);
}

TEST(Pkce, VerifierStateAndChallenge) {
  const std::string verifier = pkce_verifier();
  ASSERT_EQ(verifier.size(), 64u);
  EXPECT_EQ(verifier.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Positions 12 and 16 are where a version 4 UUID written without hyphens has its version digit
  // and its variant digit, the latter 8, 9, a or b.
  EXPECT_EQ(verifier[12], '4');
  EXPECT_NE(std::string("89ab").find(verifier[16]), std::string::npos);
  EXPECT_NE(pkce_verifier(), verifier);
  const std::string state = random_state();
  EXPECT_EQ(state.size(), 32u);
  // RFC 7636, appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  // SHA-256 gives 32 bytes, or 256 bits, and unpadded base64url spends one character on 6 bits:
  // 42.7, rounded up to 43.
  EXPECT_EQ(pkce_challenge(verifier).size(), 43u);
}

TEST(AuthUrl, PairsInOrder) {
  OAuthConfig config;
  config.client_id = "id 1";
  config.auth_url = "https://accounts.google.com/o/oauth2/v2/auth";
  config.scope = std::string(kDriveFileScope);
  // Compared as one string, which fixes the order of the pairs as well as their encoding: the
  // space in "id 1" becomes +, and the : and / of the redirect address become %3A and %2F, while
  // the endpoint in front stays as given.
  EXPECT_EQ(build_auth_url(config, "http://127.0.0.1:5000", "chal", "st"),
            "https://accounts.google.com/o/oauth2/v2/auth?client_id=id+1&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000"
            "&response_type=code&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file&code_challenge=chal"
            "&code_challenge_method=S256&state=st&access_type=offline&prompt=consent+select_account"
            "&include_granted_scopes=true");
}

// GoogleTest builds a new fixture for each test, so every test has its own fake. `run` performs
// one complete sign-in and keeps what the scripted browser met in `visit`; a test that needs a
// shorter wait sets `time_limit` before calling it.
class SignIn : public ::testing::Test {
 protected:
  std::expected<TokenResponse, SignInError> run(BrowserScript script = {}, const CancelSignal& cancel = {},
                                                bool with_secret = false) {
    SignInOptions options;
    options.open_browser = fake.browser(std::move(script));
    options.time_limit = time_limit;
    auto result = loopback_sign_in(fake.oauth_config(kDriveFileScope, with_secret), http, cancel, options);
    visit = fake.last_visit();
    return result;
  }

  FakeGoogle fake;
  HttpClient http;
  testing::BrowserVisit visit;
  std::chrono::milliseconds time_limit = 30s;
};

TEST_F(SignIn, GoodStateGivesTokens) {
  const auto token = run();
  ASSERT_TRUE(token.has_value()) << token.error().to_string();
  ASSERT_TRUE(token->refresh_token);
  EXPECT_TRUE(fake.refresh_token_valid(*token->refresh_token));
  EXPECT_FALSE(token->access_token.empty());
  EXPECT_EQ(visit.status, 200);
  EXPECT_EQ(visit.body, SIGNED_IN_PAGE);

  const auto exchange = fake.requests_to("/token");
  ASSERT_EQ(exchange.size(), 1u);
  const auto form = form_decode(exchange[0].body);
  std::vector<std::string> keys;
  for (const auto& [k, v] : form) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"grant_type", "code", "redirect_uri", "client_id", "code_verifier"}));
  // The client is named by client_id in the form, and no Authorization header may go with it.
  EXPECT_FALSE(exchange[0].header("Authorization"));

  const auto consent = fake.requests_to("/o/oauth2/v2/auth");
  ASSERT_EQ(consent.size(), 1u);
  keys.clear();
  for (const auto& [k, v] : consent[0].query) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "scope", "code_challenge",
                                            "code_challenge_method", "state", "access_type", "prompt",
                                            "include_granted_scopes"}));
}

TEST_F(SignIn, SecretIsTheSixthPair) {
  fake.set_require_client_secret(true);
  ASSERT_TRUE(run({}, {}, true).has_value());
  const auto form = form_decode(fake.requests_to("/token")[0].body);
  ASSERT_EQ(form.size(), 6u);
  // Index 5 is the place right after the five pairs that GoodStateGivesTokens expects without a
  // secret.
  EXPECT_EQ(form[5], (QueryPair{"client_secret", std::string(FakeGoogle::kClientSecret)}));
}

TEST_F(SignIn, StrayAndIdleConnectionsDoNotHoldIt) {
  BrowserScript script;
  script.idle_connection_first = true;
  // The bare "/" is the path on which CodeOnRoot succeeds, so it is the missing query that makes
  // this request a stray one.
  script.stray_paths = {"/favicon.ico", "/"};
  const auto token = run(script);
  ASSERT_TRUE(token.has_value()) << token.error().to_string();
  EXPECT_EQ(visit.status, 200);
}

TEST_F(SignIn, WrongStateNeverCompletes) {
  BrowserScript script;
  script.replace_state = "00000000000040008000000000000000";
  const auto token = run(script);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().kind, SignInErrorKind::StateMismatch);
  EXPECT_EQ(visit.status, 400);
  EXPECT_EQ(visit.body, NOT_COMPLETED_PAGE);
  // The state is judged before the exchange, so the code that came with a wrong one is never sent
  // to the token endpoint.
  EXPECT_EQ(fake.token_grants("authorization_code"), 0);
}

TEST_F(SignIn, RefusedConsentIsDenied) {
  BrowserScript script;
  script.deny = true;
  const auto token = run(script);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error(), (SignInError{SignInErrorKind::Denied, "access_denied"}));
  // A refusal with the right state is a proper answer, hence 200 where the wrong state gets 400;
  // the page shown is the same in both.
  EXPECT_EQ(visit.status, 200);
  EXPECT_EQ(visit.body, NOT_COMPLETED_PAGE);
}

TEST_F(SignIn, CancelThroughTheChannel) {
  Channel<int> commands;
  std::vector<int> held_back;
  commands.send(7);   // any other command waits for the sign-in to end
  commands.send(-1);  // the cancel
  commands.send(8);
  // Takes messages up to the first one the predicate accepts: 7 goes to the hold-back callback, -1
  // cancels, and 8 stays in the channel for its next reader.
  const auto cancel = cancel_signal_from_channel<int>(
      commands, [](const int& m) { return m < 0; }, [&](int m) { held_back.push_back(m); });
  BrowserScript script;
  script.never_redirect = true;
  const auto token = run(script, cancel);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().kind, SignInErrorKind::Cancelled);
  EXPECT_EQ(held_back, std::vector<int>{7});
  EXPECT_EQ(commands.try_recv(), 8);
}

TEST_F(SignIn, ClosedChannelCancels) {
  Channel<int> commands;
  commands.close();
  // The predicate accepts no message, so only the closed channel itself can lead to Cancelled.
  const auto cancel = cancel_signal_from_channel<int>(commands, [](const int&) { return false; }, [](int) {});
  BrowserScript script;
  script.never_redirect = true;
  const auto token = run(script, cancel);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().kind, SignInErrorKind::Cancelled);
}

TEST_F(SignIn, NoRedirectWithinTheLimitTimesOut) {
  BrowserScript script;
  script.never_redirect = true;
  time_limit = 50ms;
  const auto token = run(script);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().kind, SignInErrorKind::TimedOut);
}

TEST_F(SignIn, RefusedExchangeIsNetwork) {
  FailureScript refused;
  refused.status = 400;
  refused.body = R"({"error":"invalid_grant"})";
  fake.fail("POST", "/token", refused);
  const auto token = run();
  ASSERT_FALSE(token.has_value());
  // The detail carries the status with its reason phrase; the error body, here invalid_grant, does
  // not appear in it.
  EXPECT_EQ(token.error(), (SignInError{SignInErrorKind::Network, "token exchange failed (400 Bad Request)"}));
}

// Four sign-ins share one fake. A granted list without drive.file fails even though a token was
// issued; the second list passes despite its extra scopes and its separators of two spaces and a
// tab; a response that names no scope at all is accepted. Without a refresh token the sign-in
// fails under a kind of its own.
TEST_F(SignIn, GrantedScopesAndRefreshToken) {
  fake.set_granted_scope("openid https://www.googleapis.com/auth/drive.appdata");
  auto token = run();
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().kind, SignInErrorKind::PermissionNotGranted);

  fake.set_granted_scope("openid  https://www.googleapis.com/auth/drive.file\temail");
  EXPECT_TRUE(run().has_value());

  fake.set_omit_granted_scope(true);
  EXPECT_TRUE(run().has_value());

  fake.set_omit_refresh_token(true);
  token = run();
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().kind, SignInErrorKind::NoRefreshToken);
}

TEST(SignInSetup, NotConfiguredOpensNothing) {
  OAuthConfig config;
  // An ID made only of blanks counts as not configured, and this is found out before the browser
  // is opened.
  config.client_id = " \t";
  bool opened = false;
  SignInOptions options;
  options.open_browser = [&](const std::string&) -> Result<void> {
    opened = true;
    return {};
  };
  HttpClient http;
  const auto token = loopback_sign_in(config, http, {}, options);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().kind, SignInErrorKind::NotConfigured);
  EXPECT_FALSE(opened);
}

TEST(SignInSetup, BrowserThatCannotStartFails) {
  FakeGoogle fake;
  SignInOptions options;
  // The opener's error text is kept and gets a prefix that names the failed step.
  options.open_browser = [](const std::string&) -> Result<void> { return fail("No such file or directory"); };
  HttpClient http;
  const auto token = loopback_sign_in(fake.oauth_config(), http, {}, options);
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error(), (SignInError{SignInErrorKind::Failed, "cannot open browser: No such file or directory"}));
}

}  // namespace
}  // namespace qmrx::sync::google_drive
