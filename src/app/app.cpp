/*
 * Brings the application up in two stages and carries the small operations its panels and hooks
 * share. The constructor applies the look, then creates the lock, channels and status that later
 * steps are handed, spawns a worker held at a gate and reads the tree and the first note.
 * window_shown then starts the watcher, the sweep of temporary files and the worker. A journal,
 * worker or watcher that cannot start is logged and the application goes on without it. Language
 * changes and the exit reach the worker as commands through send_to_worker, which drops them when
 * there is no worker.
 */
#include "app/app.h"
#include <fmt/format.h>

#include <algorithm>

#include "notes/files.h"
#include "notes/manager_build.h"
#include "notes/paths.h"
#include "platform/portal.h"
#include "sync/db/database_move_journal.h"
#include "ui/fonts.h"
#include "ui/style.h"
#include "ui/toolbar.h"
#include "util/log.h"

namespace qmrx::app {

namespace {

// The desktop's light or dark choice, asked once at start; without an answer the style is light.
std::optional<bool> system_prefers_dark() {
  // Both a failed query and an answer of no preference give nullopt; only the failure is logged.
  auto scheme = platform::portal_color_scheme();
  if (!scheme) {
    log::get(log::target::app)->info("desktop colour scheme unavailable, using light: {}", scheme.error().to_string());
    return std::nullopt;
  }
  if (*scheme == platform::ColorSchemePreference::NoPreference) return std::nullopt;
  return *scheme == platform::ColorSchemePreference::PreferDark;
}

}  // namespace

App::App(ui::CreationContext& creation, config::Paths paths_in, config::Settings settings_in,
         std::optional<Error> settings_file_kept_in)
    : paths(std::move(paths_in)),
      settings(std::move(settings_in)),
      settings_file_kept(std::move(settings_file_kept_in)),
      ui(creation.ui) {
  cjk_font_label = ui::load_cjk_fonts();
  ui::apply_color_scheme(settings.color_scheme);
  ui->set_theme_preference(ui::theme_preference_for(settings.theme));
  ui->set_system_prefers_dark(system_prefers_dark());
  file_lock = std::make_shared<std::mutex>();
  // Taken before anything reads the notes folder. The watcher starts much later, in window_shown,
  // and reports changes from this moment on, so an edit made between the first listing and the
  // watcher's start is not lost.
  first_read_ = platform::watch_clock_now();
  notes = build_notes_manager(paths, file_lock, notes::TempSweep::Later);
  events = make_channel<BackgroundEvent>();
  search_messages = make_channel<notes::SearchMsg>();
  // The sink takes the channel as it is at this point, so `events` has to be made first.
  tree_refresher_.emplace(EventSink{events, ui->repaint_notifier()});
  // Needed before the spawn below: the worker is given it, and take_spawned_worker writes the
  // reason here when the spawn fails.
  sync_status = std::make_shared<sync::SharedSyncStatus>();

  sync::WorkerEnvironment environment;
  environment.start_gate = std::make_shared<Gate>();  // opened by window_shown
  take_spawned_worker(sync::spawn_sync_worker(paths.sync_db_file(), worker_settings(), file_lock, sync_status,
                                              ui->repaint_notifier(), std::move(environment)));

  // The first listing is read on this thread, which builds the application while the window
  // is made: a thread of its own would take memory of its own before the first frame.
  tree = tree_refresher_->list_here(paths.notes_dir);
  open_startup_note();
}

void App::window_shown() {
  // `first_read_` also serves as the once-only mark: the exchange below empties it, so a second
  // call returns here and starts nothing twice.
  if (!first_read_) return;
  start_watcher(std::exchange(first_read_, std::nullopt));
  notes::remove_temp_files_in_background(paths.notes_dir, file_lock);
  if (worker) worker->let_start();
}

std::unique_ptr<notes::NotesManager> build_notes_manager(const config::Paths& paths,
                                                         std::shared_ptr<std::mutex> file_lock,
                                                         notes::TempSweep sweep) {
  const auto logger = log::get(log::target::app);
  std::shared_ptr<notes::MoveJournal> journal;
  if (auto opened = sync::DatabaseMoveJournal::open(paths.sync_db_file(), paths.notes_dir)) {
    // When opening fails the journal stays null, and the manager is built with that null pointer.
    journal = std::move(*opened);
  } else {
    logger->error("move journal unavailable: {}", opened.error().to_string());
  }
  // The lock and the journal are passed as copies because the fallback below still needs both;
  // only there are they moved.
  auto built = notes::build_notes_manager(paths, file_lock, journal, sweep);
  if (built) return std::move(*built);
  // Without its folder the manager still exists; its operations report their own errors.
  logger->error("{}", built.error().to_string());
  return std::make_unique<notes::NotesManager>(paths.notes_dir, paths.trash_dir(), std::move(file_lock),
                                               std::move(journal));
}

void App::take_spawned_worker(Result<sync::SyncWorkerHandle> spawned) {
  if (spawned) {
    worker.emplace(std::move(*spawned));
    return;
  }
  // The window stays useful without synchronisation, and says why there is none.
  std::string why = spawned.error().to_string();
  // Logged before the next line moves the text away into the status.
  log::get(log::target::app)->error("{}", why);
  sync::status_start_failed({sync_status, ui->repaint_notifier()}, std::move(why));
}

sync::WorkerSettings App::worker_settings() const { return sync::make_worker_settings(settings, paths); }

void App::send_to_worker(sync::WorkerCommand command) {
  if (worker) sync::send_worker_command(*worker, std::move(command));
}

void App::refresh_tree() {
  if (tree_refresher_) tree_refresher_->refresh(paths.notes_dir);
}

void App::start_watcher(std::optional<platform::WatchTime> changed_since) {
  // The old watcher goes before the new one is started, so after a failure there is none at all,
  // rather than one still reporting on a former folder.
  watcher.reset();
  auto started = notes::start_watcher(paths.notes_dir, files_changed_handler(EventSink{events, ui->repaint_notifier()}),
                                      notes::kWatcherQuiet, changed_since);
  if (!started) {
    log::get(log::target::app)->warn("file watcher unavailable: {}", started.error().to_string());
    return;
  }
  watcher.emplace(std::move(*started));
}

bool batch_touches_note(const std::vector<std::string>& batch, std::string_view note_path) {
  if (batch.empty()) return true;
  return std::any_of(batch.begin(), batch.end(), [&](const std::string& changed) {
    // The note is tested against the changed path, not the other way round: a change to "work"
    // touches the open note "work/plan.md", while a change to "work/other.md" does not.
    return changed == note_path || notes::path_within(note_path, changed);
  });
}

App::~App() = default;

void App::save() { save_settings(); }

void App::on_exit() {
  // The worker ends while the settings are written.
  if (worker) send_to_worker(sync::WorkerCommand::Shutdown{});
  save_settings();
  if (worker) worker_ended = worker->shutdown();
}

void App::show_notice(std::string text) {
  notice = Notice{std::move(text), ui->time()};
  // Asks for a frame once the notice's 3 seconds are over, since without input there might be
  // none.
  ui->request_repaint_after(std::chrono::duration<double>(kNoticeSeconds));
}

void App::show_error_dialog(std::string message) {
  dialog = Dialog{dialog::Error{std::string(text(59)), std::move(message)}};
}

Result<void> App::save_settings() {
  // Lowered before the outcome is known: after a kept file or a failed write the flag is down as
  // well, and the caller learns of it from the result alone.
  settings_dirty = false;
  if (settings_file_kept) return fail(*settings_file_kept);
  auto saved = config::save_settings(settings, paths.config_file);
  if (!saved) log::get(log::target::app)->error("saving settings: {}", saved.error().to_string());
  return saved;
}

float bounded_font_size(float size) { return std::clamp(size, config::kMinFontSize, config::kMaxFontSize); }

void App::zoom_by(float delta) {
  // The sum is clamped, not the step: at 71 a delta of 4 gives 72. The settings are marked as
  // changed even when the size was already at its limit.
  settings.font_size = bounded_font_size(settings.font_size + delta);
  settings_dirty = true;
}

void App::toggle_language() {
  settings.language = settings.language == config::Language::zh ? config::Language::en : config::Language::zh;
  settings_dirty = true;
  // The worker runs on settings it was handed earlier, so it has to be sent the new ones.
  send_to_worker(sync::WorkerCommand::UpdateSettings{worker_settings()});
}

void App::request_new_note() { request_new_note_in(std::nullopt); }

std::string window_title_for(const std::optional<LoadedNote>& note) {
  // An unsaved note "a/b.md" shows as the product name, " - a/b.md" and a bullet; after saving the
  // bullet is gone.
  if (note) return fmt::format("{} - {}{}", kProductName, note->path, note->dirty ? " \u2022" : "");
  return fmt::format("{} v{}", kProductName, kVersion);
}

}  // namespace qmrx::app
