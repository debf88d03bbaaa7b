#pragma once
// A program started by a bench (the real one on a data folder of its own, or a bare window to
// compare it with), with its log read through a pipe, so the bench knows when its first frame
// is shown and what it said.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace qmrx::bench {

// The program built beside the benches.
inline std::filesystem::path built_program() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "quillmarrowex";
}

// Processor seconds (user and system) a running process has used so far.
inline double process_cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::atol(field.c_str());
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class ProgramRun {
 public:
  // Starts `program` with `args` on the data folder `data`, its log at debug for the start-up
  // target, in a process group of its own (so a message box it starts ends with it). Without a
  // data folder it gets none of the program's settings from the environment.
  static std::optional<ProgramRun> start(const std::filesystem::path& program, const std::filesystem::path& data,
                                         std::vector<std::string> args = {}) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (!std::string_view(*e).starts_with("QMRX_")) env.emplace_back(*e);
    }
    if (!data.empty()) {
      env.push_back("QMRX_DATA_DIR=" + data.string());
      env.push_back("QMRX_LOG=Quillmarrowex=debug,warn");
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    args.insert(args.begin(), program.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      return std::nullopt;
    }
    return ProgramRun(pid, fdopen(fds[0], "r"));
  }

  ProgramRun(ProgramRun&& other) noexcept : pid_(std::exchange(other.pid_, -1)), log_(std::exchange(other.log_, nullptr)) {}
  ProgramRun& operator=(ProgramRun&&) = delete;
  ~ProgramRun() {
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      (void)end();
    }
    if (log_) std::fclose(log_);
  }

  pid_t pid() const { return pid_; }

  // Reads the log until a line holds one of `marks`; the index of that mark, or none when the
  // log ended first. The line itself is kept as last_line().
  std::optional<std::size_t> await_line(const std::vector<std::string_view>& marks) {
    char line[4096];
    while (log_ && std::fgets(line, sizeof line, log_)) {
      for (std::size_t i = 0; i < marks.size(); ++i) {
        if (std::string_view(line).find(marks[i]) != std::string_view::npos) {
          last_line_ = line;
          return i;
        }
      }
    }
    return std::nullopt;
  }
  const std::string& last_line() const { return last_line_; }

  // Sends `signal` to the program's process group.
  void signal(int signal) const { ::kill(-pid_, signal); }

  // Reads the log until the program and what it started have closed it.
  void read_rest() {
    char line[4096];
    while (log_ && std::fgets(line, sizeof line, log_)) {
    }
  }

  // Waits for the program to end, reading the rest of its log meanwhile; its processor
  // seconds over its whole life.
  double end() {
    read_rest();
    rusage usage{};
    int status = 0;
    ::wait4(pid_, &status, 0, &usage);
    pid_ = -1;
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }

 private:
  ProgramRun(pid_t pid, FILE* log) : pid_(pid), log_(log) {}
  std::string last_line_;
  pid_t pid_;
  FILE* log_;
};

}  // namespace qmrx::bench
