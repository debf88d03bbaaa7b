#pragma once
// A clock that tests move by hand.

#include <chrono>
#include <functional>
#include <mutex>

#include "util/time.h"

namespace qmrx::testing {

class TestClock : public Clock {
 public:
  SystemTime system_now() const override {
    if (on_read) on_read();
    std::lock_guard lock(mutex_);
    return system_;
  }
  SteadyTime steady_now() const override {
    std::lock_guard lock(mutex_);
    return steady_;
  }
  // Run each time the wall time is read (a database row's time, for one): what happens
  // meanwhile, in the middle of a step that reads it.
  std::function<void()> on_read;

  void advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(mutex_);
    system_ += std::chrono::duration_cast<SystemTime::duration>(by);
    steady_ += std::chrono::duration_cast<SteadyTime::duration>(by);
  }

 private:
  mutable std::mutex mutex_;
  SystemTime system_ = SystemTime(std::chrono::seconds(1'767'225'600));  // 2026-01-01
  SteadyTime steady_ = SteadyTime(std::chrono::hours(1000));
};

}  // namespace qmrx::testing
