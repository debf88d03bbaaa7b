/*
 * Draws three quarters of a circle whose start angle comes from ImGui's clock, so no state is kept
 * between frames.
 */
#include "ui/spinner.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace qmrx::ui {

void spinner(float size) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  const ImVec2 centre(pos.x + size * 0.5f, pos.y + size * 0.5f);
  // Six radians a second, nearly one turn.
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->PathArcTo(centre, size * 0.35f, start, start + IM_PI * 1.5f, 24);
  draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), ImDrawFlags_None, 2.0f);
}

}  // namespace qmrx::ui
