/*
 * Draws the toolbar's sync indicator and measures it ahead of time for the toolbar's layout. Both
 * entry points build the same LabelParts from one read of the shared sync status, so the measured
 * width and the drawn button follow the same rules.
 */
#include "ui/sync_state_label.h"

#include <imgui.h>

#include "app/app.h"
#include "ui/style.h"
#include "ui/sync_state_look.h"

namespace qmrx::ui {

namespace {

// The label's icon, words and colour; the words outlive the IconLabel that shows them.
struct LabelParts {
  SyncStateLook look;
  std::string text;
  IconLabel content() const { return IconLabel{look.icon, 18.0f, text, status_color(look.color)}; }
};

LabelParts label_parts(const app::App& app) {
  const config::Language language = app.settings.language;
  // State and count are copied in one read, so they belong together.
  const auto [state, pending] =
      app.sync_status->read([](const sync::SyncStatus& s) { return std::make_pair(s.state, s.pending_count); });
  return LabelParts{sync_state_look(state, language, current_accent_text_rgb()), sync_label_text(state, pending, language)};
}

}  // namespace

// The padding here must match that of show_sync_state_label, or the toolbar reserves the wrong
// room.
float sync_state_label_width(const app::App& app) {
  return icon_label_size(label_parts(app).content()).x + ImGui::GetStyle().FramePadding.x * 2;
}

void show_sync_state_label(app::App& app) {
  const config::Language language = app.settings.language;
  const LabelParts parts = label_parts(app);
  const IconLabel content = parts.content();

  // Right-aligned in the space the toolbar keeps free, at least 36 points high.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float width = icon_label_size(content).x + style.FramePadding.x * 2;
  const float free = ImGui::GetContentRegionAvail().x;
  // With 200 free and a width of 120 the cursor moves 80 to the right; without spare room it stays
  // put.
  if (free > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + free - width);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(style.FramePadding.x, std::max(style.FramePadding.y, 10.0f)));
  const bool clicked = icon_label_button("##sync_state", content);
  ImGui::PopStyleVar(2);
  // IsItemHovered asks about the last item, so nothing may be drawn between the button and this.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", language == config::Language::zh ? "同步" : "Sync");
  if (clicked) app.sync_window_open = !app.sync_window_open;
}

}  // namespace qmrx::ui
