#pragma once
// Shared pieces of the sync worker tests: a clock the test moves and a temporary folder.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sync/db/records.h"
#include "util/time.h"

namespace qmrx::sync::testing_support {

class FakeClock : public Clock {
 public:
  SystemTime system_now() const override { return system_; }
  SteadyTime steady_now() const override { return steady_; }
  void advance(std::chrono::milliseconds by) {
    system_ += by;
    steady_ += by;
  }

 private:
  SystemTime system_ = SystemTime(std::chrono::seconds(1'800'000'000));
  SteadyTime steady_ = SteadyTime(std::chrono::hours(1000));
};

inline ConflictRecord open_conflict(std::int64_t id, std::string path) {
  ConflictRecord c;
  c.id = id;
  c.kind = "edit_edit";
  c.path = std::move(path);
  return c;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qmrx-worker-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qmrx::sync::testing_support
