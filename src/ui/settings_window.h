#pragma once
// The settings window: five pages of controls on a pending copy of the settings, taken over
// only by OK. Its Cloud Sync page also holds the account buttons, which act at once.

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/settings.h"

namespace qmrx::app {
class App;
struct SettingsEdit;
}  // namespace qmrx::app

namespace qmrx::ui {

enum class SettingsPage : std::uint8_t { Appearance, Editor, Files, CloudSync, Advanced };

// A stored page byte outside 1..4 shows Appearance.
SettingsPage settings_page(std::size_t stored);

// The height of the page list and page column: the window's content height − 170, kept
// within 160 and 340.
float settings_column_height(float content_height);

// The eight values "Reset to defaults" puts back; nothing else changes.
void reset_to_defaults(config::Settings& pending);

// The scope choice of the Advanced page: full Drive access when the trimmed text is "drive".
bool full_drive_scope(const std::string& scope);

// OK: applies a copy of the pending settings. When that would change the notes folder while
// the open note has unsaved edits, the unsaved-changes question comes first and false is
// returned (the window stays open; the question's answer applies and closes it).
bool confirm_settings(app::App& app, const config::Settings& pending);

// The frame's settings-window step: draws the window while the App holds one, then applies
// and closes as its buttons asked.
void settings_window_step(app::App& app);

// The pages' bodies (settings_window_pages.cpp, settings_window_cloud.cpp).
void show_settings_page(app::App& app, app::SettingsEdit& edit);
void show_cloud_sync_page(app::App& app, config::Settings& pending);

// Starts a settings card: a frame with the heading in the accent colour; end it with
// end_settings_card.
void begin_settings_card(const char* id, std::string_view title);
void end_settings_card();

}  // namespace qmrx::ui
