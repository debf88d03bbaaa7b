#include "ui/settings_window_grid.h"

#include <imgui.h>

namespace qmrx::ui {

bool begin_grid(const char* id) {
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(7.0f, 4.0f));
  const bool shown =
      ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingFixedFit, ImVec2(ImGui::CalcItemWidth(), 0.0f));
  if (!shown) {
    ImGui::PopStyleVar();
    return false;
  }
  // The values take what the labels leave, so a row of buttons wraps at the card's edge
  // instead of widening the grid past it.
  ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
  return true;
}

void end_grid() {
  ImGui::EndTable();
  ImGui::PopStyleVar();
}

void grid_row(std::string_view label) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label.data(), label.data() + label.size());
  ImGui::TableNextColumn();
}

}  // namespace qmrx::ui
