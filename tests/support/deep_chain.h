#pragma once
// A chain of folders "d" below a folder, made and removed one step at a time through each
// folder's descriptor: the cost stays linear in its depth, and its paths may be longer
// than any path the system takes whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

namespace qmrx::testing {

// `levels` folders "d" below `top` with the note "deep.txt" holding `note` at the bottom.
inline void make_deep_chain(const std::filesystem::path& top, int levels, std::string_view note) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  const int file = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ::close(fd);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, note.data(), note.size()), static_cast<ssize_t>(note.size()));
  ::close(file);
}

// Removes a chain made by make_deep_chain that holds nothing else.
inline void remove_deep_chain(const std::filesystem::path& top) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int levels = 0;
  for (int next; (next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0; ++levels) {
    ::close(fd);
    fd = next;
  }
  ::unlinkat(fd, "deep.txt", 0);
  for (; levels > 0; --levels) {
    const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = parent;
    ::unlinkat(fd, "d", AT_REMOVEDIR);
  }
  ::close(fd);
}

}  // namespace qmrx::testing
