/*
 * JSON replies from Drive and the OAuth server are read into typed records, and the tests fix
 * which input is refused, which is defaulted and how each error is worded. Failing reads run
 * through one table that pairs a body with a reader and part of the expected message; accepted
 * bodies are checked field by field. The last tests pin the display texts of the Drive and sign-in
 * errors.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/google_drive/errors.h"
#include "sync/google_drive/records.h"
#include "util/utf8.h"

namespace qmrx::sync::google_drive {
namespace {

// A read that must fail: the error names what the reader found.
struct FailingRead {
  std::string name;
  std::string body;
  // A plain function pointer lets readers of different record types share one table.
  std::string (*read)(std::string_view);  // the error text, or "" when the read succeeded
  std::string expected_fragment;
};

// Test names show the case name, not the bytes of the case.
void PrintTo(const FailingRead& c, std::ostream* os) { *os << c.name; }

// Reduces every record type to the same signature by dropping the value and keeping only the error
// text, so each instantiation fits the read pointer above.
template <class T>
std::string error_of(std::string_view body) {
  auto r = read_record<T>(body);
  return r ? std::string() : r.error();
}

class RecordReadErrors : public ::testing::TestWithParam<FailingRead> {};

TEST_P(RecordReadErrors, FailWithTheReadersDescription) {
  const auto& c = GetParam();
  const std::string error = c.read(c.body);
  ASSERT_FALSE(error.empty()) << "the read succeeded";
  // Only a fragment is compared, so the reader may add more, such as a position, without breaking
  // the case.
  EXPECT_NE(error.find(c.expected_fragment), std::string::npos) << error;
}

// Three rules run through the cases. A required field that is absent is named in the error. Null
// is refused for a field that is not optional, even where leaving the key out would give a
// default, as with id and parents. A wrong type is reported with both the value found and the type
// expected, also inside lists; numbers are not converted to text or text to numbers, so a size of
// 1234 without quotes fails.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordReadErrors,
    ::testing::Values(
        FailingRead{"EmptyBody", "", error_of<FileList>, "parse error"},
        FailingRead{"WhiteSpaceOnly", " \n", error_of<FileList>, "parse error"},
        FailingRead{"IdListWithoutIds", "{}", error_of<IdList>, "missing field `ids`"},
        FailingRead{"SizeAsNumber", R"({"id":"a","size":1234})", error_of<DriveFile>,
                    "invalid type: integer `1234`, expected a string"},
        FailingRead{"IdNull", R"({"id":null})", error_of<DriveFile>, "invalid type: null, expected a string"},
        FailingRead{"ParentsNull", R"({"parents":null})", error_of<DriveFile>, "invalid type: null, expected a sequence"},
        FailingRead{"TrashedAsText", R"({"trashed":"yes"})", error_of<DriveFile>,
                    "invalid type: string \"yes\", expected a boolean"},
        FailingRead{"PropertyValueNumber", R"({"appProperties":{"a":1}})", error_of<DriveFile>,
                    "expected a string"},
        FailingRead{"PropertiesAsList", R"({"appProperties":[]})", error_of<DriveFile>,
                    "invalid type: sequence, expected a map"},
        FailingRead{"DuplicateKnownKey", R"({"id":"a","id":"b"})", error_of<DriveFile>, "duplicate field `id`"},
        FailingRead{"NotAnObject", R"("text")", error_of<DriveFile>,
                    "invalid type: string \"text\", expected struct DriveFile"},
        FailingRead{"NestedFileWrongType", R"({"files":[1.5]})", error_of<FileList>,
                    "invalid type: floating point `1.5`, expected struct DriveFile"},
        FailingRead{"OAuthBodyAsApiError", R"({"error":"invalid_grant"})", error_of<ApiErrorBody>,
                    "invalid type: string \"invalid_grant\", expected struct ApiError"},
        FailingRead{"AboutWithoutUser", R"({"kind":"drive#about"})", error_of<About>, "missing field `user`"},
        FailingRead{"StartTokenMissing", R"({})", error_of<StartToken>, "missing field `startPageToken`"},
        FailingRead{"TokenWithoutAccessToken", R"({"expires_in":3599})", error_of<TokenResponse>,
                    "missing field `access_token`"},
        FailingRead{"NegativeExpiry", R"({"access_token":"a","expires_in":-1})", error_of<TokenResponse>,
                    "invalid value: integer `-1`, expected u64"},
        FailingRead{"ExpiryAsText", R"({"access_token":"a","expires_in":"3599"})", error_of<TokenResponse>,
                    "invalid type: string \"3599\", expected u64"},
        FailingRead{"ExpiryFraction", R"({"access_token":"a","expires_in":1.5})", error_of<TokenResponse>,
                    "expected u64"},
        FailingRead{"TrailingCharacters", R"({"files":[]} x)", error_of<FileList>, "parse error"},
        FailingRead{"TrailingComma", R"({"files":[],})", error_of<FileList>, "parse error"},
        FailingRead{"OAuthErrorWithoutCode", R"({"error_description":"x"})", error_of<OAuthErrorBody>,
                    "missing field `error`"}),
    [](const auto& info) { return info.param.name; });

// A name that is not UTF-8 is kept, its bad bytes read as U+FFFD, and no error text
// (which reaches the sync log) ever quotes raw bytes.
TEST(RecordReads, BytesThatAreNotUtf8AreReadAsReplacementCharacters) {
  // Neither 0xE9 before a blank nor a lone 0xFF forms a UTF-8 sequence, so each becomes one U+FFFD
  // and the text around it is kept. One badly named file therefore does not make a whole listing
  // unreadable.
  const auto list = read_record<FileList>("{\"files\":[{\"id\":\"a1\",\"name\":\"caf\xE9 \xFF.txt\"}]}");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->files.size(), 1u);
  EXPECT_EQ(list->files[0].name, "caf\uFFFD \uFFFD.txt");
  // Bad bytes are placed where an error message could quote them: before a syntax error, in a
  // value of the wrong type, in an unclosed list with a sequence cut short, and alone as the whole
  // body.
  for (const std::string body : {"{\"id\":\"\xFF\" x}", "{\"trashed\":\"\xC3\"}", "[\"\xF0\x9F\"", "\xFE"}) {
    const std::string error = error_of<DriveFile>(body);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(utf8::is_valid(error)) << error;
  }
}

// An empty object is a valid empty page, and the absent token marks it as the last one. Fields
// with a natural empty value get that value, while optional ones stay unset, so a caller can tell
// an unknown size from a size of zero.
TEST(RecordReads, DefaultsForAbsentKeys) {
  const auto list = read_record<FileList>("{}");
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(list->files.empty());
  EXPECT_FALSE(list->nextPageToken);

  const auto file = read_record<DriveFile>(R"({"id":"abc","name":"n.txt"})");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->id, "abc");
  EXPECT_EQ(file->name, "n.txt");
  EXPECT_EQ(file->mimeType, "");
  EXPECT_TRUE(file->parents.empty());
  EXPECT_FALSE(file->trashed);
  EXPECT_FALSE(file->md5Checksum || file->size || file->version || file->modifiedTime || file->createdTime ||
               file->appProperties);
}

TEST(RecordReads, NullsOfOptionalFieldsAndPropertyMaps) {
  // Optional fields take null as absent. Key names are case-sensitive and unknown keys are skipped
  // whatever they hold, so "Name":5 is no type error. A repeated key is allowed inside the
  // property map, unlike a repeated field of the record, which the table above expects to fail.
  const auto file = read_record<DriveFile>(
      R"({"size":null,"md5Checksum":null,"appProperties":{"k":"1","k":"2"},"ID":"upper","Name":5,"extra":{"a":[1,{}]}})");
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_FALSE(file->size);
  EXPECT_FALSE(file->md5Checksum);
  ASSERT_TRUE(file->appProperties);
  EXPECT_EQ(file->appProperties->at("k"), "2");  // the later value wins
  EXPECT_EQ(file->id, "");                        // "ID" is another key

  // An empty map and a null one stay distinct: the first is present with no entries, the second is
  // unset. Code that looks up a property has to check for the map first.
  const auto empty_map = read_record<DriveFile>(R"({"appProperties":{}})");
  ASSERT_TRUE(empty_map.has_value());
  ASSERT_TRUE(empty_map->appProperties);
  EXPECT_TRUE(empty_map->appProperties->empty());
  const auto null_map = read_record<DriveFile>(R"({"appProperties":null})");
  ASSERT_TRUE(null_map.has_value());
  EXPECT_FALSE(null_map->appProperties);
}

TEST(RecordReads, ChangesAndTheirPages) {
  // The first change has no file key and the second has a null one; both read as no file. So a
  // missing file does not by itself mean a removal, and the removed flag has to be checked. The
  // line end after the last bracket is accepted.
  const auto page = parse_change_page(
      R"({"changes":[{"fileId":"a","removed":true},{"fileId":"b","removed":false,"file":null},)"
      R"({"fileId":"c","file":{"id":"c","trashed":true}}]})"
      "\n");
  ASSERT_TRUE(page.has_value()) << page.error();
  ASSERT_EQ(page->changes.size(), 3u);
  EXPECT_TRUE(page->changes[0].removed);
  EXPECT_FALSE(page->changes[0].file);
  EXPECT_FALSE(page->changes[1].file);
  ASSERT_TRUE(page->changes[2].file);
  EXPECT_TRUE(page->changes[2].file->trashed);
  // A page without either token still reads well here; it is the client's change listing that
  // refuses to finish without a new start token.
  EXPECT_FALSE(page->nextPageToken);
  EXPECT_FALSE(page->newStartPageToken);

  const auto token = parse_start_token(R"({"kind":"drive#startPageToken","startPageToken":"1234"})");
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->startPageToken, "1234");
}

// Both services use the key "error", but Drive puts an object there and OAuth a string. That is
// why there are two record types, and a body read with the wrong one fails instead of giving empty
// fields.
TEST(RecordReads, DriveAndOAuthErrorBodies) {
  const auto api = parse_api_error_body(
      R"({"error":{"code":403,"message":"Rate Limit Exceeded","errors":[{"domain":"usageLimits","reason":"rateLimitExceeded"}]}})");
  ASSERT_TRUE(api.has_value());
  EXPECT_EQ(api->error.message, "Rate Limit Exceeded");
  ASSERT_EQ(api->error.errors.size(), 1u);
  EXPECT_EQ(api->error.errors[0].reason, "rateLimitExceeded");

  const auto oauth = parse_oauth_error(R"({"error":"invalid_grant","error_description":"Bad Request"})");
  ASSERT_TRUE(oauth.has_value());
  EXPECT_EQ(oauth->error, "invalid_grant");
  EXPECT_EQ(oauth->error_description, "Bad Request");

  // Lifetime and refresh token may be missing from a token reply, so callers need a plan for both;
  // only the access token is required.
  const auto token = parse_token_response(R"({"access_token":"ya29","token_type":"Bearer","scope":"a b"})");
  ASSERT_TRUE(token.has_value());
  EXPECT_FALSE(token->expires_in);
  EXPECT_FALSE(token->refresh_token);
  EXPECT_EQ(token->scope, "a b");
  // This is 2^64 - 1, the largest value the field can hold. Reading it through a signed integer or
  // a double would change it. Arithmetic on the lifetime has to allow for a number this big.
  const auto big = parse_token_response(R"({"access_token":"a","expires_in":18446744073709551615})");
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->expires_in, 18446744073709551615ull);
}

TEST(DriveErrorDisplay, FixedTexts) {
  // The prefix stays even when the detail is empty, so "forbidden: " ends in a blank. Kind Other
  // adds no prefix at all, and its text is never treated as a format string: braces in it come out
  // as they went in.
  const std::vector<std::pair<DriveError, std::string>> cases = {
      {DriveError::network("timed out"), "network unavailable: timed out"},
      {DriveError::auth("invalid_grant: x"), "authentication required: invalid_grant: x"},
      {DriveError::rate_limited("slow"), "rate limited by Google Drive: slow"},
      {DriveError::server(503, "Backend Error"), "Google Drive server error 503: Backend Error"},
      {DriveError::not_found(), "not found"},
      {DriveError::already_exists(), "already exists"},
      {DriveError::forbidden(""), "forbidden: "},
      {DriveError::change_token_expired(), "change token expired"},
      {DriveError::api(400, ""), "Google Drive API error 400: "},
      {DriveError::other("bad JSON from Drive: x"), "bad JSON from Drive: x"},
      {DriveError::other(""), ""},
      {DriveError::other("{} stays {}"), "{} stays {}"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.to_string(), text);
  // Pins the numeric value of the last of ten kinds, counted from 0; a kind inserted before it
  // would shift the numbers and fail here.
  EXPECT_EQ(static_cast<int>(DriveErrorKind::Other), 9);
}

// Kinds with a fixed sentence need no detail text. Denied puts its detail behind a prefix, while
// Failed and Network show the detail alone, so whoever creates those two must supply a complete
// message.
TEST(SignInErrorDisplay, FixedTexts) {
  const std::vector<std::pair<SignInError, std::string>> cases = {
      {{SignInErrorKind::NotConfigured, {}}, "OAuth client is not configured (see docs/GOOGLE_DRIVE_SETUP.md)"},
      {{SignInErrorKind::Cancelled, {}}, "sign-in was cancelled"},
      {{SignInErrorKind::TimedOut, {}}, "sign-in timed out"},
      {{SignInErrorKind::Denied, "access_denied"}, "Google returned an error: access_denied"},
      {{SignInErrorKind::StateMismatch, {}}, "state mismatch: possible CSRF, sign-in aborted"},
      {{SignInErrorKind::PermissionNotGranted, {}},
       "Google Drive permission was not granted; please allow access to the files Quillmarrowex creates"},
      {{SignInErrorKind::NoRefreshToken, {}}, "no refresh token was returned; please try again"},
      {{SignInErrorKind::Failed, "cannot open browser: x"}, "cannot open browser: x"},
      {{SignInErrorKind::Network, "token exchange failed"}, "token exchange failed"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.to_string(), text);
}

}  // namespace
}  // namespace qmrx::sync::google_drive
