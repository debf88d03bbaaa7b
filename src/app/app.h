#pragma once
// The application object of the single window: it owns the applied settings, the data
// folders, the open note, the one modal dialog and the state of the window's panels, and
// the runner calls its hooks on the UI thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "app/background.h"
#include "app/dialog.h"
#include "app/search_state.h"
#include "config/data_paths.h"
#include "config/settings.h"
#include "notes/manager.h"
#include "notes/manager_build.h"
#include "notes/tree.h"
#include "notes/watcher.h"
#include "sync/engine/status.h"
#include "sync/worker/worker_handle.h"
#include "sync/worker/worker_settings.h"
#include "ui/conflicts_window_state.h"
#include "ui/panel_fit.h"
#include "ui/runner.h"
#include "ui/text.h"
#include "update/update_check.h"
#include "util/gap_text.h"

namespace qmrx::ui {
struct EditorPanelState;
}

namespace qmrx::app {

enum class ExternalState : std::uint8_t { Unchanged, Changed, Deleted };

inline constexpr std::size_t kLargeNoteBytes = 2'097'152;

struct LoadedNote {
  std::string path;
  // A gap buffer: the editor repeats each keystroke here without moving the whole note.
  GapText text;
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
  // `settings_file_kept`: why the settings file is never saved over in this run (see
  // config::LoadedSettings).
  App(ui::CreationContext& creation, config::Paths paths, config::Settings settings,
      std::optional<Error> settings_file_kept = std::nullopt);
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runner hooks.
  void update(ui::Frame& frame) override;
  void save() override;
  void on_exit() override;
  // Starts what the first frame does not need: the file watcher (reporting what changed
  // since the tree and the note were first read), the sweep of temporary files and the sync
  // worker (the credential store over D-Bus, the network library). Before the first frame
  // they would compete with the window's own start.
  void window_shown() override;
  bool threads_ended() const override { return worker_ended; }
  // Writes unsaved edits to a copy beside the note (the save-as-copy name) without asking.
  void keep_edits_on_signal() override;

  // Shared services.
  void show_notice(std::string text);
  void show_error_dialog(std::string message);
  // Writes the settings file; a failure is logged (a kept file was, at start) and returned
  // for the callers that report it.
  Result<void> save_settings();
  ui::UiTexts texts() const { return ui::UiTexts(settings.language); }
  std::string_view text(std::size_t index) const { return ui::ui_text(settings.language, index); }
  // The line that says how the last search ended, in the current language; empty when none.
  std::string search_status_line() const;

  sync::WorkerSettings worker_settings() const;
  // Keeps the started worker, or logs and shows why it could not start.
  void take_spawned_worker(Result<sync::SyncWorkerHandle> spawned);
  // Sends the command when a sync worker runs; nothing otherwise.
  void send_to_worker(sync::WorkerCommand command);
  // Starts a scan of the notes folder; its listing replaces the tree when it arrives.
  void refresh_tree();
  // With `changed_since`, what changed from then on is reported too.
  void start_watcher(std::optional<platform::WatchTime> changed_since = std::nullopt);

  // Operations the toolbar and the shortcuts share.
  void zoom_by(float delta);
  void toggle_language();
  void request_new_note();
  void focus_search();

  // Note commands
  // Reads the note from disk and makes it the open note; a failure leaves the open note as
  // it was and shows a notice. (`open_note` itself is the open note.)
  void load_note(std::string_view path);
  void request_open_note(std::string path, std::optional<std::pair<std::size_t, std::size_t>> selection = {});
  void open_startup_note();
  void open_todo();
  void begin_editing();
  // Edit anyway, from the invalid-UTF-8 question.
  void confirm_lossy_editing();
  // True when nothing needed saving or the note was written.
  bool save_note(bool force);
  void save_as_copy();
  // Creates the first free "stem (copy N).ext" beside the open note with its text.
  Result<std::string> write_copy_of_note();
  void reload_note();
  void check_external_change();
  void delete_item(std::string_view path);
  void follow_move(std::string_view old_path, std::string_view new_path);
  void show_new_note_dialog(std::optional<std::string> folder);
  void show_new_folder_dialog(std::optional<std::string> folder);
  // New note in a folder: asks about unsaved changes first.
  void request_new_note_in(std::optional<std::string> folder);
  void show_rename_dialog(std::string path);
  void show_move_dialog(std::string path);
  // Deletes at once without delete protection, else asks.
  void request_delete(std::string path, bool is_folder);
  void run_pending_action(const PendingAction& action);
  // The unsaved-changes question's two ways on.
  void save_then_run(const PendingAction& action);
  void discard_then_run(const PendingAction& action);
  // A name dialog's OK: false (and nothing done) when the trimmed name is empty.
  bool submit_name(const NameInputKind& kind, std::string_view name);
  void move_item_to(std::string_view path, std::optional<std::string> target_folder);
  void notify_local_change();

