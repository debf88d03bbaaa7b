// Digests, UUIDs, times and the error chain.

#include <gtest/gtest.h>

#include <regex>

#include "util/error.h"
#include "util/hash.h"
#include "util/time.h"
#include "util/uuid.h"

namespace qmrx {
namespace {

TEST(Hash, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(md5_hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  // Feeding "a" and then "bc" must give the digest of "abc": how the input is split may not
  // matter.
  Digest digest(DigestAlgorithm::Sha256);
  digest.update("a");
  digest.update("bc");
  EXPECT_EQ(digest.hex(), sha256_hex("abc"));
}

TEST(Uuid, VersionFourInBothForms) {
  // The fixed 4 is the version digit and [89ab] the variant. The simple form below is checked only
  // for 32 hex digits without dashes.
  EXPECT_TRUE(std::regex_match(uuid_v4(), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_TRUE(std::regex_match(uuid_v4_simple(), std::regex("[0-9a-f]{32}")));
  EXPECT_NE(uuid_v4_simple(), uuid_v4_simple());
}

TEST(Time, Rfc3339RoundTripAndForms) {
  const auto t = parse_rfc3339("2025-03-02T14:05:09Z");
  ASSERT_TRUE(t);
  EXPECT_EQ(rfc3339_utc(*t), "2025-03-02T14:05:09Z");
  // A fraction is cut off, not rounded: 09.750 stays 09. On the next line the +02:00 offset is
  // subtracted, so 16:05 becomes 14:05 UTC.
  EXPECT_EQ(rfc3339_utc(*parse_rfc3339("2025-03-02T14:05:09.750Z")), "2025-03-02T14:05:09Z");
  EXPECT_EQ(rfc3339_utc(*parse_rfc3339("2025-03-02T16:05:09+02:00")), "2025-03-02T14:05:09Z");
  // A time, a valid month and a zone are all required, and nothing may follow the zone.
  for (const char* bad : {"", "2025-03-02", "2025-13-02T14:05:09Z", "2025-03-02T14:05:09", "2025-03-02T14:05:09Zx"}) {
    EXPECT_FALSE(parse_rfc3339(bad)) << bad;
  }
}

TEST(Time, FileNameTimestampIsLocalTime) {
  // Fixes the local zone so the expected texts hold on any machine; tzset makes the C library take
  // up the change, which then lasts for the rest of the process.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(file_name_timestamp(*parse_rfc3339("2025-03-02T14:05:09Z")), "20250302_140509");
  EXPECT_EQ(display_timestamp(*parse_rfc3339("2025-03-02T14:05:09Z")), "2025-03-02 14:05:09");
}

enum class TestKind { Broken };
// Supplies the text that to_string puts before the detail of a TestKind error.
std::string_view error_text(TestKind) { return "broken"; }

TEST(Error, ChainReadsOutermostFirst) {
  Error error = Error::system(ENOENT);
  error.add_context("reading /x");
  // Each added context goes in front of the earlier ones, and the errno stays readable underneath.
  Error outer = std::move(error).context("opening note");
  EXPECT_EQ(outer.to_string(), "opening note: reading /x: No such file or directory");
  EXPECT_EQ(outer.sys_errno(), ENOENT);

  const Error kind(TestKind::Broken, "detail");
  EXPECT_TRUE(kind.is(TestKind::Broken));
  EXPECT_EQ(kind.to_string(), "broken: detail");
  EXPECT_FALSE(Error("plain").kind_as<TestKind>());
}

}  // namespace
}  // namespace qmrx
