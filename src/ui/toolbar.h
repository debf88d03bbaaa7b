#pragma once
// The strip of buttons at the top of the window, with the sync-state label at its right end.

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "ui/ui_context.h"

namespace qmrx::app {
class App;
}

namespace qmrx::ui {

// The content of the top panel "toolbar": the button rows and the sync label. The buttons
// wrap to another row rather than leave the window.
void show_toolbar_panel(app::App& app);
// The height of the button rows as last drawn.
float toolbar_rows_height();
// The buttons, in order; a clicked button acts at once.
void show_toolbar(app::App& app);

// The drop-down menus of the Restore and Theme buttons.
void show_restore_menu(app::App& app);
void show_theme_menu(app::App& app);

// What a row of the theme menu does: the choice is applied at once and saved at the end
// of the frame. Choosing the current value applies it again.
void choose_color_scheme(app::App& app, config::ColorScheme scheme);
void choose_theme(app::App& app, config::ThemeChoice theme);
ThemePreference theme_preference_for(config::ThemeChoice theme);
// The scheme names the theme menu drew when it was last open, in order.
const std::vector<std::string>& theme_menu_scheme_names();

// The buttons the toolbar drew in the last frame, in order, with where they stand.
struct ToolbarButtonInfo {
  std::string label;
  ImRect rect;
  bool enabled = false;
  bool selected = false;
};
const std::vector<ToolbarButtonInfo>& toolbar_layout();

}  // namespace qmrx::ui
