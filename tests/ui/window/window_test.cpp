// The real program in a real (virtual) display: first frame, screenshot, a refused second
// instance, and a close that saves the settings and the window state.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "window_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using qmrx::window_test::environment_without;
using qmrx::window_test::program;
using qmrx::window_test::read_file;
using qmrx::window_test::spawn_logged;

// Starts the program with extra environment entries; its standard error goes to `log`.
pid_t start(const fs::path& data_dir, const fs::path& log, const std::vector<std::string>& extra_env = {}) {
  std::vector<std::string> replaced{"QMRX_", "ASAN_OPTIONS="};
  for (const auto& e : extra_env) replaced.push_back(e.substr(0, e.find('=') + 1));
  std::vector<std::string> env = environment_without(replaced);
  env.push_back("QMRX_DATA_DIR=" + data_dir.string());
  env.push_back("QMRX_LOG=Quillmarrowex=debug,quill_marrowex=info,warn");
  // GL drivers loaded into the process keep allocations of their own; leaks are checked by
  // the unit tests, this test checks the program's behaviour.
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  for (const auto& e : extra_env) env.push_back(e);
  return spawn_logged({program().string()}, std::move(env), log);
}

// Waits for the process to end, at most `limit`; its exit status, or -1.
int wait_exit(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(50ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

bool wait_for_line(const fs::path& log, std::string_view line, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (read_file(log).find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

int colour_count(const fs::path& png) {
  const std::string command = "convert '" + png.string() + "' -format %k info:";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[64] = {};
  const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  pclose(pipe);
  return read ? std::atoi(buffer) : -1;
}

TEST(Window, OpensOnceDrawsAndSavesOnClose) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (scripts/test.sh provides Xvfb)";
  ASSERT_TRUE(fs::exists(program())) << program();

  const fs::path dir = fs::temp_directory_path() / ("qmrx-window-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path data = dir / "data";

  const pid_t first = start(data, dir / "first.log");
  ASSERT_GT(first, 0);
  ASSERT_TRUE(wait_for_line(dir / "first.log", "first frame presented", 60s)) << read_file(dir / "first.log");

  // The first frame can reach the screen late on a busy machine: photograph it until the
  // window shows, up to a deadline. The other window tests run beside this one: a window of
  // theirs that closes while xwd walks the screen fails a capture (BadDrawable), so it is taken again.
  const fs::path shot = dir / "shot.png";
  const std::string capture = "xwd -root -silent | convert xwd:- '" + shot.string() + "'";
  int colours = -1;
  for (const auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
    if (std::system(capture.c_str()) == 0 && (colours = colour_count(shot)) > 50) break;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_GT(colours, 50) << "the window looks blank";
  if (const char* keep = std::getenv("QMRX_KEEP_SCREENSHOT")) fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);

  // A second start with the same data folder says so and ends with status 0. No message-box
  // program on its PATH, so nothing waits for a click.
  const pid_t second = start(data, dir / "second.log", {"PATH=/nonexistent"});
  ASSERT_GT(second, 0);
  EXPECT_EQ(wait_exit(second, 60s), 0) << read_file(dir / "second.log");
  EXPECT_NE(read_file(dir / "second.log").find("Quillmarrowex 已經在執行中。"), std::string::npos)
      << read_file(dir / "second.log");

  // The first instance is untouched; closing it saves the settings and the window state.
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0);
  kill(first, SIGTERM);
  EXPECT_EQ(wait_exit(first, 30s), 0) << read_file(dir / "first.log");
  EXPECT_TRUE(fs::exists(data / "config.toml"));
  EXPECT_NE(read_file(data / "Internal" / "window_state.ron").find("window:"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
