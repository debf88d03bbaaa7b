#pragma once
// Items side by side that go on to the next line when the next one does not fit, so every
// button of a row stays whole and clickable however narrow its window.

#include <imgui.h>

#include <string_view>

namespace qmrx::ui {

class WrapRow {
 public:
  // The row ends at the right edge of the space available where it starts.
  WrapRow() : right_(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x) {}
  // Call before each item with its width.
  void next(float width) {
    if (!first_) {
      ImGui::SameLine();
      if (ImGui::GetCursorPosX() + width > right_) ImGui::NewLine();
    }
    first_ = false;
  }

 private:
  float right_;
  bool first_ = true;
};

// A button's width: its caption and the frame padding on both sides (a small button drops
// only the vertical padding).
inline float button_width(std::string_view caption) {
  return ImGui::CalcTextSize(caption.data(), caption.data() + caption.size(), true).x +
         ImGui::GetStyle().FramePadding.x * 2;
}

}  // namespace qmrx::ui
