/*
 * Draws the settings window, with the page list at the left, the chosen page beside it and the
 * button row below. The controls work on pending settings in app.settings_edit, which
 * settings_window_step takes out at the start of a frame and puts back at the end unless the
 * window closes; cancelling simply drops them. OK sends them through confirm_settings, which
 * applies them or first raises the dialog about unsaved changes. The two card functions frame a
 * group of controls and have to be called as a pair.
 */
#include "ui/settings_window.h"

#include <imgui.h>
#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>

#include "app/app.h"
#include "app/settings_apply.h"
#include "ui/icons.h"
#include "ui/style.h"
#include "ui/window_buttons.h"
#include "util/unicode.h"

namespace qmrx::ui {
namespace {

struct PageRow {
  SettingsPage page;
  std::size_t label;
  Icon icon;
};

// Rows appear in this order. The numbers are keys for app.text, and a click stores the value of
// the page, not its position here.
constexpr std::array<PageRow, 5> kPages{{
    {SettingsPage::Appearance, 195, Icon::HalfMoon},
    {SettingsPage::Editor, 161, Icon::Pencil},
    {SettingsPage::Files, 196, Icon::TreeFolder},
    {SettingsPage::CloudSync, 162, Icon::Cloud},
    {SettingsPage::Advanced, 226, Icon::Gear},
}};

void settings_page_list(app::App& app, app::SettingsEdit& edit) {
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
  const SettingsPage current = settings_page(edit.section);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImU32 accent = accent_color();
  for (const PageRow& row : kPages) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::PushID(static_cast<int>(row.page));
    const bool clicked = ImGui::InvisibleButton("page", ImVec2(142.0f, 36.0f));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    record_button(app.text(row.label));
    const ImVec2 max(pos.x + 142.0f, pos.y + 36.0f);
    const bool selected = row.page == current;
    if (selected) {
      draw->AddRectFilled(pos, max, ImGui::GetColorU32(ImGuiCol_Header), 3.0f);
      draw->AddRectFilled(pos, ImVec2(pos.x + 3.0f, max.y), accent, 1.0f);
    } else if (hovered) {
      draw->AddRectFilled(pos, max, ImGui::GetColorU32(ImGuiCol_HeaderHovered), 3.0f);
    }
    const float mid = pos.y + 18.0f;
    paint_icon(draw, row.icon, ImRect(ImVec2(pos.x + 12.0f, mid - 8.0f), ImVec2(pos.x + 28.0f, mid + 8.0f)), true);
    const std::string_view label = app.text(row.label);
    ImFont* font = ImGui::GetFont();
    const float text_y = mid - 8.0f;
    const ImU32 color = selected ? accent : ImGui::GetColorU32(ImGuiCol_Text);
    draw->AddText(font, 16.0f, ImVec2(pos.x + 36.0f, text_y), color, label.data(), label.data() + label.size());
    if (selected) {
      // A second copy half a point to the right thickens the label of the selected page without
      // needing a bold font.
      draw->AddText(font, 16.0f, ImVec2(pos.x + 36.5f, text_y), color, label.data(), label.data() + label.size());
    }
    // The highlight follows one frame later, because current was read before the loop.
    if (clicked) edit.section = static_cast<std::size_t>(row.page);
  }
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

void settings_button_row(app::App& app, app::SettingsEdit& edit, bool& close_requested, bool& apply_requested) {
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  const std::string reset = fmt::format("{}##reset", app.text(208));
  // Changes only the pending settings, so Cancel still undoes a reset.
  if (ImGui::Button(reset.c_str())) reset_to_defaults(edit.settings);
  record_button(app.text(208));
  const std::string cancel = fmt::format("{}##cancel", app.text(7));
  const std::string ok = fmt::format("{}##ok", app.text(37));
  const ImGuiStyle& style = ImGui::GetStyle();
  // The last argument leaves the part from "##" on out of the measurement, as the button does not
  // show it either.
  const float cancel_width = ImGui::CalcTextSize(cancel.c_str(), nullptr, true).x + style.FramePadding.x * 2;
  const float ok_width = ImGui::CalcTextSize(ok.c_str(), nullptr, true).x + style.FramePadding.x * 2;
  // Places OK so that Cancel ends at the right edge: with right at 660, widths of 70 and 40 and a
  // spacing of 8, OK starts at 542.
  ImGui::SameLine(right - cancel_width - style.ItemSpacing.x - ok_width);
  if (ImGui::Button(ok.c_str())) {
    apply_requested = true;
    close_requested = true;
  }
  record_button(app.text(37));
  ImGui::SameLine();
  if (ImGui::Button(cancel.c_str())) close_requested = true;
  record_button(app.text(7));
}

}  // namespace

SettingsPage settings_page(std::size_t stored) {
  // A number outside 1 to 4, such as 9, falls back to Appearance, so the cast never sees it.
  return stored >= 1 && stored <= 4 ? static_cast<SettingsPage>(stored) : SettingsPage::Appearance;
}

// A content height of 450 gives 280, while 600 is held at 340 and 300 is raised to 160.
float settings_column_height(float content_height) { return std::clamp(content_height - 170.0f, 160.0f, 340.0f); }

void reset_to_defaults(config::Settings& pending) {
  // Only the fields copied below go back to their defaults; others, such as notes_dir, keep their
  // pending value.
  const config::Settings defaults;
  pending.font_size = defaults.font_size;
  pending.word_wrap = defaults.word_wrap;
  pending.show_line_numbers = defaults.show_line_numbers;
  pending.startup_open = defaults.startup_open;
  pending.use_os_trash = defaults.use_os_trash;
  pending.theme = defaults.theme;
  pending.color_scheme = defaults.color_scheme;
  pending.delete_protection = defaults.delete_protection;
}

// White space around the word is ignored but case is not: " drive " matches and "Drive" does not.
bool full_drive_scope(const std::string& scope) { return unicode::trim(scope) == "drive"; }

bool confirm_settings(app::App& app, const config::Settings& pending) {
  const bool folder_changes = !app::same_notes_folder(pending.notes_dir, app.settings.notes_dir);
  if (folder_changes && app.open_note && app.open_note->dirty) {
    // The dialog gets its own copy of the settings to apply later. Returning false tells the
    // caller that nothing has been applied yet and keeps the window open.
    app.dialog = app::Dialog{app::dialog::UnsavedChanges{app::pending::ApplySettings{pending.clone()}}};
    return false;
  }
  app.apply_settings(pending);
  return true;
}

void begin_settings_card(const char* id, std::string_view title) {
  ImGui::PushID(id);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The frame's size is known only after the contents, so these go to channel 1 and the frame is
  // later drawn beneath them on channel 0. ImGui does not support nested splits, so a card must
  // not be opened inside another in the same window.
  ImGui::GetWindowDrawList()->ChannelsSplit(2);
  ImGui::GetWindowDrawList()->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + 12.0f, start.y + 10.0f));
  ImGui::BeginGroup();
  const float inner = ImGui::GetContentRegionAvail().x - 12.0f;
  ImGui::PushItemWidth(inner);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
  const ImU32 accent = accent_color();
  ImGui::PushStyleColor(ImGuiCol_Text, accent);
  ImGui::TextUnformatted(title.data(), title.data() + title.size());
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
}

