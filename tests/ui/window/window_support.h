#pragma once
// Shared pieces of the tests that start the real program: where it is, how it is started
// and how its log is read.

#include <fcntl.h>
#include <spawn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace qmrx::window_test {

// The test binary itself, and the program built beside the test folder.
inline std::filesystem::path self() { return std::filesystem::read_symlink("/proc/self/exe"); }
inline std::filesystem::path program() { return self().parent_path().parent_path() / "quillmarrowex"; }

// This process's environment less the entries that start with any of `dropped`.
inline std::vector<std::string> environment_without(const std::vector<std::string>& dropped) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    if (std::ranges::none_of(dropped, [&](const std::string& d) { return entry.starts_with(d); })) {
      env.push_back(entry);
    }
  }
  return env;
}

// Starts `args[0]` (looked up on PATH when it has no "/") with exactly `env`; its standard
// output is dropped and its standard error goes to `log`. With `own_group`, it leads a
// process group of its own, so the whole group can be signalled. Its pid, or -1.
inline pid_t spawn_logged(std::vector<std::string> args, std::vector<std::string> env,
                          const std::filesystem::path& log, bool own_group = false) {
  const auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
  };
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return rc == 0 ? pid : -1;
}

// The whole file, or nothing when it cannot be read yet.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace qmrx::window_test
