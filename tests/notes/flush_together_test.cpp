#include "notes/flush_together.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "support/temp_dir.h"

namespace qmrx::notes {
namespace {

using qmrx::testing::TempDir;

struct Way {
  const char* name;
  bool (*flush)(std::span<const int>, FlushKind, std::span<int>);  // false: not offered here
};

const Way kWays[] = {
    {"through a ring", &flush_through_ring},
    {"from threads", [](std::span<const int> fds, FlushKind kind, std::span<int> errors) {
       flush_from_threads(fds, kind, errors);
       return true;
     }},
    {"either", [](std::span<const int> fds, FlushKind kind, std::span<int> errors) {
       flush_together(fds, kind, errors);
       return true;
     }}};

// Each flush's outcome lands on its own file, whatever the order they end in, also when
// there are more files than flushes in flight at once; a file that cannot be flushed fails
// alone.
TEST(FlushTogether, EachFileGetsItsOwnOutcome) {
  for (const Way& way : kWays) {
    for (const FlushKind kind : {FlushKind::Data, FlushKind::All}) {
      SCOPED_TRACE(fmt::format("{}, {}", way.name, kind == FlushKind::Data ? "data" : "all"));
      TempDir dir;
      int pipe_ends[2];
      ASSERT_EQ(::pipe(pipe_ends), 0);
      std::vector<int> fds;
      std::vector<int> expected;
      for (int i = 0; i < 700; ++i) {
        if (i == 3) {
          fds.push_back(-1);  // no file at all
          expected.push_back(EBADF);
        } else if (i == 500) {
          fds.push_back(pipe_ends[0]);  // nothing a flush can take
          expected.push_back(EINVAL);
        } else {
          const int fd = ::open((dir / fmt::format("f{}", i)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
          ASSERT_GE(fd, 0);
          ASSERT_EQ(::write(fd, "x", 1), 1);
          fds.push_back(fd);
          expected.push_back(0);
        }
      }
      fds.push_back(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      expected.push_back(0);
      std::vector<int> errors(fds.size(), -7);
      const bool offered = way.flush(fds, kind, errors);
      for (const int fd : fds) {
        if (fd >= 0 && fd != pipe_ends[0]) ::close(fd);
      }
      ::close(pipe_ends[0]);
      ::close(pipe_ends[1]);
      if (offered) {
        EXPECT_EQ(errors, expected);
      } else {
        std::printf("%s: not offered by this kernel\n", way.name);
      }
    }
  }
}

}  // namespace
}  // namespace qmrx::notes
