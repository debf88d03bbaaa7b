// The Restore and Theme drop-down menus of the toolbar.

#include <imgui.h>

#include "app/app.h"
#include "app/backup_tasks.h"
#include "ui/file_manager.h"
#include "ui/style.h"
#include "ui/text.h"
#include "ui/toolbar.h"

namespace qmrx::ui {

namespace {

struct SchemeRow {
  config::ColorScheme scheme;
  std::uint32_t swatch;
};
constexpr SchemeRow kSchemeRows[] = {
    {config::ColorScheme::blue, 0x4C9FE0},
    {config::ColorScheme::red, 0xE07A86},
    {config::ColorScheme::gray, 0x8A949F},
};

// The names show_theme_menu last drew, in row order; empty until it has run once.
std::vector<std::string> g_scheme_names;

struct ThemeRow {
  config::ThemeChoice theme;
  std::size_t text;
};
constexpr ThemeRow kThemeRows[] = {
    {config::ThemeChoice::light, 177},
    {config::ThemeChoice::dark, 178},
    {config::ThemeChoice::system, 176},
};

// Selectable needs a null-terminated label, which a string_view does not promise, hence the copy.
// The result is true only in the frame of the click.
bool menu_item(std::string_view label, bool selected = false) {
  const std::string text(label);
  return ImGui::Selectable(text.c_str(), selected, ImGuiSelectableFlags_None);
}

}  // namespace

ThemePreference theme_preference_for(config::ThemeChoice theme) {
  switch (theme) {
    case config::ThemeChoice::light: return ThemePreference::Light;
    case config::ThemeChoice::dark: return ThemePreference::Dark;
    case config::ThemeChoice::system: return ThemePreference::System;
  }
  // Reached only by a value outside the enum, which then follows the system.
  return ThemePreference::System;
}

// The scheme is applied at once, while settings_dirty only marks the settings as changed.
void choose_color_scheme(app::App& app, config::ColorScheme scheme) {
  app.settings.color_scheme = scheme;
  apply_color_scheme(scheme);
  app.settings_dirty = true;
}

void choose_theme(app::App& app, config::ThemeChoice theme) {
  app.settings.theme = theme;
  app.ui->set_theme_preference(theme_preference_for(theme));
  app.settings_dirty = true;
}

void show_restore_menu(app::App& app) {
  if (menu_item(app.text(14))) {
    // Closed before the action starts, so the menu does not stay open behind what follows.
    ImGui::CloseCurrentPopup();
    app::choose_backup_to_restore(app);
  }
  if (menu_item(app.text(19))) {
    ImGui::CloseCurrentPopup();
    app.pick_legacy_folder();
  }
  ImGui::Separator();
  if (menu_item(app.text(18))) {
    ImGui::CloseCurrentPopup();
    (void)open_folder(app.paths.backups_dir);  // a failure is ignored
  }
}

void show_theme_menu(app::App& app) {
  const std::string_view heading = app.text(230);
  ImGui::TextUnformatted(heading.data(), heading.data() + heading.size());

  // Rebuilt on each call, or the list would grow by three names every frame the menu is open.
  g_scheme_names.clear();
  for (const SchemeRow& row : kSchemeRows) {
    // All rows use the label "##scheme", so the scheme's number is what gives each its own
    // identity.
    ImGui::PushID(static_cast<int>(row.scheme));
    const bool chosen = ImGui::Selectable("##scheme", app.settings.color_scheme == row.scheme);
    // The row's text: a swatch in the scheme's colour, then the scheme's name.
    ImGui::SameLine(0.0f, 0.0f);
    // SameLine puts the cursor after the selectable, so it is moved back to the left padding and
    // the swatch and name are drawn over the row.
    ImGui::SetCursorPosX(ImGui::GetStyle().WindowPadding.x);
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(rgb(row.swatch)), "\u25A0 ");
    ImGui::SameLine(0.0f, 0.0f);
    // The name depends on the dark style as well as the scheme.
    const std::string_view name = app.text(scheme_name_text(row.scheme, app.ui->dark_style()));
    ImGui::TextUnformatted(name.data(), name.data() + name.size());
    g_scheme_names.emplace_back(name);
    ImGui::PopID();
    // Handled after PopID so the identity stack is balanced before the choice takes effect. The
    // loop goes on, so the remaining rows are still drawn in this frame.
    if (chosen) {
      ImGui::CloseCurrentPopup();
      choose_color_scheme(app, row.scheme);
    }
  }

  ImGui::Separator();
  for (const ThemeRow& row : kThemeRows) {
    if (menu_item(app.text(row.text), app.settings.theme == row.theme)) {
      ImGui::CloseCurrentPopup();
      choose_theme(app, row.theme);
    }
  }
}

// A reference to the live list: the next show_theme_menu call changes its contents.
const std::vector<std::string>& theme_menu_scheme_names() { return g_scheme_names; }

}  // namespace qmrx::ui
