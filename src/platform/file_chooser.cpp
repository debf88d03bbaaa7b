#include "platform/file_chooser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

extern char** environ;

namespace qmrx::platform {
namespace {

std::optional<std::string> find_program(std::string_view program) {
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

struct Outcome {
  int status = -1;
  std::string output;
};

// Runs the program with exactly these arguments and collects what it prints.
Result<Outcome> run_capturing(const std::string& program, std::vector<std::string> args) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail_errno(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return fail_errno(spawned);
  }
  Outcome outcome;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      outcome.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail_errno(errno);
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

}  // namespace

Result<std::optional<std::filesystem::path>> choose_open_file(const OpenFileRequest& request) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return fail("no display for a file chooser");
  const std::string pattern = "*." + request.extension;
  const std::string start = request.start_folder.empty() ? std::string() : (request.start_folder / "").string();
  Result<Outcome> ran;
  if (auto zenity = find_program("zenity")) {
    std::vector<std::string> args{"zenity", "--file-selection", "--title=" + request.title,
                                  "--file-filter=" + request.filter_name + " | " + pattern};
    if (!start.empty()) args.push_back("--filename=" + start);
    ran = run_capturing(*zenity, std::move(args));
  } else if (auto kdialog = find_program("kdialog")) {
    ran = run_capturing(*kdialog, {"kdialog", "--title", request.title, "--getopenfilename",
                                   start.empty() ? std::string(".") : start, pattern + "|" + request.filter_name});
  } else {
    return fail("no file chooser: neither zenity nor kdialog is installed");
  }
  if (!ran) return fail(std::move(ran.error()));
  // Both end with 0 for a choice and 1 when the user cancelled.
  if (ran->status == 1) return std::optional<std::filesystem::path>();
  if (ran->status != 0) return fail("the file chooser failed");
  std::string chosen = std::move(ran->output);
  while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
  if (chosen.empty()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(std::filesystem::path(chosen));
}

}  // namespace qmrx::platform
