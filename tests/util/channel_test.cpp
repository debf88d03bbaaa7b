/*
 * Exercises a queue between threads: values arrive in sending order, and receiving ends once the
 * channel is closed and drained. It also checks waiting with a deadline and the descriptor that
 * lets poll watch the queue.
 */
#include "util/channel.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

namespace qmrx {
namespace {

// A zero timeout makes poll report the present state without waiting.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

TEST(Channel, DeliversInOrderAcrossThreads) {
  Channel<int> channel;
  std::thread producer([&] {
    for (int i = 0; i < 1000; ++i) channel.send(i);
    channel.close();
  });
  int expected = 0;
  while (auto value = channel.recv()) EXPECT_EQ(*value, expected++);
  producer.join();
  EXPECT_EQ(expected, 1000);
}

TEST(Channel, RecvUntilReturnsNothingAtTheDeadline) {
  Channel<int> channel;
  EXPECT_FALSE(channel.recv_until(std::chrono::steady_clock::now()).has_value());
  channel.send(7);
  // A queued value is returned even though the deadline has already come.
  EXPECT_EQ(channel.recv_until(std::chrono::steady_clock::now()), 7);
}

TEST(Channel, WaitDescriptorFollowsTheQueue) {
  Channel<int> channel;
  EXPECT_FALSE(readable(channel.wait_fd()));
  channel.send(1);
  channel.send(2);
  EXPECT_TRUE(readable(channel.wait_fd()));
  channel.try_recv();
  EXPECT_TRUE(readable(channel.wait_fd()));
  channel.try_recv();
  EXPECT_FALSE(readable(channel.wait_fd()));
  // Closing makes the descriptor readable with nothing queued, so a poller wakes up and can notice
  // the end.
  channel.close();
  EXPECT_TRUE(readable(channel.wait_fd()));
  EXPECT_FALSE(channel.send(3));
}

}  // namespace
}  // namespace qmrx
