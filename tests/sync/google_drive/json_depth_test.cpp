// Hostile nesting in Drive and token replies, read with the sanitizers watching the stack.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/fake_google.h"
#include "sync/google_drive/about.h"
#include "sync/google_drive/client.h"
#include "sync/google_drive/json_value.h"
#include "sync/google_drive/records.h"

namespace qmrx::sync::google_drive {
namespace {

using testing::FailureScript;
using testing::FakeGoogle;

// The innermost value is a 0, so nested(2) gives [[0]]. Other brackets can be passed to nest
// objects instead of arrays.
std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += "0";
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// The root counts as level 1 and each item or member value as one more than its holder. The list
// of values still to visit lives on the heap, so measuring a deep tree does not itself use up the
// stack.
std::size_t depth_of(const JsonValue& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const JsonValue*, std::size_t>> todo{{&root, 1}};
  while (!todo.empty()) {
    const auto [value, depth] = todo.back();
    todo.pop_back();
    deepest = std::max(deepest, depth);
    for (const auto& item : value->items) todo.emplace_back(&item, depth + 1);
    for (const auto& member : value->members) todo.emplace_back(&member.second, depth + 1);
  }
  return deepest;
}

// Hands out one token for ever and ignores the argument, so token handling plays no part in these
// tests.
class FixedToken : public AccessTokenSource {
 public:
  explicit FixedToken(std::string token) : token_(std::move(token)) {}
  DriveResult<std::string> access_token(bool) override { return token_; }

 private:
  std::string token_;
};

// The last two bodies are never closed, yet the error is about depth and not about a missing
// bracket. That shows the limit is applied while reading, at level 257, before the rest of the
// input is looked at.
TEST(JsonDepth, NestingBeyondTheLimitIsRefusedWhileReading) {
  struct Case {
    const char* name;
    std::string body;
    bool accepted;
  };
  const Case cases[] = {
      {"arrays at the limit", nested(256), true},
      {"arrays one deeper", nested(256 + 1), false},
      {"objects one deeper", nested(256 + 1, R"({"a":)", "}"), false},
      {"100,000 unclosed", std::string(100'000, '['), false},
      {"unclosed error body", R"({"error":)" + std::string(500'000, '['), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto value = parse_json_value(c.body);
    EXPECT_EQ(value.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(value.error(), "nesting deeper than 256 levels");
    }
  }
}

TEST(JsonDepth, AValueOfAnyDepthIsDestroyedWithoutRecursion) {
  JsonValue root;
  JsonValue* innermost = &root;
  // Built by hand because the parser refuses such depth. Each vector receives a single element and
  // never grows again, so the innermost pointer stays valid. A destructor that called itself per
  // level would need 200,000 stack frames.
  for (int i = 0; i < 200'000; ++i) {
    innermost->type = JsonValue::Type::Array;
    innermost->items.emplace_back();
    innermost = &innermost->items.back();
  }
  JsonValue moved = std::move(root);
  EXPECT_EQ(moved.items.size(), 1u);
}

TEST(JsonDepth, DeepRepliesThroughTheClient) {
  FakeGoogle fake;
  FailureScript deep_success;
  deep_success.status = 200;
  deep_success.body = std::string(100'000, '[');
  FailureScript deep_error;
  deep_error.status = 500;
  deep_error.body = R"({"error":)" + std::string(500'000, '[');
  fake.fail("GET", "/drive/v3/about", deep_success);
  // Server errors can be retried, so the failure is queued five times to have later attempts meet
  // it too. The scripts are used in order: the first call gets the 200 reply, the second call
  // these.
  fake.fail("GET", "/drive/v3/about", deep_error, 5);
  DriveClient client(std::make_shared<HttpClient>(), fake.base_url(), std::make_shared<FixedToken>(fake.issue_access_token()),
                     RetryPolicy{}, [](auto) {});
  const auto first = drive_about(client);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), DriveError::other("bad JSON from Drive: nesting deeper than 256 levels"));
  const auto second = drive_about(client);
  ASSERT_FALSE(second);
  // An error body that cannot be read as Drive's error record is quoted raw, cut to its first 300
  // characters, so half a megabyte does not end up in the message.
  EXPECT_EQ(second.error(), DriveError::server(500, deep_error.body->substr(0, 300)));
}

// Random bytes from JSON's structural alphabet: whatever comes, reading ends without a
// crash and nothing deeper than the limit is ever built.
TEST(JsonDepth, FuzzedStructureNeverCrashes) {
  // The fixed seed makes every run produce the same bodies, so a failure can be repeated.
  std::mt19937 random(20'261'214);
  const std::string alphabet = "[[[{{{]]}}\":,0a1 ";
  for (int round = 0; round < 3000; ++round) {
    std::string body;
    // Random text seldom nests deeply, so every tenth round starts with up to 1999 openers, arrays
    // and objects in turn: round 0 uses arrays, round 10 objects, round 20 arrays again.
    if (round % 10 == 0) {
      const std::size_t depth = random() % 2000;
      for (std::size_t i = 0; i < depth; ++i) body += round % 20 == 0 ? "[" : R"({"a":)";
    }
    const std::size_t length = random() % 600;
    for (std::size_t i = 0; i < length; ++i) body += alphabet[random() % alphabet.size()];
    const auto value = parse_json_value(body);
    // Most of what is generated may be refused, which is fine; only a body that was read has a
    // depth to check. The two record readers run on every body and need only return.
    if (value) {
      EXPECT_LE(depth_of(*value), 256) << body;
    }
    (void)read_record<ApiErrorBody>(body);
    (void)read_record<TokenResponse>(body);
  }
}

}  // namespace
}  // namespace qmrx::sync::google_drive
