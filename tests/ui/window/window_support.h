#pragma once
// Shared pieces of the tests that start the real program: where it is and how its log is read.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qmrx::window_test {

// The test binary itself, and the program built beside the test folder.
inline std::filesystem::path self() { return std::filesystem::read_symlink("/proc/self/exe"); }
inline std::filesystem::path program() { return self().parent_path().parent_path() / "quillmarrowex"; }

// The whole file, or nothing when it cannot be read yet.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace qmrx::window_test
