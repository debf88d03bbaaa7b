#pragma once
// When the window runner draws. Input is drawn at once and until the toolkit has taken all
// of it (it takes fast input a few events a frame), plus one frame for hover and layout to
// catch up; a window or popup that is still sizing itself gets its frames at once; a held key
// gets a frame at each of the toolkit's repeats (the window system's own repeats reach no
// queue); a modal's dim or another animation runs at an animation's pace; a frame asked for by the application
// or another thread comes at the time asked, but never sooner than a short spacing after the
// last frame, so a stream of progress news or a busy spinner draws a few frames a second,
// never as fast as the renderer allows. Nothing else draws: an idle window stays idle.

#include <chrono>
#include <optional>

namespace qmrx::ui {

// What a drawn frame left unfinished.
struct FrameSignals {
  // Input events the toolkit has not taken yet.
  bool input_queued = false;
  // A window or popup still sizing itself, or content whose size changed this frame.
  bool settling = false;
  // A modal's dim or another timed effect still under way.
  bool animating = false;
  // A key held down repeats this long after the frame (the toolkit repeats it only in a frame).
  std::optional<std::chrono::duration<double>> key_repeat_in = std::nullopt;
};

class DrawSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  static constexpr TimePoint kNever = TimePoint::max();
  // The least time between a frame and a requested one.
  static constexpr std::chrono::milliseconds kRequestSpacing{125};
  // The pace of an animation.
  static constexpr std::chrono::milliseconds kAnimationStep{16};
  // Settling frames in a row before the layout is taken as it is (it may swing between two
  // sizes, a scroll bar that comes and goes).
  static constexpr int kMaxSettlingFrames = 8;

  // Input or a window event (resize, expose, close) arrived.
  void input(TimePoint now);
  // A frame asked for at `at`.
  void request(TimePoint at);
  // A frame was drawn at `now`; `signals` says what it left unfinished.
  void drawn(TimePoint now, const FrameSignals& signals);

  // When the next frame is due; kNever while idle.
  TimePoint next() const;
  bool due(TimePoint now) const { return next() <= now; }

 private:
  TimePoint soon_ = kNever;
  TimePoint requested_ = kNever;
  TimePoint last_frame_{};
  bool catch_up_frame_ = false;
  int settling_run_ = 0;
};

}  // namespace qmrx::ui
