// The predecessor import as the window runs it: the folder chooser, the scan and the copy
// each on a thread of their own, the old settings applied on the UI thread at Import.

#include <fmt/format.h>

#include "app/app.h"
#include "legacy/import_settings.h"
#include "platform/folder_chooser.h"
#include "ui/legacy_refusal_text.h"
#include "util/fs.h"

namespace qmrx::app {

namespace {

std::string task_text(std::string_view title) { return fmt::format("{}…", title); }

}  // namespace

// The chooser runs on a task so that the window keeps drawing. The task owns a copy of the title
// and captures nothing of the application object; its answer comes back as an event.
void App::pick_legacy_folder() {
  const std::string title(text(102));
  spawn_task(EventSink{events, ui->repaint_notifier()}, [title] {
    return BackgroundEvent{
        BackgroundEvent::LegacyFolderPicked{with_error_text(platform::choose_folder(title, std::nullopt))}};
  });
}

// Three outcomes: if the chooser failed, a dialog asks for the path instead; an empty choice does
// nothing; a folder starts the scan.
void App::on_legacy_folder_picked(BackgroundEvent::LegacyFolderPicked& event) {
  if (!event.result) {
    dialog = Dialog{dialog::LegacyFolderPath{}};
  } else if (*event.result) {
    start_legacy_scan(**event.result);
  }
}

void App::start_legacy_scan(const std::filesystem::path& folder) {
  busy_text = task_text(text(101));
  // Both paths are captured by value, because the task can outlive this call and its reference
  // parameter.
  spawn_task(EventSink{events, ui->repaint_notifier()}, [folder, notes_dir = paths.notes_dir] {
    return BackgroundEvent{
        BackgroundEvent::LegacyScanFinished{with_error_text(legacy::plan_legacy_import(folder, notes_dir))}};
  });
}

void App::on_legacy_scan_finished(BackgroundEvent::LegacyScanFinished& event) {
  // Cleared before the result is looked at, so a failed scan does not leave the busy text
  // standing, which would also keep the repaints going.
  busy_text.reset();
  if (event.result) {
    dialog = Dialog{dialog::ImportLegacy{std::move(*event.result)}};
  } else {
    show_error_dialog(std::move(event.result.error()));
  }
}

void App::start_legacy_import(const dialog::ImportLegacy& d, bool upload_offered) {
  // The old settings take effect here, before the copy starts and whatever its outcome; the save
  // follows at the end of a frame.
  if (d.import_settings && d.plan.config) {
    legacy::apply_legacy_config(settings, *d.plan.config);
    settings_dirty = true;
  }
  // The tick counts only if the upload was offered. The answer travels with the task and returns
  // in the event, so the sync starts after the files are in place.
  const bool upload = upload_offered && d.upload_after_import;
  busy_text = task_text(text(101));
  spawn_task(EventSink{events, ui->repaint_notifier()}, [plan = d.plan, notes_dir = paths.notes_dir, upload] {
    return BackgroundEvent{BackgroundEvent::ImportFinished{legacy::run_legacy_import(plan, notes_dir), upload}};
  });
}

// Gathers counts, errors and refusals into a single message, one bullet per error and then one per
// refused item. It uses the error dialog even when everything went well.
void App::on_import_finished(const BackgroundEvent::ImportFinished& event) {
  busy_text.reset();
  const legacy::LegacyImportReport& report = event.report;
  const std::string created = std::to_string(report.created);
  const std::string renamed = std::to_string(report.renamed);
  const std::string skipped = std::to_string(report.skipped);
  std::string message = ui::fill_template(text(110), {{"c", created}, {"r", renamed}, {"i", skipped}});
  if (!report.not_imported.empty()) {
    message += ' ';
    message += ui::fill_template(text(248), {{"n", std::to_string(report.not_imported.size())}});
  }
  for (const std::string& line : report.errors) {
    message += "\n\u2022 ";
    message += line;
  }
  for (const legacy::LegacyRefusal& refusal : report.not_imported) {
    message += "\n\u2022 ";
    message += ui::refusal_line(refusal, settings.language);
  }
  dialog = Dialog{dialog::Error{std::string(text(101)), std::move(message)}};
  // The import may have added files to the notes folder, so the tree is read again and the open
  // note compared with its file.
  refresh_tree();
  check_external_change();
  if (event.upload) send_to_worker(sync::WorkerCommand::SyncNow{});
}

}  // namespace qmrx::app
