// The real program against the in-process fake Google server, started with a refresh token
// already in the Secret Service: it comes up signed in, without a browser.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// A data folder, a private home and the program's log below one folder of the test.
struct SignedInRun {
  fs::path dir;
  fs::path log;
  pid_t pid = -1;
};

// Starts the program inside a D-Bus session and keyring of its own (so no other test's
// credential entry is touched), with a refresh token of `fake` stored, so it comes up signed in.
SignedInRun start_signed_in(qmrx::testing::FakeGoogle& fake, const std::string& name) {
  SignedInRun run;
  const std::string token = fake.issue_refresh_token();
  run.dir = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
  fs::remove_all(run.dir);
  fs::create_directories(run.dir / "home" / "run");
  fs::permissions(run.dir / "home" / "run", fs::perms::owner_all);
  run.log = run.dir / "program.log";

  std::vector<std::string> env =
      environment_without({"QMRX_", "ASAN_OPTIONS=", "HOME=", "XDG_", "DBUS_", "GNOME_KEYRING"});
  env.push_back("HOME=" + (run.dir / "home").string());
  env.push_back("XDG_RUNTIME_DIR=" + (run.dir / "home" / "run").string());
  env.push_back("QMRX_DATA_DIR=" + (run.dir / "data").string());
  env.push_back("QMRX_GOOGLE_TEST_BASE=" + fake.base_url());
  env.push_back("QMRX_GOOGLE_CLIENT_ID=" + std::string(qmrx::testing::FakeGoogle::kClientId));
  env.push_back("QMRX_WINDOW_TEST_TOKEN=" + token);
  env.push_back("QMRX_LOG=Quillmarrowex=debug,quill_marrowex=info,warn");
  env.push_back("ASAN_OPTIONS=detect_leaks=0");

  std::vector<std::string> args{"dbus-run-session", "--", "sh", "-c",
                                "eval \"$(printf %s throwaway | gnome-keyring-daemon --unlock --components=secrets)\"; "
                                "export GNOME_KEYRING_CONTROL; exec \"$@\"",
                                "sh", self().string(), "--gtest_filter=WindowHelper.StoreTokenThenStart"};
  run.pid = spawn_logged(std::move(args), std::move(env), run.log, /*own_group=*/true);
  return run;
}

// Waits until the log holds `line` while the program runs, at most a minute.
bool await_line(const SignedInRun& run, std::string_view line) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (read_file(run.log).find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

void remove_run(const SignedInRun& run) {
  // The keyring daemon may still be writing its files while it ends.
  std::error_code ec;
  for (int attempt = 0; attempt < 20 && (fs::remove_all(run.dir, ec), fs::exists(run.dir)); ++attempt) {
    std::this_thread::sleep_for(50ms);
  }
}

TEST(Window, StartsSignedInFromAStoredToken) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (scripts/test.sh provides Xvfb)";
  if (!on_path("dbus-run-session") || !on_path("gnome-keyring-daemon")) GTEST_SKIP() << "no D-Bus or keyring";
  ASSERT_TRUE(fs::exists(program())) << program();

  qmrx::testing::FakeGoogle fake;
  fake.set_account("ann@example.com", "Ann");
  const SignedInRun run = start_signed_in(fake, "qmrx-signed-in");
  const pid_t pid = run.pid;
  const fs::path& log = run.log;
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
  remove_run(run);
}

// Closed while a Drive request hangs: the window goes first, the settings and the window state
// are saved behind it, and the worker, still in its request after the wait, is left to end
// with the process, which ends without tearing down what the worker may still use.
TEST(Window, ClosedWhileARequestHangsHidesFirstAndEndsWithoutTeardown) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (scripts/test.sh provides Xvfb)";
  if (!on_path("dbus-run-session") || !on_path("gnome-keyring-daemon")) GTEST_SKIP() << "no D-Bus or keyring";
  ASSERT_TRUE(fs::exists(program())) << program();

  qmrx::testing::FakeGoogle fake;
  fake.set_account("ann@example.com", "Ann");
  qmrx::testing::FailureScript hang;
  hang.delay = 8s;  // longer than the exit hook's wait, shorter than the request time-out
  fake.fail("", "/drive/v3/", hang, 100);
  const SignedInRun run = start_signed_in(fake, "qmrx-closed-hanging");
  ASSERT_GT(run.pid, 0);
  ASSERT_TRUE(await_line(run, "signed in with the stored Google account")) << read_file(run.log);
  // The pass is in a Drive request of its own (beyond the account look-up of the sign-in).
  const auto in_pass = [&] {
    return std::ranges::any_of(fake.requests(), [](const qmrx::testing::LoggedRequest& r) {
      return r.path.starts_with("/drive/v3/") && r.path != "/drive/v3/about";
    });
  };
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!in_pass() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(in_pass()) << "the pass never reached Drive";

  ::kill(-run.pid, SIGTERM);
  ASSERT_TRUE(await_line(run, "ending with a background thread still running")) << read_file(run.log);
  const std::string text = read_file(run.log);
  EXPECT_LT(text.find("window hidden"), text.find("ending with a background thread still running")) << text;
  EXPECT_TRUE(fs::exists(run.dir / "data" / "config.toml"));
  EXPECT_NE(read_file(run.dir / "data" / "Internal" / "window_state.ron").find("window:"), std::string::npos);
  EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
  EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
  waitpid(run.pid, nullptr, 0);
  remove_run(run);
}

}  // namespace
