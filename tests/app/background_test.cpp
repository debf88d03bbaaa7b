/*
 * Tests how background work reports to the app: a task runs off the calling thread, its event goes
 * into a channel, and then a repaint is requested so that the app wakes up and reads it. Folder
 * listings carry a generation number, and the tests at the end check directly which numbers are
 * still accepted. Waits for events are limited to ten seconds, so a lost event fails a test and
 * does not hang it.
 */
#include "app/background.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/temp_dir.h"

namespace qmrx::app {
namespace {

using namespace std::chrono_literals;

// A channel with an EventSink that has no repaint callback. next() throws when nothing arrives,
// because ASSERT macros cannot be used in a function that returns a value.
struct Sink {
  EventChannel channel = make_channel<BackgroundEvent>();
  EventSink sink() { return EventSink{channel, {}}; }
  BackgroundEvent next() {
    auto event = channel->recv_until(std::chrono::steady_clock::now() + 10s);
    if (!event) throw std::runtime_error("no event arrived");
    return std::move(*event);
  }
};

// The repaint callback reports whether the event was already queued when it ran.
TEST(SpawnTask, DeliversOneEventThenRequestsRepaint) {
  Sink s;
  auto repaints = make_channel<std::optional<BackgroundEvent>>();
  // The callback tries to take the event without waiting, so it sends an empty optional if the
  // repaint came before the event. The outer optional then tells whether the callback ran at all,
  // the inner one whether the event was there.
  spawn_task(EventSink{s.channel, [events = s.channel, repaints] { repaints->send(events->try_recv()); }},
             [] { return BackgroundEvent{BackgroundEvent::FilesChanged{{"a.txt"}}}; });
  auto seen = repaints->recv_until(std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(seen.has_value());
  ASSERT_TRUE(seen->has_value());
  auto* changed = std::get_if<BackgroundEvent::FilesChanged>(&(*seen)->value);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->paths, std::vector<std::string>{"a.txt"});
}

// After shutdown of the channel, a finishing task must neither fail nor leave the event behind.
TEST(SpawnTask, ClosedChannelDropsEventButStillRepaints) {
  Sink s;
  s.channel->close();
  auto repaints = make_channel<bool>();
  spawn_task(EventSink{s.channel, [repaints] { repaints->send(true); }},
             [] { return BackgroundEvent{BackgroundEvent::FilesChanged{}}; });
  EXPECT_TRUE(repaints->recv_until(std::chrono::steady_clock::now() + 10s).has_value());
  EXPECT_FALSE(s.channel->try_recv());
}

TEST(TreeRefresher, ListingArrivesWithItsGeneration) {
  testing::TempDir temp;
  testing::write_file(temp / "a.txt", "x");
  Sink s;
  TreeRefresher refresher(s.sink());
  const auto generation = refresher.refresh(temp.path());
  auto event = s.next();
  auto* listing = std::get_if<BackgroundEvent::TreeListing>(&event.value);
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(listing->generation, generation);
  ASSERT_EQ(listing->nodes.size(), 1u);
  EXPECT_EQ(listing->nodes[0].path, "a.txt");
  EXPECT_TRUE(refresher.accept(*listing));
}

TEST(ListingGenerations, OutdatedListingsAreDropped) {
  ListingGenerations g;
  const auto first = g.next_request();
  const auto second = g.next_request();
  // The newer request finished first: the older listing that follows is outdated.
  EXPECT_TRUE(g.accept(second));
  EXPECT_FALSE(g.accept(first));

  // Newer than anything accepted so far, so it is the change of context alone that makes it
  // outdated.
  const auto before_change = g.next_request();
  g.new_context();  // another notes folder
  const auto after_change = g.next_request();
  EXPECT_FALSE(g.accept(before_change));
  EXPECT_TRUE(g.accept(after_change));
}

TEST(ListingGenerations, InOrderListingsAllApply) {
  ListingGenerations g;
  const auto first = g.next_request();
  const auto second = g.next_request();
  // A listing need not be the newest one requested: it applies although the second is still on its
  // way.
  EXPECT_TRUE(g.accept(first));
  EXPECT_TRUE(g.accept(second));
}

}  // namespace
}  // namespace qmrx::app
