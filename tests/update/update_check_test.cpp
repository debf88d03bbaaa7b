/*
 * Runs the update check against an HTTP server in the same process and compares its result or
 * exact error text. Each test starts a server on a free port, registers a route for the update
 * path and passes the server's base address to the check. Handlers run on the server's threads and
 * share variables with the test by reference. A handler that must not answer waits at a gate,
 * which the server's destructor opens before it stops and joins. The site tests instead set an
 * environment variable and look at the addresses derived from it.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "update/update_check.h"
#include "update/update_site.h"

namespace qmrx::update {
namespace {

// The update service on 127.0.0.1: one route per test, and a gate that holds slow replies
// until the test ends.
class FakeUpdateServer {
 public:
  FakeUpdateServer() {
    // Binding happens here, before the thread starts, so the port is known by the time a test can
    // call base().
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~FakeUpdateServer() {
    {
      // Set under the mutex, so a handler that has just found the flag false cannot miss the
      // notification before it sleeps.
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_cv_.notify_all();
    // The gate must be open by now: the listening thread waits for its running handlers, and one
    // still held would keep the join below from returning.
    server_.stop();
    thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  httplib::Server& server() { return server_; }

  // Blocks a handler until the test is over.
  void hold() {
    std::unique_lock lock(mutex_);
    // The flag is never reset, so a handler that arrives after the release passes straight
    // through.
    released_cv_.wait(lock, [this] { return released_; });
  }

  // The handler fills both before its reply goes out; the test reads them once the check has
  // returned.
  std::string last_target;
  std::string last_agent;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

constexpr const char* kPath = "/software/api.php";
// The version here also appears in the expected user agent and in the "same" case, so the three
// change together.
constexpr const char* kQuery = "?action=check_update&app=quillmarrowex&platform=linux&version=2.0.5";

TEST(UpdateCheck, AsksWithTheFixedRequestAndReadsTheReply) {
  struct Case {
    const char* name;
    std::string body;
    UpdateCheckResult result;
  };
  // The expected page comes from the configured site, not from the fake server's address or its
  // reply.
  const std::string page = download_page_url();
  // The final flag says whether the reply is newer than 2.0.5: true for 2.1.0, false for 2.0.5 and
  // 1.0. Absent release notes become an empty text, while an absent version is an error.
  const Case cases[] = {
      {"newer", R"({"ok":true,"latest_version":"2.1.0","release_notes":"Faster."})",
       UpdateInfo{"2.1.0", page, "Faster.", true}},
      {"same", R"({"ok":true,"latest_version":"2.0.5"})", UpdateInfo{"2.0.5", page, "", false}},
      {"older", R"({"ok":true,"latest_version":"1.0"})", UpdateInfo{"1.0", page, "", false}},
      {"missing fields", R"({"ok":true})", std::unexpected(std::string("missing latest_version"))},
      {"service failure", R"({"ok":false,"message":"maintenance"})", std::unexpected(std::string("maintenance"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUpdateServer fake;
    fake.server().Get(kPath, [&](const httplib::Request& req, httplib::Response& res) {
      fake.last_target = req.target;
      fake.last_agent = req.get_header_value("User-Agent");
      res.set_content(c.body, "application/json");
    });
    EXPECT_EQ(check_for_update(fake.base()), c.result);
    EXPECT_EQ(fake.last_target, std::string(kPath) + kQuery);
    EXPECT_EQ(fake.last_agent, "Quillmarrowex/2.0.5");
  }
}

TEST(UpdateCheck, ABodyThatIsNotJsonGivesTheReadersPosition) {
  FakeUpdateServer fake;
  fake.server().Get(kPath, [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html>It works</html>", "text/html");
  });
  const auto result = check_for_update(fake.base());
  ASSERT_FALSE(result);
  // The first character, "<", already cannot start a JSON value, hence column 1.
  EXPECT_TRUE(result.error().ends_with(" at line 1 column 1")) << result.error();
}

TEST(UpdateCheck, HttpErrorsNameStatusReasonAndAddress) {
  struct Case {
    int status;
    std::string error;
  };
  // The first {} stands for the server's base, known only once it runs, the second for the query.
  // 599 has no standard reason phrase, so only the number is expected.
  const Case cases[] = {
      {404, "HTTP status client error (404 Not Found) for url ({}/software/api.php{})"},
      {429, "HTTP status client error (429 Too Many Requests) for url ({}/software/api.php{})"},
      {503, "HTTP status server error (503 Service Unavailable) for url ({}/software/api.php{})"},
      {599, "HTTP status server error (599) for url ({}/software/api.php{})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    FakeUpdateServer fake;
    fake.server().Get(kPath, [&](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      // A body that looks like a good reply does not count.
      res.set_content(R"({"ok":true,"latest_version":"9"})", "application/json");
    });
    std::string expected = c.error;
    expected.replace(expected.find("{}"), 2, fake.base());
    // The first replacement used up the earlier {}, so this search finds the second.
    expected.replace(expected.find("{}"), 2, kQuery);
    EXPECT_EQ(check_for_update(fake.base()), UpdateCheckResult(std::unexpected(expected)));
  }
}

TEST(UpdateCheck, RedirectsOnlyToHttpsAndOnlySoOften) {
  FakeUpdateServer fake;
  fake.server().Get(kPath, [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(fake.base() + "/moved");
  });
  int hops = 0;
  fake.server().Get("/moved", [&](const httplib::Request&, httplib::Response& res) {
    ++hops;
    res.set_redirect(fake.base() + "/moved");
  });

  // The program's own checks follow no redirect to a plain http address.
  const auto refused = check_for_update(fake.base());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("error following redirect for url (")) << refused.error();
  // Zero shows that the redirect was refused before its target was requested.
  EXPECT_EQ(hops, 0);

  // Even where plain redirects are allowed, an endless chain stops after ten.
  UpdateRequestOptions loose;
  loose.allow_http_redirects = true;
  const auto looped = check_for_update(fake.base(), loose);
  ASSERT_FALSE(looped);
  EXPECT_TRUE(looped.error().starts_with("error following redirect for url (" + fake.base() + "/moved)"))
      << looped.error();
  // The first request goes to the update path; the ten redirects followed after it each reach
  // /moved once, and the next one is refused.
  EXPECT_EQ(hops, 10);
}

TEST(UpdateCheck, AnOversizedBodyIsNotRead) {
  FakeUpdateServer fake;
  // 2 << 20 is 2097152 characters, twice the limit. The JSON itself is well formed, so only its
  // size can fail it.
  const std::string huge = R"({"ok":true,"latest_version":"3","release_notes":")" + std::string(2 << 20, 'x') + "\"}";
  fake.server().Get(kPath, [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(huge, "application/json");
  });
  const auto result = check_for_update(fake.base());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "error decoding response body for url (" + fake.base() + kPath + kQuery +
                                "): larger than 1048576 bytes");
}

TEST(UpdateCheck, TimesOutBeforeTheReplyAndWhileReadingTheBody) {
  UpdateRequestOptions quick;
  quick.timeout = std::chrono::milliseconds(300);
  {
    FakeUpdateServer fake;
    // No byte of the reply is sent, so the time-out counts as a failure to send the request.
    fake.server().Get(kPath, [&](const httplib::Request&, httplib::Response&) { fake.hold(); });
    const auto result = check_for_update(fake.base(), quick);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("error sending request for url (" + fake.base() + kPath + kQuery + "): "))
        << result.error();
  }
  {
    FakeUpdateServer fake;
    fake.server().Get(kPath, [&](const httplib::Request&, httplib::Response& res) {
      // Promises 1000 bytes, sends 11 and then holds at offset 11. The headers have arrived by
      // then, so the same time-out is reported as a body error.
      res.set_content_provider(1000, "application/json", [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset == 0) {
          sink.write(R"({"ok":true,)", 11);
          return true;
        }
        fake.hold();
        return false;
      });
    });
    const auto result = check_for_update(fake.base(), quick);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("error decoding response body for url (")) << result.error();
  }
}

TEST(UpdateSite, TheTestBaseIsHonouredOnlyForLoopbackHosts) {
  struct Case {
    const char* value;
    std::string site;
  };
  const std::string built_in(built_in_site());
  const Case cases[] = {
      {"http://127.0.0.1:8765", "http://127.0.0.1:8765"},
      {"http://localhost:1/", "http://localhost:1"},
      {"http://[::1]:99", "http://[::1]:99"},
      {"http://example.com:80", built_in},
      {"https://evil.example", built_in},
      {"http://127.0.0.1.evil.example", built_in},
      {"http://user@127.0.0.1:1", built_in},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ::setenv(kUpdateTestBaseVariable, c.value, 1);
    // The variable changes on each pass, so this also requires the site to be worked out anew on
    // every call.
    EXPECT_EQ(update_site(), c.site);
    EXPECT_EQ(download_page_url(), c.site + "/software/quillmarrowex");
  }
  ::unsetenv(kUpdateTestBaseVariable);
  EXPECT_EQ(update_site(), built_in);
  EXPECT_TRUE(built_in.starts_with("https://"));
}

TEST(UpdateCheck, TheBuiltInSiteIsReachedOnlyOverHttps) {
  // A plain http site that is not a loopback test base is never asked.
  FakeUpdateServer fake;
  bool asked = false;
  fake.server().Get(kPath, [&](const httplib::Request&, httplib::Response& res) {
    asked = true;
    res.set_content(R"({"ok":true,"latest_version":"9"})", "application/json");
  });
  const std::string https_to_plain = "https://127.0.0.1:" + fake.base().substr(fake.base().rfind(':') + 1);
  const auto result = check_for_update(https_to_plain);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("error sending request for url (")) << result.error();
  EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace qmrx::update
