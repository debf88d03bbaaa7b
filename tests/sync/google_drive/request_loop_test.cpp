/*
 * Runs DriveClient's request loop against a fake server and checks what is sent, which failures
 * are repeated, how long the loop waits and which error comes out. A test queues failure scripts
 * on the fake, builds a client with a token source and usually a wait callback, calls drive_about,
 * then looks at the result, the logged requests and the recorded waits. Scripts have to be queued
 * before the call, because the fake answers normally once they are used up. The tests at the end
 * cover the helpers on their own: the address check, the backoff, the Retry-After parser and the
 * short duration text.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_google.h"
#include "sync/google_drive/about.h"
#include "sync/google_drive/client.h"

namespace qmrx::sync::google_drive {
namespace {

using namespace std::chrono_literals;
using testing::FailureScript;
using testing::FakeGoogle;

// Hands out one valid token and counts how it was asked.
class CountingTokens : public AccessTokenSource {
 public:
  explicit CountingTokens(std::string token) : token_(std::move(token)) {}
  // The call is counted before its outcome is decided, so a forced refresh that fails still shows
  // up in forced. The configured error touches forced calls only; normal ones keep returning the
  // token.
  DriveResult<std::string> access_token(bool force) override {
    (force ? forced : normal)++;
    if (force && forced_error) return std::unexpected(*forced_error);
    return token_;
  }
  int normal = 0;
  int forced = 0;
  std::optional<DriveError> forced_error;

 private:
  std::string token_;
};

// Both bounds are inclusive. Backoff contains random jitter, so an expected wait has to be a
// range; a wait taken from Retry-After has equal bounds.
struct Range {
  std::chrono::nanoseconds low;
  std::chrono::nanoseconds high;
};

Range exactly(std::chrono::nanoseconds d) { return {d, d}; }
// The wait doubles from one second with each retry and up to a quarter is added: n = 2 gives 4 s
// to 5 s. The 32 s cap is not modelled, so n above 5 would expect too much.
Range backoff_range(int n) {
  const auto base = std::chrono::nanoseconds(1s) * (1 << n);
  return {base, base + base / 4};
}

FailureScript status(int code, std::optional<std::string> retry_after = std::nullopt, std::optional<std::string> body = std::nullopt) {
  FailureScript script;
  script.status = code;
  script.retry_after = std::move(retry_after);
  script.body = std::move(body);
  return script;
}

// Doubled braces are fmt's way to write literal ones. Both arguments go in without JSON escaping,
// so they must not contain quotes or backslashes.
std::string api_error(std::string_view message, std::string_view reason) {
  return fmt::format(R"({{"error":{{"code":1,"message":"{}","errors":[{{"domain":"global","reason":"{}"}}]}}}})", message,
                     reason);
}

// One row of the table. sends counts every request that reached the server, while waits lists only
// the pauses between them. The two need not differ by one: a repeat after a 401 adds a send but no
// wait, so 500 followed by 401 gives three sends and one wait.
struct LoopCase {
  std::string name;
  std::vector<FailureScript> failures;  // in order, then the fake answers normally
  std::optional<DriveError> error;  // none: success
  std::size_t sends;
  std::vector<Range> waits;
  // Kept last so that rows can leave it out. Two rows set it to 1, which makes their first 5xx
  // answer final.
  std::uint32_t max_attempts = 5;
};

// Test names show the case name, not the bytes of the case.
void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class RequestLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(RequestLoop, MapsRetriesAndWaits) {
  const LoopCase& c = GetParam();
  FakeGoogle fake;
  for (const auto& f : c.failures) fake.fail("GET", "/drive/v3/about", f);
  auto tokens = std::make_shared<CountingTokens>(fake.issue_access_token());
  std::vector<std::chrono::nanoseconds> waits;
  RetryPolicy policy;
  policy.max_attempts = c.max_attempts;
  policy.request_timeout = 5s;
  // The callback only records the duration it is handed and returns at once, so a 32 s wait costs
  // the test no time. It holds waits by reference, which is why waits is declared before the
  // client.
  DriveClient client(std::make_shared<HttpClient>(), fake.base_url(), tokens, policy,
                     [&](std::chrono::nanoseconds d) { waits.push_back(d); });

  const auto about = drive_about(client);

  if (c.error) {
    // Has to be an assertion that stops the test, since reading error() from a result that holds a
    // value is undefined.
    ASSERT_FALSE(about.has_value());
    EXPECT_EQ(about.error(), *c.error) << about.error().to_string();
  } else {
    ASSERT_TRUE(about.has_value()) << about.error().to_string();
    EXPECT_EQ(about->user.emailAddress, "someone@example.com");
  }
  EXPECT_EQ(fake.requests_to("/drive/v3/about").size(), c.sends);
  // Stops the test on a mismatch, because the loop below indexes c.waits with positions taken from
  // waits.
  ASSERT_EQ(waits.size(), c.waits.size());
  for (std::size_t i = 0; i < waits.size(); ++i) {
    EXPECT_GE(waits[i], c.waits[i].low) << "wait " << i;
    EXPECT_LE(waits[i], c.waits[i].high) << "wait " << i;
  }
}

// 6 characters of tag and 4994 of filler make 5000; a cut to 300 keeps the tag and 294 of the
// filler.
const std::string kHtml5000 = "<html>" + std::string(4994, 'x');

// A readable Retry-After replaces the backoff without jitter, capped at 32 s (120 becomes 32); an
// unreadable one falls back to the first backoff step, 1 s to 1.25 s. Five attempts have four
// waits, as the last one is not followed by a pause. A first 401 leads to one immediate repeat, a
// second ends the request. A 403 is repeated only if its reason matches a rate limit name in exact
// case, whereas the page token wording that turns a 400 into an expired change token is matched in
// any case.
INSTANTIATE_TEST_SUITE_P(
    Statuses, RequestLoop,
    ::testing::Values(
        LoopCase{"RetryAfterSeven", {status(503, "7")}, std::nullopt, 2, {exactly(7s)}},
        LoopCase{"RetryAfterCappedAt32", {status(503, "120")}, std::nullopt, 2, {exactly(32s)}},
        LoopCase{"RetryAfterWithPlus", {status(503, "+5")}, std::nullopt, 2, {exactly(5s)}},
        LoopCase{"RetryAfterZero", {status(503, "0")}, std::nullopt, 2, {exactly(0s)}},
        LoopCase{"RetryAfterNegativeIgnored", {status(503, "-5")}, std::nullopt, 2, {backoff_range(0)}},
        LoopCase{"RetryAfterFractionIgnored", {status(503, "5.5")}, std::nullopt, 2, {backoff_range(0)}},
        LoopCase{"RetryAfterDateIgnored", {status(503, "Wed, 21 Oct 2026 07:28:00 GMT")}, std::nullopt, 2,
                 {backoff_range(0)}},
        LoopCase{"FiveServerErrors",
                 {status(500), status(500), status(500), status(500), status(500)},
                 DriveError::server(500, "Backend Error"),
                 5,
                 {backoff_range(0), backoff_range(1), backoff_range(2), backoff_range(3)}},
        LoopCase{"OneAttemptOnly", {status(500)}, DriveError::server(500, "Backend Error"), 1, {}, 1},
        LoopCase{"RefreshOnceOn401", {status(401)}, std::nullopt, 2, {}},
        LoopCase{"Second401IsAuth", {status(401), status(401)},
                 DriveError::auth("Request had invalid authentication credentials."), 2, {}},
        LoopCase{"ServerThen401ThenSuccess", {status(500), status(401)}, std::nullopt, 3, {backoff_range(0)}},
        LoopCase{"RateLimitReasonRetried", {status(403, std::nullopt, api_error("slow down", "rateLimitExceeded"))},
                 std::nullopt, 2, {backoff_range(0)}},
        LoopCase{"UserRateLimitReasonRetried",
                 {status(403, std::nullopt, api_error("slow down", "userRateLimitExceeded"))}, std::nullopt, 2,
                 {backoff_range(0)}},
        LoopCase{"RateLimitReasonInOtherCaseIsForbidden",
                 {status(403, std::nullopt, api_error("slow down", "RateLimitExceeded"))},
                 DriveError::forbidden("slow down"), 1, {}},
        LoopCase{"TooManyRequestsRetried", {status(429)}, std::nullopt, 2, {backoff_range(0)}},
        LoopCase{"PageTokenMessage", {status(400, std::nullopt, api_error("Invalid Value: pageToken", "invalid"))},
                 DriveError::change_token_expired(), 1, {}},
        LoopCase{"PageTokenWordsInAnyCase", {status(400, std::nullopt, api_error("The PAGE Token is bad", "invalid"))},
                 DriveError::change_token_expired(), 1, {}},
        LoopCase{"OtherBadRequest", {status(400, std::nullopt, api_error("Invalid field", "invalid"))},
                 DriveError::api(400, "Invalid field"), 1, {}},
        LoopCase{"NotFound", {status(404)}, DriveError::not_found(), 1, {}},
        LoopCase{"Conflict", {status(409)}, DriveError::already_exists(), 1, {}},
        LoopCase{"Gone", {status(410)}, DriveError::change_token_expired(), 1, {}},
        LoopCase{"OtherStatusIsApi", {status(418, std::nullopt, "short and stout")},
                 DriveError::api(418, "short and stout"), 1, {}},
        LoopCase{"HtmlBodyCutTo300Chars", {status(502, std::nullopt, kHtml5000)},
                 DriveError::server(502, kHtml5000.substr(0, 300)), 1, {}, 1},
        LoopCase{"LongDriveMessageKeptWhole", {status(403, std::nullopt, api_error(std::string(1000, 'm'), "x"))},
                 DriveError::forbidden(std::string(1000, 'm')), 1, {}},
        LoopCase{"DriveErrorWithoutMessage", {status(403, std::nullopt, R"({"error":{"code":403}})")},
                 DriveError::forbidden(""), 1, {}}),
    [](const auto& info) { return info.param.name; });

// Once a successful status has arrived, a broken body ends the request after a single send. This
// holds even for the reply that breaks off: its kind is Network, yet it is not repeated, unlike
// the dropped connection in the next test.
TEST(RequestLoopReplies, BrokenSuccessfulRepliesAreNotRetried) {
  struct Case {
    const char* name;
    FailureScript script;
    DriveErrorKind kind;
    std::string_view text_prefix;  // empty: the text is not checked
  };
  FailureScript bad_json;
  bad_json.bad_json = true;
  FailureScript truncated;
  truncated.truncate_body = true;
  const Case cases[] = {
      {"not JSON is Other", bad_json, DriveErrorKind::Other, "bad JSON from Drive: "},
      {"breaking off is Network", truncated, DriveErrorKind::Network, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake for each case keeps the request count below at one.
    FakeGoogle fake;
    fake.fail("GET", "/drive/v3/about", c.script);
    auto tokens = std::make_shared<CountingTokens>(fake.issue_access_token());
    DriveClient client(std::make_shared<HttpClient>(), fake.base_url(), tokens, RetryPolicy{}, [](auto) {});
    const auto about = drive_about(client);
    ASSERT_FALSE(about.has_value());
    EXPECT_EQ(about.error().kind, c.kind) << about.error().to_string();
    if (!c.text_prefix.empty()) {
      EXPECT_TRUE(about.error().text.starts_with(c.text_prefix)) << about.error().text;
    }
    EXPECT_EQ(fake.requests_to("/drive/v3/about").size(), 1u);
  }
}

// A connection dropped without a reply counts as a failed attempt and is repeated after one wait.
// The fake logs the dropped request too, hence two requests.
TEST(RequestLoopReplies, DroppedConnectionIsRetried) {
  FakeGoogle fake;
  FailureScript script;
  script.drop_connection = true;
  fake.fail("GET", "/drive/v3/about", script);
  auto tokens = std::make_shared<CountingTokens>(fake.issue_access_token());
  std::vector<std::chrono::nanoseconds> waits;
  DriveClient client(std::make_shared<HttpClient>(), fake.base_url(), tokens, RetryPolicy{},
                     [&](auto d) { waits.push_back(d); });
  const auto about = drive_about(client);
  ASSERT_TRUE(about.has_value()) << about.error().to_string();
  EXPECT_EQ(fake.requests_to("/drive/v3/about").size(), 2u);
  EXPECT_EQ(waits.size(), 1u);
}

TEST(RequestLoopReplies, AttemptTimeOutIsNetworkAndRetried) {
  FakeGoogle fake;
  FailureScript slow;
  // Four times the 100 ms limit set below, so the first attempt runs out of time. Only one slow
  // script is queued, so the repeat is answered normally.
  slow.delay = 400ms;
  fake.fail("GET", "/drive/v3/about", slow);
  auto tokens = std::make_shared<CountingTokens>(fake.issue_access_token());
  RetryPolicy policy;
  policy.request_timeout = 100ms;
  std::vector<std::chrono::nanoseconds> waits;
  DriveClient client(std::make_shared<HttpClient>(), fake.base_url(), tokens, policy, [&](auto d) { waits.push_back(d); });
  const auto about = drive_about(client);
  ASSERT_TRUE(about.has_value()) << about.error().to_string();
  EXPECT_EQ(waits.size(), 1u);
  // The token source is asked afresh for each attempt, so a token that expires during the waits is
  // not sent again.
  EXPECT_EQ(tokens->normal, 2);
}

TEST(RequestLoopReplies, UnreachableServerGivesNetworkAfterFiveAttempts) {
  // A port that was just free: nothing listens there.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so sin_port is 0 and bind picks a free port; getsockname then writes the chosen number
  // back into addr for the URL below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(probe);

  auto tokens = std::make_shared<CountingTokens>("token");
  std::vector<std::chrono::nanoseconds> waits;
  DriveClient client(std::make_shared<HttpClient>(), fmt::format("http://127.0.0.1:{}", ntohs(addr.sin_port)), tokens,
                     RetryPolicy{}, [&](auto d) { waits.push_back(d); });
  const auto about = drive_about(client);
  ASSERT_FALSE(about.has_value());
  EXPECT_EQ(about.error().kind, DriveErrorKind::Network);
  // The default policy makes five attempts, each asking for a token first, with a wait between
  // each two and none after the last.
  EXPECT_EQ(tokens->normal, 5);
  EXPECT_EQ(waits.size(), 4u);
}

// The first attempt asks normally, the 401 causes one forced refresh, and the repeat asks normally
// again instead of taking the forced answer. A token source therefore has to return the refreshed
// token from its next normal call, or the repeat would fail with the old one.
TEST(RequestLoopTokens, RefreshAfter401AsksNormalForcedNormal) {
  FakeGoogle fake;
  fake.fail("GET", "/drive/v3/about", status(401));
  auto tokens = std::make_shared<CountingTokens>(fake.issue_access_token());
  DriveClient client(std::make_shared<HttpClient>(), fake.base_url(), tokens, RetryPolicy{}, [](auto) {});
  ASSERT_TRUE(drive_about(client).has_value());
  EXPECT_EQ(tokens->normal, 2);
  EXPECT_EQ(tokens->forced, 1);
}

// The caller sees the refresh error, not the 401 that led to it, and the request is not sent a
// second time.
TEST(RequestLoopTokens, FailingForcedRefreshEndsWithItsError) {
  FakeGoogle fake;
  fake.fail("GET", "/drive/v3/about", status(401));
  auto tokens = std::make_shared<CountingTokens>(fake.issue_access_token());
  tokens->forced_error = DriveError::auth("invalid_grant: revoked");
  DriveClient client(std::make_shared<HttpClient>(), fake.base_url(), tokens, RetryPolicy{}, [](auto) {});
  const auto about = drive_about(client);
  ASSERT_FALSE(about.has_value());
  EXPECT_EQ(about.error(), DriveError::auth("invalid_grant: revoked"));
  EXPECT_EQ(fake.requests_to("/drive/v3/about").size(), 1u);
}

// A server error with status 503 would be repeated if it came from Drive. Coming from the token
// source it is final: the error is passed on unchanged, nothing is sent, and the wait callback
// fails the test if it runs.
TEST(RequestLoopTokens, TokenErrorEndsTheRequestBeforeSending) {
  FakeGoogle fake;
  class Failing : public AccessTokenSource {
    DriveResult<std::string> access_token(bool) override { return std::unexpected(DriveError::server(503, "token endpoint")); }
  };
  DriveClient client(std::make_shared<HttpClient>(), fake.base_url(), std::make_shared<Failing>(), RetryPolicy{},
                     [](auto) { FAIL() << "no wait expected"; });
  const auto about = drive_about(client);
  ASSERT_FALSE(about.has_value());
  EXPECT_EQ(about.error(), DriveError::server(503, "token endpoint"));
  EXPECT_TRUE(fake.requests().empty());
}

// Request paths begin with a slash, so one left at the end of the base would give
// "//drive/v3/about". The logged path shows that the join is right for one and for two extra
// slashes.
TEST(RequestLoopAddress, TrailingSlashesOfTheBaseAreDropped) {
  FakeGoogle fake;
  for (const std::string suffix : {"/", "//"}) {
    // The fake is shared by both rounds, so its log is emptied to keep the expected count at one.
    fake.clear_requests();
    auto tokens = std::make_shared<CountingTokens>(fake.issue_access_token());
    DriveClient client(std::make_shared<HttpClient>(), fake.base_url() + suffix, tokens, RetryPolicy{}, [](auto) {});
    EXPECT_EQ(client.base_url(), fake.base_url());
    ASSERT_TRUE(drive_about(client).has_value());
    const auto logged = fake.requests();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].path, "/drive/v3/about");
    // %28, %2C and %29 are the encoded parentheses and comma; decoded, the value reads
    // user(emailAddress,displayName).
    EXPECT_EQ(logged[0].raw_query, "fields=user%28emailAddress%2CdisplayName%29");
    EXPECT_EQ(logged[0].header("Authorization").value_or("").substr(0, 7), "Bearer ");
    EXPECT_EQ(logged[0].header("User-Agent"), "Quillmarrowex/2.0.5");
    EXPECT_FALSE(logged[0].header("Expect").has_value());
  }
  // With nothing but slashes, trimming has to stop at the empty string. This client never sends,
  // so it needs no wait callback.
  DriveClient slashes(std::make_shared<HttpClient>(), "///", std::make_shared<CountingTokens>("t"), RetryPolicy{});
  EXPECT_EQ(slashes.base_url(), "");
}

TEST(RequestLoopReplies, SuccessfulReplyOverTheCapIsRefused) {
  FakeGoogle fake;
  // One byte over the limit. The body is all spaces and thus not JSON either, so the size error
  // expected below shows that the length is checked before parsing.
  fake.fail("GET", "/drive/v3/about", status(200, std::nullopt, std::string(kMaxReplyBytes + 1, ' ')));
  auto tokens = std::make_shared<CountingTokens>(fake.issue_access_token());
  DriveClient client(std::make_shared<HttpClient>(), fake.base_url(), tokens, RetryPolicy{}, [](auto) {});
  const auto about = drive_about(client);
  ASSERT_FALSE(about.has_value());
  EXPECT_EQ(about.error(), DriveError::other("reply from Drive larger than 16777216 bytes"));
  EXPECT_EQ(fake.requests_to("/drive/v3/about").size(), 1u);
}

// A limit of 500 µs is less than one millisecond. Were it cut down to 0 and taken as no limit, the
// reply after 300 ms would arrive and the call would succeed; rounding it up to 1 ms makes the
// attempts time out.
TEST(RequestLoopReplies, TimeOutUnderAMillisecondIsOneNotNone) {
  FakeGoogle fake;
  FailureScript slow;
  slow.delay = 300ms;
  fake.fail("GET", "/drive/v3/about", slow, 5);
  auto tokens = std::make_shared<CountingTokens>(fake.issue_access_token());
  RetryPolicy policy;
  policy.request_timeout = 500us;
  DriveClient client(std::make_shared<HttpClient>(), fake.base_url(), tokens, policy, [](auto) {});
  const auto about = drive_about(client);
  ASSERT_FALSE(about.has_value());
  EXPECT_EQ(about.error().kind, DriveErrorKind::Network) << about.error().to_string();
}

// Each of these characters could change what the server sees as the path: a question mark starts a
// query, a hash starts a fragment, %2F hides a slash. The client refuses such paths with Other
// before sending and without retrying, so callers cannot rely on it to encode them.
TEST(RequestLoopAddress, PathsWithOtherCharactersAreNeverSent) {
  FakeGoogle fake;
  auto tokens = std::make_shared<CountingTokens>(fake.issue_access_token());
  DriveClient client(std::make_shared<HttpClient>(), fake.base_url(), tokens, RetryPolicy{},
                     [](auto) { FAIL() << "no wait expected"; });
  for (const std::string path : {"/drive/v3/files/a?x=1", "/drive/v3/files/a b", "/drive/v3/files/a%2Fb",
                                 "/drive/v3/files/a#b", "/drive/v3/files/\u00e9", "/drive/v3/files/a\nb",
                                 "/drive/v3/files/a@b"}) {
    const auto reply = client.send(DriveRequest::get(path));
    ASSERT_FALSE(reply.has_value()) << path;
    EXPECT_EQ(reply.error().kind, DriveErrorKind::Other) << path;
  }
  // Must come before the last call, which does reach the fake. That call succeeding shows that the
  // log was empty because of the refusals and not because the server was out of reach.
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_TRUE(drive_about(client).has_value());
}

TEST(HttpAddresses, PlainHttpOnlyToLoopback) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://www.googleapis.com/drive/v3", true},
      {"https://oauth2.googleapis.com/token", true},
      {"http://127.0.0.1:8765/token", true},
      {"http://[::1]:8765/token", true},
      {"HTTP://LOCALHOST/token", true},
      {"http://www.googleapis.com/drive/v3", false},
      {"http://127.0.0.1.example.com/token", false},
      {"http://user@example.com/", false},
      {"ftp://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"not an address", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_allowed_address(c.url), c.allowed) << c.url;
  // The HTTP client applies the same rule itself, so a caller that skips the check is still
  // refused. The exact text tells this refusal from a failed connection.
  HttpClient http;
  HttpRequest request;
  request.url = "http://www.googleapis.com/drive/v3/about";
  const auto reply = http.perform(request);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "refusing an address that is not https");
}

// The delay is one second doubled n times, with n held at 16 to keep the shift defined, then
// capped at 32 s. Jitter of up to 24.975% is added after the cap: n = 3 gives 8 s to 9.998 s, and
// n = 40 gives 32 s to 39.992 s, so a wait can exceed max_delay.
TEST(RetryPolicyBackoff, StaysWithinTheJitterAndTheCap) {
  const RetryPolicy policy;
  for (std::uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 16u, 40u, 4'000'000'000u}) {
    const auto capped = std::min<std::chrono::nanoseconds>(std::chrono::nanoseconds(1s) * (1ll << std::min(n, 16u)), 32s);
    // Jitter differs from draw to draw, so each n is tried twenty times.
    for (int i = 0; i < 20; ++i) {
      const auto d = policy.backoff(n);
      EXPECT_GE(d, capped) << n;
      EXPECT_LE(d, capped + capped * 24975 / 100000) << n;
    }
  }
  RetryPolicy huge;
  // Doubling this base even twice exceeds what nanoseconds can hold. The result must still be
  // positive, since a wrapped negative wait would mean no pause at all.
  huge.base_delay = std::chrono::nanoseconds::max() / 2;
  huge.max_delay = std::chrono::nanoseconds::max();
  EXPECT_GT(huge.backoff(16), std::chrono::nanoseconds::zero());
}

// Values up to the unsigned 64-bit maximum are read and one more gives nullopt. Surrounding blanks
// are not trimmed, and the full-width five is refused because only ASCII digits count.
TEST(RetryAfterHeader, AcceptsOnlyWholeSeconds) {
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"7", 7},           {"+5", 5},     {"0", 0},     {"007", 7},  {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", std::nullopt},          {"-5", std::nullopt}, {"5.5", std::nullopt},
      {" 5", std::nullopt}, {"5\t", std::nullopt}, {"+", std::nullopt}, {"", std::nullopt},
      {"++5", std::nullopt}, {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt}, {"５", std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_retry_after(text), expected) << "'" << text << "'";
}

// The largest unit that gives at least 1 is chosen, and trailing zeros are dropped from the
// fraction: 1500 µs becomes 1.5ms, while 250 ms stays 250ms. Nothing is rounded, so 1249999999 ns
// keeps all nine decimals.
TEST(DurationShortForm, MatchesTheLogLine) {
  const std::vector<std::pair<std::chrono::nanoseconds, std::string>> cases = {
      {7s, "7s"},     {1500ms, "1.5s"},  {std::chrono::nanoseconds(1'249'999'999), "1.249999999s"},
      {250ms, "250ms"}, {std::chrono::microseconds(1500), "1.5ms"}, {std::chrono::nanoseconds(1500), "1.5µs"},
      {std::chrono::nanoseconds(999), "999ns"}, {0s, "0ns"}};
  for (const auto& [d, text] : cases) EXPECT_EQ(format_duration_short(d), text);
}

}  // namespace
}  // namespace qmrx::sync::google_drive
