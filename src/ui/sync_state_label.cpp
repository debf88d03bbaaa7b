#include "ui/sync_state_label.h"

#include <imgui.h>

#include "app/app.h"
#include "ui/style.h"
#include "ui/sync_state_look.h"

namespace qmrx::ui {

void show_sync_state_label(app::App& app) {
  const config::Language language = app.settings.language;
  const auto [state, pending] =
      app.sync_status->read([](const sync::SyncStatus& s) { return std::make_pair(s.state, s.pending_count); });
  const SyncStateLook look = sync_state_look(state, language, accent_of_scheme(current_color_scheme()));
  const std::string text = sync_label_text(state, pending, language);
  const IconLabel content{look.icon, 18.0f, text, rgb(look.color)};

  // Right-aligned in the space the toolbar keeps free, at least 36 points high.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float width = icon_label_size(content).x + style.FramePadding.x * 2;
  const float free = ImGui::GetContentRegionAvail().x;
  if (free > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + free - width);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(style.FramePadding.x, std::max(style.FramePadding.y, 10.0f)));
  const bool clicked = icon_label_button("##sync_state", content);
  ImGui::PopStyleVar(2);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", language == config::Language::zh ? "同步" : "Sync");
  if (clicked) app.sync_window_open = !app.sync_window_open;
}

}  // namespace qmrx::ui
