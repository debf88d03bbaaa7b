/*
 * Runs parse_update_reply on reply bodies with 2.0.5 as the installed version and checks what
 * comes back: an UpdateInfo on success, otherwise an error text. One table holds replies that are
 * accepted, the next holds valid JSON that is turned down, and the last test holds bodies that
 * stop the JSON reader, plus the nesting depth it still accepts. The tables name each row through
 * SCOPED_TRACE, so a failure shows which reply caused it.
 */
#include <gtest/gtest.h>

#include "update/update_reply.h"
#include "update/update_site.h"

namespace qmrx::update {
namespace {

TEST(UpdateReply, SuccessfulReplies) {
  struct Case {
    const char* name;
    std::string body;
    UpdateInfo info;
  };
  const std::string page = download_page_url();
  // The expected values are version, page, notes and whether the version is newer than 2.0.5. The
  // version text is kept as received: " v2.0.6 " keeps its spaces and still counts as newer.
  const Case cases[] = {
      {"only the required keys", R"({"ok":true,"latest_version":"2.1.0"})", {"2.1.0", page, "", true}},
      {"everything", R"({"ok":true,"latest_version":"v3.0","page_url":"https://x.example/dl","release_notes":"New!"})",
       {"v3.0", "https://x.example/dl", "New!", true}},
      {"same version", R"({"ok":true,"latest_version":"2.0.5","release_notes":"old"})", {"2.0.5", page, "old", false}},
      {"older version", R"({"ok":true,"latest_version":"1.9"})", {"1.9", page, "", false}},
      {"version kept as received", R"({"ok":true,"latest_version":" v2.0.6 "})", {" v2.0.6 ", page, "", true}},
      {"plain http page", R"({"ok":true,"latest_version":"2.1","page_url":"http://x.example"})", {"2.1", page, "", true}},
      {"capital scheme", R"({"ok":true,"latest_version":"2.1","page_url":"HTTPS://x.example"})",
       {"2.1", page, "", true}},
      {"bare scheme kept", R"({"ok":true,"latest_version":"2.1","page_url":"https://"})", {"2.1", "https://", "", true}},
      {"page not a string", R"({"ok":true,"latest_version":"2.1","page_url":5})", {"2.1", page, "", true}},
      {"notes not a string", R"({"ok":true,"latest_version":"2.1","release_notes":["a"]})", {"2.1", page, "", true}},
      {"white space around", " \t\r\n{\"ok\":true,\"latest_version\":\"2.1\"}\n ", {"2.1", page, "", true}},
      {"format characters stay text", R"({"ok":true,"latest_version":"9","release_notes":"%s %n {} {0}"})",
       {"9", page, "%s %n {} {0}", true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = parse_update_reply(c.body, "2.0.5");
    // Stops the test here on failure, because the next line dereferences the result.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, c.info);
  }
}

TEST(UpdateReply, FailuresInTheirOrder) {
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  // The order shows in the rows: ok must be the boolean true before latest_version matters.
  // Otherwise message is taken if the key is present, even when null, and error is read only when
  // message is absent. A chosen value that is not a string gives "unknown error", but an empty
  // string is passed on as it is.
  const Case cases[] = {
      {"latest_version a number", R"({"ok":true,"latest_version":210})", "missing latest_version"},
      {"latest_version absent", R"({"ok":true})", "missing latest_version"},
      {"ok as a string", R"({"ok":"true","latest_version":"3"})", "unknown error"},
      {"ok as a number", R"({"ok":1,"latest_version":"3"})", "unknown error"},
      {"error text", R"({"ok":false,"error":"busy"})", "busy"},
      {"message wins over error", R"({"ok":false,"error":"busy","message":"down"})", "down"},
      {"message null does not fall back", R"({"ok":false,"error":"busy","message":null})", "unknown error"},
      {"error not a string", R"({"ok":false,"error":3})", "unknown error"},
      {"empty message", R"({"ok":false,"message":""})", ""},
      {"no ok", R"({"latest_version":"3","message":"m"})", "m"},
      {"array", "[1,2]", "unknown error"},
      {"string", R"("ok")", "unknown error"},
      {"null", "null", "unknown error"},
      {"empty object", "{}", "unknown error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = parse_update_reply(c.body, "2.0.5");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

TEST(UpdateReply, ReaderErrorsNameTheirPosition) {
  const auto html = parse_update_reply("<html>\n</html>", "2.0.5");
  ASSERT_FALSE(html);
  EXPECT_TRUE(html.error().ends_with(" at line 1 column 1")) << html.error();

  const auto trailing = parse_update_reply("{\"ok\":true,\"latest_version\":\"3\"}\n x", "2.0.5");
  ASSERT_FALSE(trailing);
  EXPECT_TRUE(trailing.error().ends_with(" at line 2 column 2")) << trailing.error();

  const auto empty = parse_update_reply("", "2.0.5");
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().find("at line 1 column"), std::string::npos) << empty.error();

  // 128 nested arrays are still read, then refused for not being an object; the 129th level makes
  // the reader itself give up, with a message that has no position.
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_EQ(parse_update_reply(deep, "2.0.5").error(), "recursion limit exceeded");
  const std::string allowed = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(parse_update_reply(allowed, "2.0.5").error(), "unknown error");
}

}  // namespace
}  // namespace qmrx::update
