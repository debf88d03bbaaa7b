#pragma once
// What the toolkit's state says, right after a frame, about the frames it still needs.

#include <optional>

#include "ui/runner_schedule.h"

namespace qmrx::ui {

// Reads the current ImGui context after ImGui::Render().
FrameSignals read_frame_signals();
// Seconds from now until the toolkit next repeats a key held `held` seconds, with its repeat
// delay and rate; none for a key not held.
std::optional<double> next_key_repeat(double held, double delay, double rate);
// Whether input events wait in the current ImGui context's queue.
bool input_waiting();

}  // namespace qmrx::ui
