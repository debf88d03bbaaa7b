/*
 * Keeps the time of the next frame in two slots: soon_, which each drawn frame works out anew, and
 * requested_, which holds the earliest request until a frame reaches its time.
 */
#include "ui/runner_schedule.h"

#include <algorithm>

namespace qmrx::ui {

void DrawSchedule::input(TimePoint now) {
  soon_ = std::min(soon_, now);
  catch_up_frame_ = true;
  settling_run_ = 0;
}

void DrawSchedule::request(TimePoint at) { requested_ = std::min(requested_, at); }

void DrawSchedule::drawn(TimePoint now, const FrameSignals& signals) {
  last_frame_ = now;
  soon_ = kNever;
  if (requested_ <= now) requested_ = kNever;
  settling_run_ = signals.settling ? settling_run_ + 1 : 0;
  if (signals.input_queued) {
    soon_ = now;
  } else if (signals.settling && settling_run_ <= kMaxSettlingFrames) {
    soon_ = now;
  } else if (catch_up_frame_) {
    catch_up_frame_ = false;
    soon_ = now;
  } else if (signals.animating) {
    soon_ = now + kAnimationStep;
  }
  if (signals.key_repeat_in) {
    soon_ = std::min(soon_, now + std::chrono::ceil<Clock::duration>(*signals.key_repeat_in));
  }
}

DrawSchedule::TimePoint DrawSchedule::next() const {
  if (requested_ == kNever) return soon_;
  // A request due 10 ms after a frame waits until 125 ms after it, while soon_ is not held back.
  return std::min(soon_, std::max(requested_, last_frame_ + kRequestSpacing));
}

}  // namespace qmrx::ui