void end_settings_card() {
  ImGui::PopTextWrapPos();
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->ChannelsSetCurrent(0);
  const float right = ImGui::GetCurrentWindow()->WorkRect.Max.x - 1.0f;
  // Takes back the insets of 12 and 10 that begin_settings_card added.
  const ImVec2 frame_min(min.x - 12.0f, min.y - 10.0f);
  // The card takes the full width of the page, whatever its widest control.
  const ImVec2 frame_max(right, max.y + 10.0f);
  draw->AddRect(frame_min, frame_max, ImGui::GetColorU32(ImGuiCol_Border), ImGui::GetStyle().FrameRounding);
  draw->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(frame_min.x, frame_max.y));
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  ImGui::PopID();
}

void settings_window_step(app::App& app) {
  begin_button_record("settings");
  if (!app.settings_edit) return;
  // Moved into a local, so app.settings_edit is empty while the window is drawn and is filled
  // again only by the last line.
  app::SettingsEdit edit = std::move(*app.settings_edit);
  app.settings_edit.reset();
  bool open = true;
  bool close_requested = false;
  bool apply_requested = false;

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
  // ImGui takes the window's identity from "###settings" alone, so the translated title can change
  // without the window losing its position.
  const std::string title = fmt::format("\u2699 {}###settings", app.text(22));
  constexpr ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::Begin(title.c_str(), &open, flags)) {
    const float height = settings_column_height(viewport->WorkSize.y);
    ImGui::BeginChild("pages", ImVec2(150.0f, height));
    settings_page_list(app, edit);
    ImGui::EndChild();
    ImGui::SameLine(0.0f, 0.0f);
    // The gap with its line.
    const ImVec2 gap = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(9.0f, height));
    ImGui::GetWindowDrawList()->AddLine(ImVec2(gap.x + 4.5f, gap.y), ImVec2(gap.x + 4.5f, gap.y + height),
                                        ImGui::GetColorU32(ImGuiCol_Border));
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::BeginChild("page_body", ImVec2(500.0f, height));
    show_settings_page(app, edit);
    ImGui::EndChild();
    ImGui::Separator();
    settings_button_row(app, edit, close_requested, apply_requested);
  }
  // ImGui requires End even when Begin returned false.
  ImGui::End();

  if (apply_requested && !confirm_settings(app, edit.settings)) close_requested = false;
  if (open && !close_requested) app.settings_edit = std::move(edit);
}

}  // namespace qmrx::ui
