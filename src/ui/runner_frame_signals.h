#pragma once
// What the toolkit's state says, right after a frame, about the frames it still needs.

#include "ui/runner_schedule.h"

namespace qmrx::ui {

// Reads the current ImGui context after ImGui::Render().
FrameSignals read_frame_signals();
// Whether input events wait in the current ImGui context's queue.
bool input_waiting();

}  // namespace qmrx::ui
