#pragma once
// A frame sees a change of a modifier key (Ctrl, Shift, Alt, Super) only ahead of the other
// input it takes. The toolkit takes queued input a few events a frame but reads the modifiers
// as they stand at the end of the frame's events, so a key pressed and Ctrl let go in one
// frame reads as the plain key (Ctrl+S saves nothing), and a letter typed just before Ctrl
// goes down reads as a Ctrl chord (the letter is lost). The window system delivers such runs
// in one go whenever the program is a frame behind the keyboard.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <span>

namespace qmrx::ui {

// How many of the queued events one frame may take: all of them up to the first modifier
// change that follows other input.
std::size_t events_before_late_modifier(std::span<const ImGuiInputEvent> queue);

// Keeps the late part of the current context's input queue out of one frame.
class LateModifiers {
 public:
  // Right before ImGui::NewFrame: takes out what this frame must not see.
  void hold_back();
  // Right after ImGui::NewFrame: puts it back behind what the frame left queued.
  void put_back();

 private:
  ImVector<ImGuiInputEvent> held_;
};

}  // namespace qmrx::ui
