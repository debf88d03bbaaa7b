/*
 * Runs backup, restore preview and restore off the UI thread and turns their outcomes into
 * dialogs. The start functions copy what a task needs out of `App` and hand a closure to
 * `spawn_task`, so the thread bodies work without touching `App`. Their events come back through
 * `handle_backup_event`, which has to run where `App` may be changed. Restoring is a chain through
 * that handler: a picked archive starts the preview, the preview's event opens the restore dialog,
 * and `start_restore` takes such a preview to do the work.
 */
#include "app/backup_tasks.h"

#include <fmt/format.h>

#include <chrono>

#include "app/app.h"
#include "backup/create_backup.h"
#include "backup/restore.h"
#include "platform/file_chooser.h"
#include "ui/file_manager.h"
#include "ui/text.h"

namespace qmrx::app {
namespace {

constexpr std::size_t kBackupText = 12;
constexpr std::size_t kErrorTitle = 59;
constexpr std::size_t kBackupFailed = 91;
constexpr std::size_t kRestoreTitle = 92;

EventSink task_sink(const App& app) { return EventSink{app.events, app.ui->repaint_notifier()}; }

void on_backup(App& app, BackgroundEvent::BackupFinished& done) {
  if (done.result) {
    (void)ui::reveal_in_file_manager(done.result->path);  // a failure is ignored
    // Moves the whole result into the dialog, so the path had to be read before this line.
    app.dialog = Dialog{dialog::BackupCreated{std::move(*done.result)}};
  } else {
    // The two parts are joined with nothing between them, so text 91 has to bring its own
    // separator.
    app.dialog = Dialog{dialog::Error{std::string(app.text(kErrorTitle)),
                                      fmt::format("{}{}", app.text(kBackupFailed), done.result.error())}};
  }
}

void on_preview(App& app, BackgroundEvent::BackupPreviewed& done) {
  if (done.result) {
    app.dialog = Dialog{dialog::RestoreBackup{std::move(*done.result), false}};
  } else {
    app.show_error_dialog(std::move(done.result.error()));
  }
}

void on_restore(App& app, BackgroundEvent::RestoreFinished& done) {
  if (!done.result) {
    app.show_error_dialog(std::move(done.result.error()));
    return;
  }
  app.dialog = Dialog{dialog::RestoreFinished{std::move(*done.result)}};
  // The restore may have changed files under the notes folder, so the tree, the open note and the
  // sync worker each have to catch up.
  app.refresh_tree();
  app.check_external_change();
  app.send_to_worker(sync::WorkerCommand::LocalChanged{});
}

}  // namespace

BackgroundEvent backup_thread(const std::filesystem::path& notes_dir, const std::filesystem::path& backups_dir) {
  return BackgroundEvent{
      BackgroundEvent::BackupFinished{with_error_text(backup::create_backup(notes_dir, backups_dir))}};
}

// Only builds the preview, despite the name; `safe_restore_thread` does the restoring.
BackgroundEvent restore_thread(const std::filesystem::path& zip_path, const std::filesystem::path& notes_dir) {
  return BackgroundEvent{
      BackgroundEvent::BackupPreviewed{with_error_text(backup::preview_backup(zip_path, notes_dir))}};
}

BackgroundEvent safe_restore_thread(const backup::RestorePreview& preview, const std::filesystem::path& notes_dir,
                                    const std::filesystem::path& backups_dir, bool overwrite) {
  return BackgroundEvent{BackgroundEvent::RestoreFinished{
      with_error_text(backup::restore_with_safety_backup(preview, notes_dir, backups_dir, overwrite))}};
}

void start_backup(App& app) {
  app.busy_text = fmt::format("{}…", app.text(kBackupText));
  // The paths are captured by value because the detached thread can outlive this call.
  spawn_task(task_sink(app), [notes = app.paths.notes_dir, backups = app.paths.backups_dir] {
    return backup_thread(notes, backups);
  });
}

void choose_backup_to_restore(App& app) {
  // No busy text is set here, and the handler's branch for the picked file clears none.
  platform::OpenFileRequest request{std::string(app.text(kRestoreTitle)), "ZIP", "zip", app.paths.backups_dir};
  spawn_task(task_sink(app), [request = std::move(request)] {
    return BackgroundEvent{BackgroundEvent::BackupFilePicked{with_error_text(platform::choose_open_file(request))}};
  });
}

void start_restore_preview(App& app, const std::filesystem::path& zip_path) {
  app.busy_text = fmt::format("{}…", app.text(kRestoreTitle));
  spawn_task(task_sink(app), [zip_path, notes = app.paths.notes_dir] { return restore_thread(zip_path, notes); });
}

void start_restore(App& app, backup::RestorePreview preview, bool overwrite) {
  app.busy_text = fmt::format("{}…", app.text(kRestoreTitle));
  spawn_task(task_sink(app), [preview = std::move(preview), notes = app.paths.notes_dir,
                              backups = app.paths.backups_dir, overwrite] {
    return safe_restore_thread(preview, notes, backups, overwrite);
  });
}

// Results are moved out of `event`, so after true its contents are used up; after false it is
// untouched and can go to another handler.
bool handle_backup_event(App& app, BackgroundEvent& event) {
  if (auto* backup = std::get_if<BackgroundEvent::BackupFinished>(&event.value)) {
    app.busy_text.reset();
    on_backup(app, *backup);
  } else if (auto* picked = std::get_if<BackgroundEvent::BackupFilePicked>(&event.value)) {
    // A cancelled chooser changes nothing.
    if (!picked->result) {
      app.show_error_dialog(std::move(picked->result.error()));
    } else if (*picked->result) {
      start_restore_preview(app, **picked->result);
    }
    // Returns before the shared ending: clearing the busy text here would wipe the one
    // `start_restore_preview` has just set.
    return true;
  } else if (auto* preview = std::get_if<BackgroundEvent::BackupPreviewed>(&event.value)) {
    app.busy_text.reset();
    on_preview(app, *preview);
  } else if (auto* restore = std::get_if<BackgroundEvent::RestoreFinished>(&event.value)) {
    app.busy_text.reset();
    on_restore(app, *restore);
  } else {
    return false;
  }
  // The dialog just opened sizes itself to its text over its first frames; a second wake
  // lets it settle without waiting for input.
  app.ui->request_repaint_after(std::chrono::milliseconds(100));
  return true;
}

}  // namespace qmrx::app
