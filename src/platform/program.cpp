/*
 * Finds a helper program in PATH, runs it with its standard output on a pipe, and turns a
 * chooser's result into a path, a cancel or an error. run_program reads the pipe to its end before
 * it collects the exit status, which chooser_answer then interprets.
 */
#include "platform/program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace qmrx::platform {

std::optional<std::string> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    // An empty element would mean the current directory, which is not searched: ":/usr/bin" looks
    // in /usr/bin only.
    if (dir.empty()) continue;
    std::string candidate = std::string(dir) + "/" + std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

Result<ProgramOutcome> run_program(std::vector<std::string> args) {
  if (args.empty()) return fail("no program to run");
  int pipe_fds[2];
  // Both ends close on exec; the duplicate made on standard output does not carry that flag, so it
  // is the one the child keeps.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail_errno(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // The pointers lead into args, which must not change until the spawn has returned.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  // The parent's write end must be closed before the read loop, or read would never report the end
  // of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // posix_spawnp returns the error number instead of setting errno.
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return fail(Error::system(spawned).context("starting " + args.front()));
  }
  ProgramOutcome outcome;
  char buffer[4096];
  // Reading comes before waitpid: a child that fills the pipe blocks until it is drained and would
  // never exit.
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
  // A program killed by a signal gives -1, which chooser_answer reports as a failure, not as a
  // cancel.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

Result<std::optional<std::filesystem::path>> chooser_answer(Result<ProgramOutcome> ran, std::string failure) {
  if (!ran) return fail(std::move(ran.error()));
  if (ran->status == 1) return std::optional<std::filesystem::path>();
  if (ran->status != 0) return fail(std::move(failure));
  std::string chosen = std::move(ran->output);
  while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
  if (chosen.empty()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(std::filesystem::path(chosen));
}

}  // namespace qmrx::platform
