#include "app/settings_apply.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "app/notes_folder_check.h"
#include "app/search_start.h"
#include "ui/style.h"
#include "ui/toolbar.h"
#include "util/error.h"
#include "util/unicode.h"

namespace qmrx::app {

bool same_notes_folder(std::string_view a, std::string_view b) { return unicode::trim(a) == unicode::trim(b); }

void keep_live_only_fields(config::Settings& applied, const config::Settings& live) {
  applied.last_opened = live.last_opened;
  applied.search_history = live.search_history;
  applied.sync.paused = live.sync.paused;
}

void App::apply_settings(const config::Settings& edited) {
  config::Settings next = edited.clone();
  next.apply_limits();

  std::vector<std::string> problems;
  const std::string_view wanted = unicode::trim(next.notes_dir);
  if (!wanted.empty() && !same_notes_folder(wanted, settings.notes_dir)) {
    if (auto problem = prepare_notes_folder(std::filesystem::path(std::string(wanted)), paths)) {
      problems.push_back(fmt::format("{} {}: {}", text(213), wanted, *problem));
      next.notes_dir = settings.notes_dir;
    }
  }

  config::Settings old = std::exchange(settings, std::move(next));
  keep_live_only_fields(settings, old);

  if (settings.theme != old.theme) ui->set_theme_preference(ui::theme_preference_for(settings.theme));
  if (settings.color_scheme != old.color_scheme) ui::apply_color_scheme(settings.color_scheme);

  // The window closes as after any OK; it must not look as if the settings were kept.
  if (auto saved = save_settings(); !saved) {
    problems.push_back(fmt::format("{}{}", text(ui::kTextSettingsNotSaved), saved.error().to_string()));
  }
  if (!problems.empty()) show_error_dialog(fmt::format("{}", fmt::join(problems, "\n")));

  if (!same_notes_folder(settings.notes_dir, old.notes_dir)) {
    switch_notes_folder();
  } else {
    send_to_worker(sync::WorkerCommand::UpdateSettings{worker_settings()});
  }
}

void App::switch_notes_folder() {
  paths.apply_notes_dir(settings.notes_dir);
  // Unsaved edits of a note in the old folder are dropped without a question.
  open_note.reset();
  drop_search(*this);
  notes = build_notes_manager(paths, file_lock);
  watcher.reset();
  start_watcher();
  // A listing of the old folder still on its way must not replace the new one.
  if (tree_refresher_) tree_refresher_->notes_folder_changed();
  tree.clear();
  refresh_tree();
  // The conflict pairs listed were files of the old folder.
  if (conflicts_window) refresh_conflict_copies();
  send_to_worker(sync::WorkerCommand::UpdateSettings{worker_settings()});
  open_startup_note();
  show_notice(std::string(text(191)));
}

}  // namespace qmrx::app
