#pragma once
// Which flushes to the disk the code under test asks for, recorded while a `FlushCalls`
// lives: each flush of one file or folder by its path, and each flush of a whole file
// system. The program's calls go through this test binary's own definitions of those
// system functions, which record them and then make the real call, or fail it when told.

#include <string>
#include <vector>

namespace qmrx::testing {

struct FlushRecord {
  std::vector<std::string> files;    // fsync / fdatasync of a file, by its path
  std::vector<std::string> folders;  // fsync of a folder, by its path
  int file_systems = 0;              // sync / syncfs
};

class FlushCalls {
 public:
  FlushCalls();
  ~FlushCalls();
  FlushCalls(const FlushCalls&) = delete;
  FlushCalls& operator=(const FlushCalls&) = delete;

  // What was recorded so far.
  FlushRecord record() const;
  // From now on a flush of a file holding exactly `text` fails with `error`, as a disk
  // that cannot take the file would make it.
  void fail_files_holding(std::string text, int error);
};

}  // namespace qmrx::testing
