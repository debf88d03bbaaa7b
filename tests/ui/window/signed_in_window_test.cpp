// The real program against the in-process fake Google server, started with a refresh token
// already in the Secret Service: it comes up signed in, without a browser.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/credential_store.h"
#include "support/fake_google.h"
#include "window_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using qmrx::window_test::environment_without;
using qmrx::window_test::program;
using qmrx::window_test::read_file;
using qmrx::window_test::self;
using qmrx::window_test::spawn_logged;

bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Run inside a private D-Bus session of its own (below): stores the token in that session's
// keyring, then becomes the program.
TEST(WindowHelper, StoreTokenThenStart) {
  const char* token = std::getenv("QMRX_WINDOW_TEST_TOKEN");
  if (!token) GTEST_SKIP() << "only run by StartsSignedInFromAStoredToken";
  const auto stored = qmrx::platform::secret_service_store().store_refresh_token(token);
  ASSERT_TRUE(stored) << stored.error();
  ::unsetenv("QMRX_WINDOW_TEST_TOKEN");
  const std::string path = program().string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  ::execv(path.c_str(), argv);
  FAIL() << "cannot start " << path;
}

TEST(Window, StartsSignedInFromAStoredToken) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (scripts/test.sh provides Xvfb)";
  if (!on_path("dbus-run-session") || !on_path("gnome-keyring-daemon")) GTEST_SKIP() << "no D-Bus or keyring";
  ASSERT_TRUE(fs::exists(program())) << program();

  qmrx::testing::FakeGoogle fake;
  fake.set_account("ann@example.com", "Ann");
  const std::string token = fake.issue_refresh_token();

  const fs::path dir = fs::temp_directory_path() / ("qmrx-signed-in-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "home" / "run");
  fs::permissions(dir / "home" / "run", fs::perms::owner_all);
  const fs::path log = dir / "program.log";

  // Its own session and keyring, so no other test's credential entry is touched.
  std::vector<std::string> env =
      environment_without({"QMRX_", "ASAN_OPTIONS=", "HOME=", "XDG_", "DBUS_", "GNOME_KEYRING"});
  env.push_back("HOME=" + (dir / "home").string());
  env.push_back("XDG_RUNTIME_DIR=" + (dir / "home" / "run").string());
  env.push_back("QMRX_DATA_DIR=" + (dir / "data").string());
  env.push_back("QMRX_GOOGLE_TEST_BASE=" + fake.base_url());
  env.push_back("QMRX_GOOGLE_CLIENT_ID=" + std::string(qmrx::testing::FakeGoogle::kClientId));
  env.push_back("QMRX_WINDOW_TEST_TOKEN=" + token);
  env.push_back("QMRX_LOG=quill_marrowex=info,warn");
  env.push_back("ASAN_OPTIONS=detect_leaks=0");

  std::vector<std::string> args{"dbus-run-session", "--", "sh", "-c",
                                "eval \"$(printf %s throwaway | gnome-keyring-daemon --unlock --components=secrets)\"; "
                                "export GNOME_KEYRING_CONTROL; exec \"$@\"",
                                "sh", self().string(), "--gtest_filter=WindowHelper.StoreTokenThenStart"};
  const pid_t pid = spawn_logged(std::move(args), std::move(env), log, /*own_group=*/true);
  ASSERT_GT(pid, 0);

  bool signed_in = false;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!signed_in && std::chrono::steady_clock::now() < deadline && waitpid(pid, nullptr, WNOHANG) == 0) {
    signed_in = read_file(log).find("signed in with the stored Google account") != std::string::npos;
    if (!signed_in) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(signed_in) << read_file(log);
  if (signed_in) {
    std::this_thread::sleep_for(500ms);
    if (const char* keep = std::getenv("QMRX_KEEP_SCREENSHOT")) {
      const std::string capture = std::string("xwd -root -silent | convert xwd:- '") + keep + "'";
      EXPECT_EQ(std::system(capture.c_str()), 0);
    }
  }
  // The whole group: the program, its session bus and its keyring.
  ::kill(-pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(read_file(log).find("browser"), std::string::npos) << read_file(log);
  // The keyring daemon may still be writing its files while it ends.
  std::error_code ec;
  for (int attempt = 0; attempt < 20 && (fs::remove_all(dir, ec), fs::exists(dir)); ++attempt) {
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace
