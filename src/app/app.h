#pragma once
// The application object of the single window: it owns the applied settings, the data
// folders, the open note, the one modal dialog and the state of the window's panels, and
// the runner calls its hooks on the UI thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/dialog.h"
#include "config/data_paths.h"
#include "config/settings.h"
#include "ui/runner.h"
#include "ui/text.h"

namespace qmrx::app {

enum class ExternalState : std::uint8_t { Unchanged, Changed, Deleted };

inline constexpr std::size_t kLargeNoteBytes = 2'097'152;

struct LoadedNote {
  std::string path;
  std::string text;
  std::optional<std::string> disk_sha256;
  bool editing = false;
  bool dirty = false;
  bool had_bom = false;
  bool lossy = false;
  bool lossy_confirmed = false;
  bool large = false;
  ExternalState external = ExternalState::Unchanged;
};

// The editor's cursor record, in characters; zero means not yet computed.
struct EditorView {
  std::size_t cursor = 0;
  std::size_t line = 0;
  std::size_t column = 0;
  // The selection's two ends (anchor, cursor) when one exists, in characters.
  std::optional<std::pair<std::size_t, std::size_t>> selection;
};

struct Notice {
  std::string text;
  double time = 0.0;
};

struct SettingsEdit {
  config::Settings settings;
  std::size_t section = 0;
};

inline constexpr std::string_view kProductName = "Quillmarrowex";
inline constexpr std::string_view kVersion = "2.0.5";
inline constexpr double kNoticeSeconds = 3.0;

class App : public ui::RunnerApp {
 public:
  App(ui::CreationContext& creation, config::Paths paths, config::Settings settings);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runner hooks.
  void update(ui::Frame& frame) override;
  void save() override;
  void on_exit() override;

  // Shared services.
  void show_notice(std::string text);
  void show_error_dialog(std::string message);
  void save_settings();
  ui::UiTexts texts() const { return ui::UiTexts(settings.language); }
  std::string_view text(std::size_t index) const { return ui::ui_text(settings.language, index); }

  // Operations the toolbar and the shortcuts share.
  void zoom_by(float delta);
  void toggle_language();
  void request_new_note();
  void focus_search();

  // Steps of the frame, public so the harness can check them one by one.
  void handle_close_request(ui::Frame& frame);
  void handle_shortcuts();
  void update_window_title(ui::Frame& frame);
  void check_large_deletion();
  void request_repaint_when_busy();

  // Configuration
  config::Paths paths;
  config::Settings settings;
  bool settings_dirty = false;
  std::optional<SettingsEdit> settings_edit;

  // Files
  std::shared_ptr<std::mutex> file_lock;

  // Open note and editor
  std::optional<LoadedNote> open_note;
  std::optional<std::pair<std::size_t, std::size_t>> pending_jump;
  std::optional<std::pair<std::size_t, std::size_t>> pending_selection;
  std::optional<std::string> pending_insert;
  EditorView editor_view;
  bool focus_editor = false;

  // UI
  ui::UiHandle ui;
  std::optional<Dialog> dialog;
  std::optional<Notice> notice;
  std::optional<std::string> busy_text;
  std::string window_title;
  std::string cjk_font_label;
  float zoom_accumulator = 0.0f;
  bool quit_confirmed = false;
  bool about_open = false;
  bool sync_window_open = false;
  bool mass_delete_prompted = false;
  // The search panel asks for the keyword field's focus.
  bool search_focus_request = false;
  std::string search_query;

 private:
  void draw_panels();
  void draw_windows();
  void draw_modal();
};

// The window title: the open note's path (marked when unsaved) or the product and version.
std::string window_title_for(const std::optional<LoadedNote>& note);

// `font_size` ± delta within 8 … 72.
float bounded_font_size(float size);

}  // namespace qmrx::app
