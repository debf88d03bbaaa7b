/*
 * Checks how a Drive file record turns into a RemoteItem, and how strictly decimal text is read as
 * a signed 64-bit number. The conversion tests fill a DriveFile by hand, convert it and compare
 * the item's fields. No server or HTTP client takes part, so a failure here points at the
 * conversion or the parser itself.
 */
#include <gtest/gtest.h>

#include <limits>

#include "sync/google_drive/remote_item_conversion.h"

namespace qmrx::sync::google_drive {
namespace {

// The edge rows fix what overflow does: 9223372036854775807 is read, one more gives nullopt
// instead of wrapping or being clamped.
TEST(DriveDecimal, ReadsSignedDigitsOnly) {
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"0", 0},
      {"+42", 42},
      {"-7", -7},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"4.5", std::nullopt},
      {"1e3", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1_000", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_drive_decimal(text), expected) << "'" << text << "'";
}

TEST(RemoteItemConversion, FieldByField) {
  DriveFile file;
  file.id = "id1";
  file.name = "a.txt";
  file.mimeType = "text/plain";
  // Of several parents the first one wins, so parent_id becomes "A".
  file.parents = {"A", "B"};
  file.trashed = true;
  file.md5Checksum = "ABCDEF";
  file.size = "+42";
  // Not a number, so the item's version ends up empty while the other fields still convert.
  file.version = "x";
  file.modifiedTime = "2026-01-01T00:00:00.000Z";
  file.createdTime = "2025-01-01T00:00:00.000Z";
  // A key with an empty value yields an empty string, which differs from a missing key: that one
  // leaves the optional unset.
  file.appProperties = std::map<std::string, std::string>{{"qmrxUid", ""}, {"qmrxDevice", "Linux"}, {"other", "1"}};
  const auto item = remote_item_from_drive_file(file);
  EXPECT_EQ(item.id, "id1");
  EXPECT_EQ(item.name, "a.txt");
  EXPECT_EQ(item.parent_id, "A");
  EXPECT_FALSE(item.is_folder);
  EXPECT_EQ(item.mime, "text/plain");
  EXPECT_EQ(item.md5, "ABCDEF");
  EXPECT_EQ(item.size, 42);
  EXPECT_FALSE(item.version);
  EXPECT_EQ(item.modified, "2026-01-01T00:00:00.000Z");
  EXPECT_TRUE(item.trashed);
  EXPECT_EQ(item.app_uid, "");
  EXPECT_EQ(item.device, "Linux");
  EXPECT_EQ(item.created, "2025-01-01T00:00:00.000Z");
}

TEST(RemoteItemConversion, FolderTypeIsExact) {
  const std::vector<std::pair<std::string, bool>> cases = {{"application/vnd.google-apps.folder", true},
                                                           {"application/vnd.google-apps.Folder", false},
                                                           {"application/vnd.google-apps.folder ", false},
                                                           {"", false}};
  for (const auto& [mime, folder] : cases) {
    DriveFile file;
    file.mimeType = mime;
    const auto item = remote_item_from_drive_file(file);
    EXPECT_EQ(item.is_folder, folder) << mime;
    EXPECT_EQ(item.mime, mime);
  }
}

TEST(RemoteItemConversion, EmptyRecordAndMissingProperties) {
  const auto item = remote_item_from_drive_file(DriveFile{});
  EXPECT_EQ(item, RemoteItem{});

  DriveFile file;
  // Property keys match by exact case, so this one must not fill app_uid.
  file.appProperties = std::map<std::string, std::string>{{"QMRXUID", "x"}};
  const auto other_case = remote_item_from_drive_file(file);
  EXPECT_FALSE(other_case.app_uid);
  EXPECT_FALSE(other_case.device);
}

}  // namespace
}  // namespace qmrx::sync::google_drive
