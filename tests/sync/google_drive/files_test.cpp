/*
 * Drive queries, multipart bodies, root-folder order and id checks are first tested as plain
 * functions, then whole calls run against an in-process fake of Google Drive. Each fixture test
 * fills the fake, clears its request log, calls the client, and compares both the decoded result
 * and the raw requests the fake recorded. Clearing comes after any setup that itself calls the
 * server, so request counts and indexes belong to the call under test. Scripted failures have to
 * be queued before the call that should meet them.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "support/fake_drive_client.h"
#include "support/fake_google.h"
#include "sync/google_drive/files.h"
#include "util/hash.h"

namespace qmrx::sync::google_drive {
namespace {

using testing::FailureScript;
using testing::FakeDriveClient;
using testing::FakeGoogle;

// The order matters because escaping a quote adds a backslash. For the two characters backslash
// and quote, the backslash is doubled first and the quote then gets its own, giving four
// characters. Quotes first would double the newly added backslash too, giving five and leaving the
// quote able to end the string in the query.
TEST(DriveQueryEscape, BackslashesFirstThenQuotes) {
  // Double quotes, tabs and non-ASCII text pass unchanged; only the backslash and the single quote
  // have a meaning inside a Drive query string.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain name", "plain name"},
      {"it's", "it\\'s"},
      {"a\\b", "a\\\\b"},
      {"\\'", "\\\\\\'"},
      {"\"quoted\" 筆記\t", "\"quoted\" 筆記\t"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(drive_query_escape(text), escaped) << text;
}

// Ids are escaped on their way into a clause, so a quote in an id stays inside its string. An
// empty id list gives an empty clause list.
TEST(ParentClauses, OnePerIdInOrder) {
  EXPECT_EQ(parent_clauses({"A", "b'c"}), (std::vector<std::string>{"'A' in parents", "'b\\'c' in parents"}));
  EXPECT_TRUE(parent_clauses({}).empty());
}

// The exact bytes are compared because a multipart reader depends on every CRLF: one ends each
// header line, an empty line ends the headers, and the CRLF before a delimiter belongs to the
// delimiter, not to the content.
TEST(MultipartBody, ByteLayout) {
  const auto body = multipart_related_body(nlohmann::json{{"name", "a.txt"}}, "text/plain", "abc");
  const std::string expected =
      "--nrak_udswwkva_4z6l4i6k5y\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n"
      "{\"name\":\"a.txt\"}"
      "\r\n--nrak_udswwkva_4z6l4i6k5y\r\nContent-Type: text/plain\r\n\r\n"
      "abc"
      "\r\n--nrak_udswwkva_4z6l4i6k5y--\r\n";
  EXPECT_EQ(body.bytes, expected);
  // The total adds up as 93 bytes for the first delimiter, its headers and the metadata, 58 for
  // the second delimiter and its header, 3 for the content and 32 for the closing delimiter.
  EXPECT_EQ(body.bytes.size(), 186u);
  EXPECT_EQ(body.content_type(), "multipart/related; boundary=nrak_udswwkva_4z6l4i6k5y");
}

// Metadata keys given as parents, appProperties, name come out in alphabetical order, without
// spaces and with UTF-8 left unescaped, so equal metadata gives equal bytes. The content part is
// copied as it is, even where it holds NUL, CRLF or dashes.
TEST(MultipartBody, SortedCompactMetadataAndRawContent) {
  // The length is passed because the literal begins with a NUL; without it the string would be
  // empty and the test would prove nothing.
  const std::string binary("\x00\xff\r\n--", 6);
  const auto body = multipart_related_body(
      nlohmann::json{{"parents", {"p"}}, {"appProperties", {{"qmrxUid", "u"}}}, {"name", "筆記.txt"}},
      "application/octet-stream", binary);
  EXPECT_NE(body.bytes.find(R"({"appProperties":{"qmrxUid":"u"},"name":"筆記.txt","parents":["p"]})"), std::string::npos);
  EXPECT_NE(body.bytes.find("\r\n\r\n" + binary + "\r\n--"), std::string::npos);
  // With empty content, the blank line that ends the headers is followed at once by the CRLF of
  // the closing delimiter, hence three line ends in a row.
  EXPECT_TRUE(multipart_related_body(nlohmann::json::object(), "text/plain", "").bytes.ends_with("\r\n\r\n\r\n--nrak_udswwkva_4z6l4i6k5y--\r\n"));
}

// A reader would take the boundary inside the content for the end of the part and cut the upload
// short. The body therefore carries the boundary it really used, and callers must build the
// Content-Type header from that body, not from the constant.
TEST(MultipartBody, ContentHoldingTheBoundaryGetsAnotherOne) {
  const std::string content = "line\r\n--nrak_udswwkva_4z6l4i6k5y--\r\nmore";
  const auto body = multipart_related_body(nlohmann::json{{"name", "x"}}, "text/plain", content);
  EXPECT_NE(body.boundary, MULTIPART_BOUNDARY);
  EXPECT_EQ(content.find(body.boundary), std::string::npos);
  EXPECT_TRUE(body.bytes.starts_with("--" + body.boundary + "\r\n"));
  EXPECT_TRUE(body.bytes.ends_with("\r\n--" + body.boundary + "--\r\n"));
  EXPECT_EQ(body.content_type(), "multipart/related; boundary=" + body.boundary);
}

// Two checks decide the type. A NUL near the start makes the content binary, but one at offset
// 9000 is no longer looked for. UTF-8 validity covers the whole content, so a bad byte at the same
// offset 9000 still gives application/octet-stream.
TEST(UploadMediaType, TextOrOctetStream) {
  EXPECT_EQ(upload_media_type(""), "text/plain");
  EXPECT_EQ(upload_media_type("héllo"), "text/plain");
  EXPECT_EQ(upload_media_type(std::string("a\0b", 3)), "application/octet-stream");
  EXPECT_EQ(upload_media_type(std::string(9000, 'a') + std::string(1, '\0')), "text/plain");
  EXPECT_EQ(upload_media_type(std::string(9000, 'a') + "\xff"), "application/octet-stream");
}

// The marker property is present only when marked is true; its value is set apart from that, so a
// test can give a folder a marker that is empty or "0".
DriveFile folder(std::string id, std::optional<std::string> created, bool marked = false, std::string mark = "1") {
  DriveFile f;
  f.id = std::move(id);
  f.createdTime = std::move(created);
  if (marked) f.appProperties = std::map<std::string, std::string>{{"qmrxRoot", mark}};
  return f;
}

// Expected order, traced: m2 and m1 lead because they have the marker key, whatever its value, and
// m2 is the older. Then d, as a missing time sorts before any time. Times are compared as text, so
// c with ".000Z" precedes the plain "Z" ones, '.' being below 'Z'. The last three share a time and
// fall back to the id in byte order, capitals first.
TEST(RootFolderFirst, MarkerThenCreatedTimeThenId) {
  std::vector<DriveFile> folders = {
      folder("b", "2024-05-01T10:00:00Z"),
      folder("a", "2024-05-01T10:00:00Z"),
      folder("B", "2024-05-01T10:00:00Z"),
      folder("c", "2024-05-01T10:00:00.000Z"),
      folder("d", std::nullopt),
      folder("m2", "2025-01-01T00:00:00Z", true, ""),
      folder("m1", "2026-01-01T00:00:00Z", true, "0"),
  };
  std::stable_sort(folders.begin(), folders.end(), root_folder_first);
  std::vector<std::string> ids;
  for (const auto& f : folders) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"m2", "m1", "d", "c", "B", "a", "b"}));
  // Two equal folders must compare false both ways; std::stable_sort needs a strict ordering and
  // has undefined behaviour without one.
  EXPECT_FALSE(root_folder_first(folder("x", "t"), folder("x", "t")));
}

// An id is placed in the URL path as text, so one with a slash, question mark or dots could
// address another endpoint. The percent sign is refused as well, which keeps an encoded slash such
// as "a%2F" from getting through.
TEST(DriveIds, OnlySafeIdsEnterAPath) {
  EXPECT_TRUE(drive_file_path("1AbC_-9").has_value());
  for (const std::string bad : {"", "../about", "a/b", "a?b", "a b", "a%2F", "é"}) {
    const auto path = drive_file_path(bad);
    ASSERT_FALSE(path.has_value()) << bad;
    EXPECT_EQ(path.error().kind, DriveErrorKind::Other);
    EXPECT_FALSE(drive_upload_path(bad).has_value());
  }
}

// Every test gets a fresh server and a client bound to it, so no items, scripts or logs carry over
// from one test to the next.
class DriveFiles : public ::testing::Test {
 protected:
  // The fake must stay declared before the client: members are built in this order and destroyed
  // in reverse, and the client is constructed from the fake.
  FakeGoogle fake;
  FakeDriveClient drive{fake};
};

// A trashed item is still found by its id, with the trashed flag set; callers have to look at the
// flag, as a successful get does not mean the item is live.
TEST_F(DriveFiles, GetSendsTheFieldsAndReadsTheRecord) {
  const std::string id = fake.add_file("a.txt", std::nullopt, "abc", {{"qmrxUid", "u1"}});
  fake.trash(id);
  fake.clear_requests();
  const auto file = get_drive_file(drive.client(), id);
  ASSERT_TRUE(file.has_value()) << file.error().to_string();
  EXPECT_EQ(file->name, "a.txt");
  EXPECT_TRUE(file->trashed);
  EXPECT_EQ(file->md5Checksum, md5_hex("abc"));
  // Drive sends 64-bit numbers as JSON strings, so the size stays text in the record.
  EXPECT_EQ(file->size, "3");
  const auto requests = fake.requests_to("/drive/v3/files/");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/drive/v3/files/" + id);
  // The field list is compared in its encoded form, commas as %2C, because Drive returns only the
  // fields asked for: one dropped from the list would silently read as absent in the record.
  EXPECT_EQ(requests[0].raw_query,
            "fields=id%2Cname%2CmimeType%2Cparents%2Ctrashed%2Cmd5Checksum%2Csize%2Cversion%2CmodifiedTime%2CcreatedTime%"
            "2CappProperties");
}

// Checks the test support itself: a script without a count applies to one request, so the first
// get sees the wrong checksum and the next one the real MD5 of the content.
TEST_F(DriveFiles, FakeCanReportAWrongChecksum) {
  const std::string id = fake.add_file("a.txt", std::nullopt, "abc");
  FailureScript wrong;
  wrong.wrong_md5 = true;
  fake.fail("GET", "/drive/v3/files/", wrong);
  const auto file = get_drive_file(drive.client(), id);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->md5Checksum, std::string(32, '0'));
  EXPECT_EQ(get_drive_file(drive.client(), id)->md5Checksum, md5_hex("abc"));
}

// A 404 is a final answer. The single logged request shows that it is not retried like a passing
// failure.
TEST_F(DriveFiles, GetOfAnUnknownIdIsNotFoundAfterOneAttempt) {
  fake.clear_requests();
  const auto file = get_drive_file(drive.client(), "1missing");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error(), DriveError::not_found());
  EXPECT_EQ(fake.requests_to("/drive/v3/files/").size(), 1u);
}

// Five files at two per page need three requests, 2 + 2 + 1. The client asks for 1000 per page but
// the server may return fewer, so the loop has to follow the page token and not stop at a short
// page.
TEST_F(DriveFiles, ListingFollowsEveryPage) {
  const std::string root = fake.add_folder("Quillmarrowex");
  for (int i = 0; i < 5; ++i) fake.add_file(fmt::format("n{}.txt", i), root, "x");
  fake.add_file("elsewhere.txt", std::nullopt, "x");
  fake.set_list_page_size(2);
  fake.clear_requests();
  const auto files = list_drive_files(drive.client(), fmt::format("'{}' in parents and trashed = false", root));
  ASSERT_TRUE(files.has_value()) << files.error().to_string();
  ASSERT_EQ(files->size(), 5u);
  EXPECT_EQ((*files)[0].name, "n0.txt");
  EXPECT_EQ((*files)[4].name, "n4.txt");
  const auto requests = fake.requests_to("/drive/v3/files");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].param("pageToken"));
  // The token is added after the other parameters, which leaves the rest of the query the same
  // from page to page.
  EXPECT_EQ(requests[1].query.back().first, "pageToken");
  EXPECT_TRUE(requests[0].raw_query.ends_with("&pageSize=1000&spaces=drive"));
}

TEST_F(DriveFiles, RootSearchQueryIsEncodedInOrder) {
  const std::string query = fmt::format("name = '{}' and mimeType = '{}' and 'root' in parents and trashed = false",
                                        drive_query_escape("Quillmarrowex"), kFolderMimeType);
  const std::string marked = fake.add_folder("Quillmarrowex", std::nullopt, {{"qmrxRoot", "1"}});
  // Same name and type but one level down: only the "'root' in parents" term keeps this folder out
  // of the result.
  fake.add_folder("Quillmarrowex", fake.add_folder("other"));
  fake.clear_requests();
  const auto files = list_drive_files(drive.client(), query);
  ASSERT_TRUE(files.has_value()) << files.error().to_string();
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].id, marked);
  const auto requests = fake.requests_to("/drive/v3/files");
  ASSERT_EQ(requests.size(), 1u);
  // Parameters keep the order q, fields, pageSize, spaces, with blanks as plus signs and quotes as
  // %27. The listing also has to ask for nextPageToken in its fields; without it a second page
  // would never be noticed.
  EXPECT_EQ(requests[0].raw_query,
            "q=name+%3D+%27Quillmarrowex%27+and+mimeType+%3D+%27application%2Fvnd.google-apps.folder%27+and+%27root%27+"
            "in+parents+and+trashed+%3D+false"
            "&fields=nextPageToken%2Cfiles%28id%2Cname%2CmimeType%2Cparents%2Ctrashed%2Cmd5Checksum%2Csize%2Cversion%"
            "2CmodifiedTime%2CcreatedTime%2CappProperties%29&pageSize=1000&spaces=drive");
}

// A partial list would make the files of the unread pages look deleted to whoever compares it, so
// the items already read are dropped and only the error is returned.
TEST_F(DriveFiles, AFailingPageFailsTheWholeListing) {
  const std::string root = fake.add_folder("r");
  for (int i = 0; i < 5; ++i) fake.add_file(fmt::format("n{}", i), root, "x");
  fake.set_list_page_size(2);
  FailureScript forbidden;
  forbidden.status = 403;
  // The last argument limits the script to requests whose query holds "pageToken=", so page 1
  // succeeds and page 2 gets the 403. The "nextPageToken" in the field list does not match, as its
  // P is a capital.
  fake.fail("GET", "/drive/v3/files", forbidden, 1, "pageToken=");
  const auto files = list_drive_files(drive.client(), fmt::format("'{}' in parents", root));
  ASSERT_FALSE(files.has_value());
  EXPECT_EQ(files.error().kind, DriveErrorKind::Forbidden);
}

// Three files at two per page make two pages, and each is answered with 401 once. The listing
// succeeds only if the allowance for one token refresh starts again with each request; one
// allowance for the whole listing would fail on page 2.
TEST_F(DriveFiles, EachPageHasItsOwnForcedRefresh) {
  const std::string root = fake.add_folder("r");
  for (int i = 0; i < 3; ++i) fake.add_file(fmt::format("n{}", i), root, "x");
  fake.set_list_page_size(2);
  FailureScript unauthorized;
  unauthorized.status = 401;
  fake.fail("GET", "/drive/v3/files", unauthorized);                   // page 1
  fake.fail("GET", "/drive/v3/files", unauthorized, 1, "pageToken=");  // page 2
  const auto files = list_drive_files(drive.client(), fmt::format("'{}' in parents", root));
  ASSERT_TRUE(files.has_value()) << files.error().to_string();
  EXPECT_EQ(files->size(), 3u);
}

// The walk is breadth-first: all folders found on one level are asked for together, at most 40
// parents in a query, which keeps the query length bounded and the request count low.
TEST_F(DriveFiles, TreeListingGoesLevelByLevelInBatches) {
  const std::string root = fake.add_folder("Quillmarrowex");
  std::vector<std::string> subfolders;
  for (int i = 0; i < 45; ++i) subfolders.push_back(fake.add_folder(fmt::format("f{}", i), root));
  fake.add_file("deep.txt", subfolders[44], "x");
  const std::string gone = fake.add_file("trashed.txt", root, "x");
  fake.trash(gone);
  fake.clear_requests();
  const auto listing = drive.client().list_tree(root);
  ASSERT_TRUE(listing.has_value()) << listing.error().to_string();
  // 45 folders and deep.txt make 46. The root itself is not part of the listing, and the trashed
  // file is filtered out by the query.
  EXPECT_EQ(listing->size(), 46u);
  // A file one level further down comes after all 45 folders of the level above it.
  EXPECT_EQ(listing->back().name, "deep.txt");
  const auto requests = fake.requests_to("/drive/v3/files");
  ASSERT_EQ(requests.size(), 3u);  // the root, then 40 + 5 folders
  EXPECT_EQ(requests[0].param("q"), fmt::format("('{}' in parents) and trashed = false", root));
  // The second batch starts at index 40 and keeps the order in which the folders were listed. Even
  // a single parent is put in brackets, since "and" would otherwise bind to just the last "or"
  // term.
  EXPECT_EQ(requests[2].param("q"),
            fmt::format("('{}' in parents or '{}' in parents or '{}' in parents or '{}' in parents or '{}' in parents) "
                        "and trashed = false",
                        subfolders[40], subfolders[41], subfolders[42], subfolders[43], subfolders[44]));
}

// The count is clamped to 1 through 1000 before it is sent: 0 becomes 1 and 5000 becomes 1000. A
// caller that needs more than 1000 ids must therefore look at how many it got and ask again.
TEST_F(DriveFiles, GeneratedIdsComeInTheAskedCount) {
  const auto ids = drive.client().generate_ids(50);
  ASSERT_TRUE(ids.has_value()) << ids.error().to_string();
  EXPECT_EQ(ids->size(), 50u);
  EXPECT_TRUE(std::all_of(ids->begin(), ids->end(), [](const auto& id) { return is_valid_drive_id(id); }));
  ASSERT_TRUE(drive.client().generate_ids(0).has_value());
  ASSERT_TRUE(drive.client().generate_ids(5000).has_value());
  const auto requests = fake.requests_to("/drive/v3/files/generateIds");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].raw_query, "count=50&space=drive&type=files");
  EXPECT_EQ(requests[1].param("count"), "1");
  EXPECT_EQ(requests[2].param("count"), "1000");
}

// The limit is inclusive: 100 bytes pass a limit of 100 and fail one of 99. With a declared length
// the error can name the full size.
TEST_F(DriveFiles, MediaDownloadUnderTheLimit) {
  const std::string id = fake.add_file("a.bin", std::nullopt, std::string(100, 'z'), {}, "application/octet-stream");
  const auto exact = drive.client().download_media(id, 100);
  ASSERT_TRUE(exact.has_value()) << exact.error().to_string();
  EXPECT_EQ(*exact, std::string(100, 'z'));
  EXPECT_EQ(fake.requests_to("/drive/v3/files/").back().raw_query, "alt=media");

  const auto over = drive.client().download_media(id, 99);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), DriveError::other("file too large (100 bytes)"));

  // An empty file is a success with an empty string, so callers must test the result and not the
  // text.
  const std::string empty = fake.add_file("empty", std::nullopt, "");
  const auto nothing = drive.client().download_media(empty, 10);
  ASSERT_TRUE(nothing.has_value());
  EXPECT_EQ(*nothing, "");

  EXPECT_EQ(drive.client().download_media("../about", 10).error().kind, DriveErrorKind::Other);
}

// A chunked reply declares no length, so the limit has to be applied to the bytes as they arrive.
// The total is unknown when reading stops, which is why this error carries no size.
TEST_F(DriveFiles, MediaDownloadWithoutALengthIsMeasuredAsItComes) {
  const std::string id = fake.add_file("a.txt", std::nullopt, std::string(100, 'q'));
  FailureScript chunked;
  chunked.chunked = true;
  // The count of 2 covers both downloads below.
  fake.fail("GET", "/drive/v3/files/", chunked, 2, "alt=media");
  const auto exact = drive.client().download_media(id, 100);
  ASSERT_TRUE(exact.has_value()) << exact.error().to_string();
  EXPECT_EQ(exact->size(), 100u);
  const auto over = drive.client().download_media(id, 99);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), DriveError::other("file too large"));
}

// A body that ends early must not pass for a shorter file, or the cut content would be taken as
// the real one. The script covers one request, so a repeated attempt would have succeeded; the
// error shows that the download is not repeated here.
TEST_F(DriveFiles, MediaDownloadThatBreaksOffIsNetwork) {
  const std::string id = fake.add_file("a.txt", std::nullopt, std::string(1000, 'q'));
  FailureScript truncated;
  truncated.truncate_body = true;
  fake.fail("GET", "/drive/v3/files/", truncated, 1, "alt=media");
  const auto body = drive.client().download_media(id, 5000);
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error().kind, DriveErrorKind::Network);
}

TEST_F(DriveFiles, ChangesFeedPagesToTheNewStartToken) {
  // The token is taken before the edits, because the feed reports only what happens after it.
  const auto start = drive.client().start_page_token();
  ASSERT_TRUE(start.has_value()) << start.error().to_string();
  const std::string a = fake.add_file("a.txt", std::nullopt, "1");
  const std::string b = fake.add_file("b.txt", std::nullopt, "2");
  fake.set_content(a, "3");
  fake.remove(b);
  fake.set_changes_page_size(2);
  fake.clear_requests();
  const auto list = drive.client().list_changes(*start);
  ASSERT_TRUE(list.has_value()) << list.error().to_string();
  // Two creations, one content change and one removal, in the order they were made; a file changed
  // twice appears twice. At two per page that takes two requests.
  ASSERT_EQ(list->changes.size(), 4u);
  EXPECT_EQ(list->changes[0].fileId, a);
  EXPECT_TRUE(list->changes[3].removed);
  EXPECT_EQ(list->new_start_page_token, fake.current_page_token());
  const auto requests = fake.requests_to("/drive/v3/changes");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].raw_query,
            fmt::format("pageToken={}&pageSize=1000&includeRemoved=true&spaces=drive&fields=nextPageToken%"
                        "2CnewStartPageToken%2Cchanges%28fileId%2Cremoved%2Cfile%28id%2Cname%2CmimeType%2Cparents%"
                        "2Ctrashed%2Cmd5Checksum%2Csize%2Cversion%2CmodifiedTime%2CcreatedTime%2CappProperties%29%29",
                        *start));

  // The token returned by the last page points past everything already delivered, so asking with
  // it again repeats nothing.
  const auto quiet = drive.client().list_changes(list->new_start_page_token);
  ASSERT_TRUE(quiet.has_value());
  EXPECT_TRUE(quiet->changes.empty());
}

TEST_F(DriveFiles, ExpiredChangeTokenAndMissingStartToken) {
  const std::string old = fake.current_page_token();
  fake.expire_page_tokens();
  // An expired token has its own error kind, so a caller can tell it from other failures; the same
  // token would fail again.
  const auto expired = drive.client().list_changes(old);
  ASSERT_FALSE(expired.has_value());
  EXPECT_EQ(expired.error(), DriveError::change_token_expired());

  // A page with neither a next page token nor a new start token leaves no place to continue from.
  // Accepting it as an empty list would lose the position in the feed, so it is an error even with
  // status 200.
  FailureScript bad;
  bad.status = 200;
  bad.body = R"({"changes":[]})";
  fake.fail("GET", "/drive/v3/changes", bad);
  const auto unfinished = drive.client().list_changes(fake.current_page_token());
  ASSERT_FALSE(unfinished.has_value());
  EXPECT_EQ(unfinished.error(), DriveError::other("changes.list without newStartPageToken"));
}

// Status 200 alone is not success: a body that does not fit the record becomes an error of kind
// Other, with the reader's description behind a fixed prefix.
TEST_F(DriveFiles, AboutWithoutUserIsBadJson) {
  FailureScript bad;
  bad.status = 200;
  bad.body = R"({"kind":"drive#about"})";
  fake.fail("GET", "/drive/v3/about", bad);
  const auto about = drive.client().send_json<About>(DriveRequest::get("/drive/v3/about"));
  ASSERT_FALSE(about.has_value());
  EXPECT_EQ(about.error().kind, DriveErrorKind::Other);
  EXPECT_NE(about.error().text.find("bad JSON from Drive: missing field `user`"), std::string::npos);
}

TEST_F(DriveFiles, UploadsReachDrive) {
  // The id is fetched before the upload and sent in the metadata, so the item's identity is known
  // even if the reply to the upload gets lost.
  const auto ids = drive.client().generate_ids(2);
  ASSERT_TRUE(ids.has_value());
  const std::string content = "hello\n";
  const auto body = multipart_related_body(
      nlohmann::json{{"id", (*ids)[0]}, {"name", "hello.txt"}, {"appProperties", {{"qmrxUid", "u"}, {"qmrxDevice", "Linux"}}}},
      upload_media_type(content), content);
  DriveRequest create;
  create.method = "POST";
  create.path = "/upload/drive/v3/files";
  create.query = {{"uploadType", "multipart"}, {"fields", std::string(FILE_FIELDS)}};
  create.headers = {"Content-Type: " + body.content_type()};
  create.body = body.bytes;
  const auto created = drive.client().send_json<DriveFile>(create);
  ASSERT_TRUE(created.has_value()) << created.error().to_string();
  EXPECT_EQ(created->id, (*ids)[0]);
  EXPECT_EQ(created->md5Checksum, md5_hex(content));
  EXPECT_EQ(fake.file((*ids)[0])->content, content);
  EXPECT_EQ(fake.requests_to("/upload/drive/v3/files").back().body, body.bytes);

  // Sending the same request again meets the id already in use and is answered with
  // already_exists, not with a second copy. After an upload of unknown outcome this error means
  // that the item is there.
  const auto again = drive.client().send_json<DriveFile>(create);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), DriveError::already_exists());
}

// Drive refuses to put a folder inside itself or below it, and a refused request (or one
// naming a parent that does not exist) leaves the item as it was.
TEST_F(DriveFiles, AMoveThatWouldMakeAParentLoopIsRefusedAndChangesNothing) {
  const std::string a = fake.add_folder("a");
  const std::string b = fake.add_folder("b", a);
  const std::string c = fake.add_folder("c", b);
  const std::string other = fake.add_folder("other");
  // The request also renames and trashes the folder, so a refusal that applied part of the change
  // would show in the name, the flag or the version.
  const auto patch = [&](const std::string& id, const std::string& into) {
    return drive.client().send_json<DriveFile>(DriveRequest::json(
        "PATCH", "/drive/v3/files/" + id, {{"addParents", into}, {"removeParents", fake.root_id()}},
        nlohmann::json{{"name", "renamed"}, {"trashed", true}}));
  };
  struct Case {
    std::string name;
    std::string into;
    DriveErrorKind refusal;
  };
  // a holds b and b holds c, so the loops tried here are of length one, two and three; the check
  // has to walk the whole chain of parents, not just the direct one.
  const std::vector<Case> cases{{"itself", a, DriveErrorKind::Forbidden},
                                {"its child", b, DriveErrorKind::Forbidden},
                                {"a folder two levels down", c, DriveErrorKind::Forbidden},
                                {"a folder that does not exist", "1missing", DriveErrorKind::NotFound}};
  const auto before = fake.file(a);
  for (const auto& refused : cases) {
    SCOPED_TRACE(refused.name);
    const auto reply = patch(a, refused.into);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind, refused.refusal);
    const auto after = fake.file(a);
    EXPECT_EQ(after->name, "a");
    EXPECT_FALSE(after->trashed);
    EXPECT_EQ(after->parents, before->parents);
    EXPECT_EQ(after->version, before->version);
    // The fake's direct move must refuse the same loops, as tests use it to change the tree
    // without going through the client.
    if (refused.refusal == DriveErrorKind::Forbidden) {
      EXPECT_FALSE(fake.move(a, refused.into));
    }
    EXPECT_EQ(fake.file(a)->parents, before->parents);
  }
  const auto moved = patch(a, other);
  ASSERT_TRUE(moved.has_value()) << moved.error().to_string();
  // Adding one parent and removing the root leaves exactly the new parent, so this is a move and
  // not a second placement.
  EXPECT_EQ(fake.file(a)->parents, std::vector<std::string>{other});
  EXPECT_TRUE(fake.move(a, fake.root_id()));
  EXPECT_EQ(fake.file(a)->parents, std::vector<std::string>{fake.root_id()});
}

}  // namespace
}  // namespace qmrx::sync::google_drive
