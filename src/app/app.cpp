#include "app/app.h"
#include <fmt/format.h>

#include <algorithm>

#include "platform/portal.h"
#include "ui/fonts.h"
#include "ui/style.h"
#include "util/log.h"

namespace qmrx::app {

namespace {

ui::ThemePreference preference_for(config::ThemeChoice theme) {
  switch (theme) {
    case config::ThemeChoice::light: return ui::ThemePreference::Light;
    case config::ThemeChoice::dark: return ui::ThemePreference::Dark;
    case config::ThemeChoice::system: return ui::ThemePreference::System;
  }
  return ui::ThemePreference::System;
}

// The desktop's light or dark choice, asked once at start; without an answer the style is light.
std::optional<bool> system_prefers_dark() {
  auto scheme = platform::portal_color_scheme();
  if (!scheme) {
    log::get(log::target::app)->info("desktop colour scheme unavailable, using light: {}", scheme.error().to_string());
    return std::nullopt;
  }
  if (*scheme == platform::ColorSchemePreference::NoPreference) return std::nullopt;
  return *scheme == platform::ColorSchemePreference::PreferDark;
}

}  // namespace

App::App(ui::CreationContext& creation, config::Paths paths_in, config::Settings settings_in)
    : paths(std::move(paths_in)), settings(std::move(settings_in)), ui(creation.ui) {
  cjk_font_label = ui::load_cjk_fonts();
  ui::apply_color_scheme(settings.color_scheme);
  ui->set_theme_preference(preference_for(settings.theme));
  ui->set_system_prefers_dark(system_prefers_dark());
  file_lock = std::make_shared<std::mutex>();
}

App::~App() = default;

void App::save() { save_settings(); }

void App::on_exit() { save_settings(); }

void App::show_notice(std::string text) {
  notice = Notice{std::move(text), ui->time()};
  ui->request_repaint_after(std::chrono::duration<double>(kNoticeSeconds));
}

void App::show_error_dialog(std::string message) {
  dialog = Dialog{dialog::Error{std::string(text(59)), std::move(message)}};
}

void App::save_settings() {
  if (auto saved = config::save_settings(settings, paths.config_file); !saved) {
    log::get(log::target::app)->error("saving settings: {}", saved.error().to_string());
  }
  settings_dirty = false;
}

float bounded_font_size(float size) { return std::clamp(size, config::kMinFontSize, config::kMaxFontSize); }

void App::zoom_by(float delta) {
  settings.font_size = bounded_font_size(settings.font_size + delta);
  settings_dirty = true;
}

void App::toggle_language() {
  settings.language = settings.language == config::Language::zh ? config::Language::en : config::Language::zh;
  settings_dirty = true;
}

void App::request_new_note() {
  if (open_note && open_note->dirty) {
    dialog = Dialog{dialog::UnsavedChanges{pending::NewNote{}}};
    return;
  }
  // The new-note name dialog arrives with the note commands.
}

std::string window_title_for(const std::optional<LoadedNote>& note) {
  if (note) return fmt::format("{} - {}{}", kProductName, note->path, note->dirty ? " \u2022" : "");
  return fmt::format("{} v{}", kProductName, kVersion);
}

}  // namespace qmrx::app
