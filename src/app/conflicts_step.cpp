// The conflicts window in the application object: opening it with a fresh listing, taking
// the listing when it arrives, and drawing it once per frame (step 11 of the update).

#include <imgui.h>

#include <chrono>
#include <tuple>

#include "app/app.h"
#include "app/conflict_actions.h"
#include "ui/conflicts_window.h"

namespace qmrx::app {

namespace {

// How soon the spinner turns on while the listing runs.
constexpr double kSpinnerRepaintSeconds = 0.1;

}  // namespace

void App::refresh_conflict_copies(std::optional<std::string> select_copy) {
  ui::ConflictsWindowState state;
  state.generation = ++conflict_listing_generation;
  state.select_on_listing = std::move(select_copy);
  conflicts_window = std::move(state);
  spawn_task(EventSink{events, ui->repaint_notifier()},
             [notes_dir = paths.notes_dir, generation = conflict_listing_generation] {
               return conflict_copies_listing(notes_dir, generation);
             });
}

void App::take_conflict_listing(BackgroundEvent::ConflictCopiesListed listing) {
  // A closed window, or one opened again since, waits for no listing of this request.
  if (!conflicts_window) return;
  (void)ui::accept_conflict_listing(*conflicts_window, listing.generation, std::move(listing.copies),
                                    paths.notes_dir);
}

void App::draw_conflicts_window() {
  if (!conflicts_window) return;
  ui::ConflictsWindowState state = std::move(*conflicts_window);
  conflicts_window.reset();
  const auto records = sync_status->read([](const sync::SyncStatus& s) { return s.open_conflicts; });
  if (state.listing) ui->request_repaint_after(std::chrono::duration<double>(kSpinnerRepaintSeconds));

  // A click that changes what the window shows is drawn in the next frame; ask for it.
  const auto shown = [](const ui::ConflictsWindowState& s) {
    return std::make_tuple(s.selected, s.merge_text.has_value(), s.copies.size());
  };
  const auto shown_before = shown(state);

  bool open = true;
  ui::ConflictsWindowResults results;
  ui::size_conflicts_window(state, records);
  const std::string title = ui::conflicts_window_title(texts());
  if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) {
    ui::conflicts_window_frame(state, records, paths.notes_dir, texts(), results);
  }
  ImGui::End();

  if (shown(state) != shown_before || results.dismissed || results.chosen) ui->request_repaint();
  if (results.dismissed) send_to_worker(sync::WorkerCommand::ResolveConflict{*results.dismissed});
  std::optional<std::tuple<sync::ConflictCopyEntry, ui::ConflictChoice, ui::ConflictPairDigests>> chosen;
  if (results.chosen && results.chosen->first < state.copies.size()) {
    chosen.emplace(state.copies[results.chosen->first], std::move(results.chosen->second), state.seen);
  }
  if (open) conflicts_window = std::move(state);
  if (chosen) {
    const auto& [entry, choice, seen] = *chosen;
    request_conflict_choice(entry, choice, seen);
  }
}

}  // namespace qmrx::app
