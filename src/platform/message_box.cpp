#include "platform/message_box.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace qmrx::platform {

namespace {

std::optional<std::string> find_in_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (dir.empty()) continue;
    std::string candidate = std::string(dir) + "/" + std::string(program);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Runs the program with exactly these arguments (no shell) and waits for it.
bool run_and_wait(const std::string& program, std::vector<std::string> args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // zenity and kdialog end with 0 on OK and 1 when the box was closed otherwise.
  return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
}

}  // namespace

bool show_warning_box(std::string_view title, std::string_view message) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
  if (auto zenity = find_in_path("zenity")) {
    return run_and_wait(*zenity, {"zenity", "--warning", "--no-markup", "--title=" + std::string(title),
                                  "--text=" + std::string(message)});
  }
  if (auto kdialog = find_in_path("kdialog")) {
    return run_and_wait(*kdialog,
                        {"kdialog", "--title", std::string(title), "--sorry", std::string(message)});
  }
  return false;
}

}  // namespace qmrx::platform
