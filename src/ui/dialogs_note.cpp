// The name, move and delete dialogs: the user's own changes to the notes folder.

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <system_error>

#include <imgui_internal.h>

#include "app/app.h"
#include "notes/paths.h"
#include "ui/dialogs_kinds.h"
#include "ui/dialogs_layout.h"
#include "util/unicode.h"

namespace qmrx::ui::dialogs {

namespace layout = dialog_layout;

namespace {

constexpr float kMoveListHeight = 260.0f;

// A selectable row showing `text` as it is (a folder name is never read as an id or a
// format), with an optional hover text.
bool row(const char* id, std::string_view text, bool selected, std::string_view tooltip = {}) {
  const bool clicked = ImGui::Selectable(id, selected);
  if (!tooltip.empty() && ImGui::IsItemHovered() && ImGui::BeginTooltip()) {
    ImGui::TextUnformatted(tooltip.data(), tooltip.data() + tooltip.size());
    ImGui::EndTooltip();
  }
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  return clicked;
}

// Renaming a note selects its name without the extension, as file managers do, so typing
// a new name keeps ".txt"; a folder's name is selected whole. Applied by the field on the
// frame after it became active (the toolkit selects everything on activation).
void select_name_before_extension(const app::dialog::NameInput& d, const app::App& app) {
  const auto* rename = std::get_if<app::name_input::Rename>(&d.kind);
  if (rename == nullptr) return;
  std::error_code ec;
  if (std::filesystem::is_directory(notes::join_segments(app.paths.notes_dir, rename->path), ec)) return;
  const std::size_t dot = d.name.rfind('.');
  if (dot == std::string::npos || dot == 0) return;
  if (ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetItemID())) {
    state->WantReloadUserBuf = true;
    state->ReloadSelectionStart = 0;
    state->ReloadSelectionEnd = static_cast<int>(dot);
  }
}

}  // namespace

void show(app::dialog::NameInput& d, const UiTexts& texts, bool& open, app::App& app) {
  layout::heading(d.title);
  layout::label(d.label);
  if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
  bool submit = layout::input_text("##name", d.name, -FLT_MIN, true);
  if (ImGui::IsItemActivated()) select_name_before_extension(d, app);
  const int clicked = layout::button_row({{texts[37], layout::kWideButton}, {texts[7]}});
  submit = submit || clicked == 0;
  if (clicked == 1) open = false;
  if (!submit || unicode::trim(d.name).empty()) return;
  open = false;
  app.submit_name(d.kind, d.name);
}

void show(app::dialog::MoveTo& d, const UiTexts& texts, bool& open, app::App& app) {
  layout::heading(texts[44]);
  layout::strong(d.path);
  layout::label(texts[42]);

  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, kMoveListHeight));
  if (ImGui::BeginChild("targets", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY | ImGuiChildFlags_Borders)) {
    if (row("##root", fmt::format("\U0001F5C0 {}", texts[43]), !d.selected)) d.selected.reset();
    for (std::size_t i = 0; i < d.folders.size(); ++i) {
      const std::string& folder = d.folders[i];
      const auto depth = static_cast<std::size_t>(std::count(folder.begin(), folder.end(), '/'));
      const std::string text = fmt::format("{}\U0001F5C0 {}", std::string(4 * depth, ' '), notes::path_file_name(folder));
      ImGui::PushID(static_cast<int>(i));
      if (row("##folder", text, d.selected == i, folder)) d.selected = i;
      ImGui::PopID();
    }
  }
  ImGui::EndChild();

  const int clicked = layout::button_row({{texts[44], layout::kWideButton}, {texts[7]}});
  if (clicked < 0) return;
  open = false;
  if (clicked != 0) return;
  std::optional<std::string> target;
  if (d.selected && *d.selected < d.folders.size()) target = d.folders[*d.selected];
  app.move_item_to(d.path, std::move(target));
}

void show(app::dialog::ConfirmDelete& d, const UiTexts& texts, bool& open, app::App& app) {
  const config::DeleteProtection protection = app.settings.delete_protection;
  layout::heading(texts[45]);
  layout::label(texts[d.is_folder ? 47 : 46]);
  layout::strong(d.path);
  if (app.settings.use_os_trash) layout::weak_small(texts[48]);
  bool enabled = true;
  if (protection == config::DeleteProtection::type_name) {
    layout::label(texts[49]);
    layout::input_text("##typed", d.typed, 0.0f);
    enabled = unicode::trim(d.typed) == notes::path_file_name(d.path);
  }
  const int clicked = layout::button_row({{texts[32], 0.0f, enabled, true}, {texts[7]}});
  if (clicked < 0) return;
  open = false;
  if (clicked == 0) app.delete_item(d.path);
}

}  // namespace qmrx::ui::dialogs
