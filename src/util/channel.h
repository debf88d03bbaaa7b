#pragma once
// Unbounded multi-producer channel. `send` never blocks; receivers wait with `recv`,
// `recv_until` (the next message or the deadline, whichever comes first) or poll with
// `try_recv`. `wait_fd` becomes readable while a message is queued, so one `poll()`
// can wait on a socket and the channel at once.

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace qmrx {

template <class T>
class Channel {
 public:
  Channel() : event_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Channel() {
    if (event_fd_ >= 0) ::close(event_fd_);
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Queues the message; false (and the message dropped) once the channel is closed.
  bool send(T message) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(message));
      signal_locked();
    }
    ready_.notify_one();
    return true;
  }

  // The next message; nothing once the channel is closed and drained.
  std::optional<T> recv() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
    return pop_locked();
  }

  template <class Clock, class Duration>
  std::optional<T> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock lock(mutex_);
    ready_.wait_until(lock, deadline, [&] { return !queue_.empty() || closed_; });
    return pop_locked();
  }

  std::optional<T> try_recv() {
    std::lock_guard lock(mutex_);
    return pop_locked();
  }

  // Wakes every receiver; queued messages can still be taken, new ones are refused.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      signal_locked();
    }
    ready_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // Readable while a message is queued or the channel is closed.
  int wait_fd() const { return event_fd_; }

 private:
  std::optional<T> pop_locked() {
    if (queue_.empty()) return std::nullopt;
    T message = std::move(queue_.front());
    queue_.pop_front();
    if (queue_.empty() && !closed_) {
      std::uint64_t drained;
      [[maybe_unused]] auto n = ::read(event_fd_, &drained, sizeof drained);
    }
    return message;
  }

  void signal_locked() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(event_fd_, &one, sizeof one);
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> queue_;
  bool closed_ = false;
  int event_fd_;
};

// The sending and receiving ends share one channel.
template <class T>
using ChannelPtr = std::shared_ptr<Channel<T>>;

template <class T>
ChannelPtr<T> make_channel() {
  return std::make_shared<Channel<T>>();
}

}  // namespace qmrx