  // Conflicts window
  // Opens the window afresh and starts listing the conflict copies; `select_copy` is
  // selected once the listing holds it.
  void refresh_conflict_copies(std::optional<std::string> select_copy = std::nullopt);
  // A listing from the background: fills the open window when it is the one it waits for.
  void take_conflict_listing(BackgroundEvent::ConflictCopiesListed listing);
  // A choice from the window on the pair as it was read (`seen`): asks about unsaved edits
  // of the pair's open note first.
  void request_conflict_choice(const sync::ConflictCopyEntry& entry, const ui::ConflictChoice& choice,
                               const ui::ConflictPairDigests& seen);
  // Settles the pair on disk, resolves its records at the worker and updates the window,
  // the tree and the open note; a failure changes nothing and shows the error dialog.
  // When either file no longer holds what was `seen`, nothing is carried out: the user is
  // told and the window shows the pair again as it is now.
  void carry_out_conflict_choice(const sync::ConflictCopyEntry& entry, const ui::ConflictChoice& choice,
                                 const ui::ConflictPairDigests& seen);
  void draw_conflicts_window();

  // Predecessor import
  // Asks for the predecessor's folder; the answer arrives as a background event.
  void pick_legacy_folder();
  // Scans the folder on its own thread; the plan opens the import dialog.
  void start_legacy_scan(const std::filesystem::path& folder);
  // The import dialog's Import: the old settings now, the files on a thread of their own.
  void start_legacy_import(const dialog::ImportLegacy& d, bool upload_offered);
  void on_legacy_folder_picked(BackgroundEvent::LegacyFolderPicked& event);
  void on_legacy_scan_finished(BackgroundEvent::LegacyScanFinished& event);
  void on_import_finished(const BackgroundEvent::ImportFinished& event);

  // Update check: `update_check` becomes Checking until the thread's result arrives.
  void start_update_check();

  // Lower-cased relative folder paths open in the tree.
  std::set<std::string> expanded_folders;
  // Set by the quit action; the frame then asks the window to close.
  bool close_window = false;

  // Steps of the frame, public so the harness can check them one by one.
  void handle_close_request(ui::Frame& frame);
  void handle_shortcuts();
  void update_window_title(ui::Frame& frame);
  void drain_background_events();
  void drain_search_messages();
  void follow_worker_changes();
  void check_large_deletion();
  void request_repaint_when_busy();

  // Settings application
  // Takes the settings window's working copy over as the live settings: theme, colour
  // scheme, the settings file, the worker's snapshot and, for a new notes folder, the
  // notes manager, the watcher, the tree and the open note.
  void apply_settings(const config::Settings& edited);
  // Moves everything that works on the notes folder over to `paths.notes_dir`.
  void switch_notes_folder();

  // Configuration
  config::Paths paths;
  config::Settings settings;
  bool settings_dirty = false;
  std::optional<Error> settings_file_kept;
  std::optional<SettingsEdit> settings_edit;

  // Files and tree
  std::shared_ptr<std::mutex> file_lock;
  std::unique_ptr<notes::NotesManager> notes;
  std::optional<notes::WatcherHandle> watcher;
  std::vector<notes::TreeNode> tree;

  // Open note and editor
  std::optional<LoadedNote> open_note;
  std::optional<std::pair<std::size_t, std::size_t>> pending_jump;
  std::optional<std::pair<std::size_t, std::size_t>> pending_selection;
  std::optional<std::string> pending_insert;
  EditorView editor_view;
  bool focus_editor = false;
  // The tree scrolls the open note's row into view when it next draws it.
  bool reveal_in_tree = false;

  // Editor
  // The editor panel's text field (selection, undo history, layout) and highlight cache.
  std::shared_ptr<ui::EditorPanelState> editor_state;

  // Channels
  EventChannel events;
  notes::SearchChannel search_messages;

  // Sync
  sync::SyncStatusPtr sync_status;
  std::optional<sync::SyncWorkerHandle> worker;
  // False once the exit hook has given up waiting for the worker.
  bool worker_ended = true;
  std::uint64_t seen_local_change_count = 0;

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
  update::UpdateCheckState update_check;
  bool sync_window_open = false;
  // The worker's stop (its `confirmation_requests`) last asked about; each new stop is asked.
  std::uint64_t mass_delete_asked = 0;
  SearchState search;
  std::optional<ui::ConflictsWindowState> conflicts_window;
  // The generation of the last conflict-copy listing requested.
  std::uint64_t conflict_listing_generation = 0;
  // The side panels' widths as the user set them, kept while a narrow window shrinks them.
  ui::SidePanelWidths panel_widths;

 private:
  std::optional<TreeRefresher> tree_refresher_;
  // Until the first frame is shown: when the notes folder was first read.
  std::optional<platform::WatchTime> first_read_;

  void draw_panels();
  void draw_windows();
  void draw_modal();
};

// Builds the notes manager of the current notes folder with its move journal (a connection
// of its own to the sync database); failures are logged and the manager works without them.
std::unique_ptr<notes::NotesManager> build_notes_manager(const config::Paths& paths,
                                                         std::shared_ptr<std::mutex> file_lock,
                                                         notes::TempSweep sweep = notes::TempSweep::InBackground);

// Whether a watcher batch asks for the open note to be compared with its file: an empty
// batch, the note's own path, or a folder that holds it (letter case ignored).
bool batch_touches_note(const std::vector<std::string>& batch, std::string_view note_path);

// The window title: the open note's path (marked when unsaved) or the product and version.
std::string window_title_for(const std::optional<LoadedNote>& note);

// `font_size` ± delta within 8 … 72.
float bounded_font_size(float size);

}  // namespace qmrx::app
