#pragma once
// A one-way gate: threads wait at it until it is opened, once and for good. Opening it
// again does nothing.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qmrx {

class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

  void wait() const {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    --waiting_;
  }

  // Whether a thread is waiting at the shut gate, awaited for up to `timeout`: how another
  // thread knows that one has got this far and no further.
  bool await_waiter(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return waiting_ > 0; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool open_ = false;
  mutable int waiting_ = 0;
};

}  // namespace qmrx
