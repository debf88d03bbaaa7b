/*
 * Runs zenity as a child process with its standard output on a pipe, then turns its exit status
 * and output into one of three results. The pipe is drained before the child is reaped, so a child
 * still writing can't block against a waiting parent.
 */
#include "legacy/folder_pick.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace qmrx::legacy {

FolderPickResult pick_folder(const std::string& title) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return FolderPickUnavailable{};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate lacks close-on-exec, so it survives into zenity while both original pipe ends
  // close.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

  std::string program = "zenity";
  std::string mode = "--file-selection";
  std::string directory = "--directory";
  std::string title_arg = "--title=" + title;
  char* argv[] = {program.data(), mode.data(), directory.data(), title_arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  // The parent's write end goes too: read reports end of file only once no writer is left.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return FolderPickUnavailable{};
  }

  std::string output;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal counts as a cancel.
  if (!WIFEXITED(status)) return FolderPickCancelled{};
  // zenity: 0 chosen, 1 cancelled; anything else means it could not show its window.
  if (WEXITSTATUS(status) == 1) return FolderPickCancelled{};
  if (WEXITSTATUS(status) != 0) return FolderPickUnavailable{};
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  // Success with no path printed is also a cancel.
  if (output.empty()) return FolderPickCancelled{};
  return FolderPicked{std::filesystem::path(output)};
}

}  // namespace qmrx::legacy
