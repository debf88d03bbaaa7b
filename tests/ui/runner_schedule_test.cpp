#include "ui/runner_schedule.h"

#include "ui/runner_frame_signals.h"

#include <gtest/gtest.h>

namespace qmrx::ui {
namespace {

using namespace std::chrono_literals;
using TimePoint = DrawSchedule::TimePoint;

const TimePoint t0 = DrawSchedule::Clock::now();

// Draws every frame that falls due up to `until`, each taking no time, with `signals` for
// each; the number drawn.
int draw_until(DrawSchedule& schedule, TimePoint until, FrameSignals signals = {}) {
  int frames = 0;
  while (schedule.next() <= until && frames < 1000) {
    schedule.drawn(schedule.next(), signals);
    ++frames;
  }
  return frames;
}

TEST(DrawSchedule, IdleDrawsNothing) {
  DrawSchedule schedule;
  EXPECT_EQ(schedule.next(), DrawSchedule::kNever);
  schedule.input(t0);
  draw_until(schedule, t0 + 1s);
  EXPECT_EQ(schedule.next(), DrawSchedule::kNever);
}

TEST(DrawSchedule, InputDrawsAtOnceUntilTakenThenOnceMore) {
  DrawSchedule schedule;
  schedule.input(t0);
  EXPECT_TRUE(schedule.due(t0));
  // Fast typing: the toolkit takes a few events a frame, so five frames leave some queued.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(schedule.due(t0));
    schedule.drawn(t0, FrameSignals{.input_queued = true});
  }
  EXPECT_TRUE(schedule.due(t0));
  schedule.drawn(t0, {});
  EXPECT_TRUE(schedule.due(t0)) << "one frame more for hover and layout to follow";
  schedule.drawn(t0, {});
  EXPECT_EQ(schedule.next(), DrawSchedule::kNever);
}

TEST(DrawSchedule, SettlingDrawsAtOnceButNotForever) {
  DrawSchedule schedule;
  schedule.input(t0);
  const int frames = draw_until(schedule, t0, FrameSignals{.settling = true});
  EXPECT_EQ(frames, DrawSchedule::kMaxSettlingFrames + 2);  // the settling ones, the cut-off one, the catch-up
  EXPECT_EQ(schedule.next(), DrawSchedule::kNever);
  // New input lets it settle again.
  schedule.input(t0 + 1s);
  EXPECT_GT(draw_until(schedule, t0 + 1s, FrameSignals{.settling = true}), DrawSchedule::kMaxSettlingFrames);
}

TEST(DrawSchedule, AnimationRunsAtAnAnimationsPace) {
  DrawSchedule schedule;
  schedule.input(t0);
  draw_until(schedule, t0);
  schedule.request(t0 + 1s);
  schedule.drawn(t0 + 1s, FrameSignals{.animating = true});
  EXPECT_EQ(schedule.next(), t0 + 1s + DrawSchedule::kAnimationStep);
  schedule.drawn(schedule.next(), {});
  EXPECT_EQ(schedule.next(), DrawSchedule::kNever);
}

TEST(DrawSchedule, RequestsComeAtTheirTimeButSpacedFromTheLastFrame) {
  struct Case {
    const char* name;
    std::chrono::milliseconds last_frame_ago;
    std::chrono::milliseconds asked_in;
    std::chrono::milliseconds drawn_in;
  };
  const Case cases[] = {
      {"long after the last frame: at once", 1000ms, 0ms, 0ms},
      {"right after a frame: after the spacing", 10ms, 0ms, 115ms},
      {"a later time: at that time", 10ms, 250ms, 250ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawSchedule schedule;
    const TimePoint now = t0 + 10s;
    schedule.input(now - c.last_frame_ago);
    schedule.drawn(now - c.last_frame_ago, {});
    schedule.drawn(now - c.last_frame_ago, {});
    schedule.request(now + c.asked_in);
    EXPECT_EQ(schedule.next(), now + c.drawn_in);
  }
}

// A worker posting progress every 10 ms, or a spinner asking again after each frame, draws
// a few frames a second; input still draws at once.
TEST(DrawSchedule, AStreamOfRequestsDrawsAFewFramesASecond) {
  DrawSchedule schedule;
  int frames = 0;
  for (auto t = t0; t < t0 + 1s; t += 10ms) {
    schedule.request(t);
    frames += draw_until(schedule, t);
  }
  EXPECT_LE(frames, 9);
  EXPECT_GE(frames, 7);

  schedule.input(t0 + 1s);
  EXPECT_TRUE(schedule.due(t0 + 1s));
}

TEST(DrawSchedule, AHeldKeyDrawsAtItsNextRepeat) {
  DrawSchedule schedule;
  schedule.input(t0);
  schedule.drawn(t0, FrameSignals{.key_repeat_in = 275ms});
  EXPECT_EQ(schedule.next(), t0) << "the catch-up frame first";
  schedule.drawn(t0 + 5ms, FrameSignals{.key_repeat_in = 270ms});
  EXPECT_EQ(schedule.next(), t0 + 275ms);
  // A request or the settling of a window still comes first.
  schedule.request(t0 + 200ms);
  EXPECT_EQ(schedule.next(), t0 + 200ms);
}

TEST(NextKeyRepeat, ComesAtTheDelayThenAtTheRate) {
  struct Case {
    double held;
    std::optional<double> in;  // without the margin
  };
  const Case cases[] = {
      {-1.0, std::nullopt},  // not held
      {0.0, 0.275},          // just pressed: the repeat delay
      {0.2, 0.075},
      {0.28, 0.045},         // past the first repeat: the next one
      {0.33, 0.045},
      {1.0, 0.025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    const auto in = next_key_repeat(c.held, 0.275, 0.05);
    ASSERT_EQ(in.has_value(), c.in.has_value());
    if (in) {
      EXPECT_NEAR(*in, *c.in, 0.003);
      EXPECT_GT(*in, *c.in) << "past the repeat, never before it";
    }
  }
}

TEST(DrawSchedule, TheEarliestRequestWins) {
  DrawSchedule schedule;
  schedule.request(t0 + 3s);
  schedule.request(t0 + 1s);
  schedule.request(t0 + 2s);
  EXPECT_EQ(schedule.next(), t0 + 1s);
  schedule.drawn(t0 + 1s, {});
  EXPECT_EQ(schedule.next(), DrawSchedule::kNever);
}

}  // namespace
}  // namespace qmrx::ui
