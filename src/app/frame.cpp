// The per-frame update: what other threads sent, the shortcuts, the title, the panels, the
// windows, the one modal dialog, the settings file and the next repaint, in that order.

#include <imgui.h>
#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "app/app.h"
#include "app/backup_tasks.h"
#include "sync/engine/messages.h"
#include "ui/about_window.h"
#include "ui/dialogs.h"
#include "ui/editor_panel.h"
#include "ui/search_panel.h"
#include "ui/settings_window.h"
#include "ui/status_bar.h"
#include "ui/sync_status_window.h"
#include "ui/style.h"
#include "ui/text.h"
#include "ui/toolbar.h"
#include "ui/tree_panel.h"
#include "util/utf8.h"

namespace qmrx::app {

namespace {

// 26 for the content plus the margin of 3 above and below that draw_panels passes for this bar: 32
// in all. Change the two together.
constexpr float kStatusBarHeight = 26.0f + 2 * 3.0f;
constexpr float kCollapsedSearchWidth = 40.0f;
constexpr double kBusyRepaintSeconds = 0.25;

// Shared by all the panels. begin_side_panel takes NoSavedSettings out again, because the width of
// a side panel has to outlive the session.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                         ImGuiWindowFlags_NoSavedSettings;

// A shortcut claimed ahead of the focused text field. A chord without Shift also matches
// while Shift is held.
bool take_shortcut(ImGuiKeyChord chord, bool allow_shift = true) {
  constexpr ImGuiInputFlags flags = ImGuiInputFlags_RouteGlobal | ImGuiInputFlags_RouteOverActive;
  if (ImGui::Shortcut(chord, flags)) return true;
  // ImGui matches modifiers exactly, so the Shift variant needs a second try. On layouts where +
  // is typed as Shift and =, Ctrl and + arrives as Ctrl+Shift+= and is caught here.
  return allow_shift && (chord & ImGuiMod_Shift) == 0 && ImGui::Shortcut(chord | ImGuiMod_Shift, flags);
}

// A fixed panel of the main window, drawn with the panel fill and its own inner margin.
bool begin_fixed_panel(const char* id, ImVec2 pos, ImVec2 size, ImVec2 padding, ImGuiWindowFlags extra = 0) {
  // The SetNext calls apply to the one Begin that follows. The caller must call ImGui::End
  // whatever this returns.
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // Its size is set here every frame: no resize corner.
  const bool visible = ImGui::Begin(id, nullptr, kPanelFlags | ImGuiWindowFlags_NoResize | extra);
  // Begin has read the three values by now. Popping them here keeps them from reaching windows
  // opened from inside the panel; the count must match the pushes above.
  ImGui::PopStyleVar(3);
  return visible;
}

// A side panel the user can resize; ImGui remembers its width by its id.
float side_panel_width(const char* id, float default_width, float min_width, float max_width) {
  // A window that already exists knows its width from the last frame, with the user's drag
  // included. Before its first Begin in a session only the saved settings know it, and on a first
  // run there is just the default. Each source is clamped, so a saved tree width of 900 comes back
  // as 600.
  if (ImGuiWindow* window = ImGui::FindWindowByName(id)) {
    return std::clamp(window->SizeFull.x, min_width, max_width);
  }
  if (auto* settings = ImGui::FindWindowSettingsByID(ImHashStr(id))) {
    return std::clamp(static_cast<float>(settings->Size.x), min_width, max_width);
  }
  return std::clamp(default_width, min_width, max_width);
}

// Sets position and size on every frame, yet the user can still drag the edge: the drag changes
// the window's size, side_panel_width reads that on the next frame, and it comes back here as the
// width.
bool begin_side_panel(const char* id, float x, float y, float width, float height, float min_width,
                      float max_width) {
  ImGui::SetNextWindowPos(ImVec2(x, y));
  ImGui::SetNextWindowSize(ImVec2(width, height));
  // The least and greatest height are the same, which leaves only the width to drag.
  ImGui::SetNextWindowSizeConstraints(ImVec2(min_width, height), ImVec2(max_width, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  // With NoSavedSettings cleared ImGui stores the window's size under its id, which is where
  // side_panel_width finds it at the next start.
  const bool visible = ImGui::Begin(id, nullptr,
                                    (kPanelFlags & ~ImGuiWindowFlags_NoSavedSettings) | ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleVar();
  return visible;
}

}  // namespace

// Messages from other threads are taken in before anything is drawn, so the panels of this frame
// already show them. The modal comes after the panels and windows, so a dialog that one of them
// sets is drawn in the same frame.
void App::update(ui::Frame& frame) {
  drain_background_events();                              // 1
  drain_search_messages();                                // 2
  follow_worker_changes();                                // 3
  handle_close_request(frame);                            // 4
  // While a dialog waits, a shortcut such as Ctrl+S or Ctrl+N would act on the note behind it.
  if (!dialog && !frame.cancel_close) handle_shortcuts();  // 5
  update_window_title(frame);                             // 6
  draw_panels();                                          // 7
  draw_windows();                                         // 8-11
  draw_modal();                                           // 12
  check_large_deletion();                                 // 13
  // However many steps of the frame set the flag, the settings are saved once, after the drawing
  // that can change them.
  if (settings_dirty) save_settings();                    // 14
  request_repaint_when_busy();                            // 15
  // Set by a confirmed quit, often from the modal drawn above, and taken up in the same frame. The
  // exchange clears it, so the close is asked for once.
  if (std::exchange(close_window, false)) frame.close = true;
}

void App::drain_background_events() {
  while (auto event = events->try_recv()) {
    if (auto* listing = std::get_if<BackgroundEvent::TreeListing>(&event->value)) {
      // A listing that the refresher does not accept is dropped, and the tree on screen stays as
      // it was.
      if (tree_refresher_ && tree_refresher_->accept(*listing)) tree = std::move(listing->nodes);
    } else if (auto* changed = std::get_if<BackgroundEvent::FilesChanged>(&event->value)) {
      refresh_tree();
      send_to_worker(sync::WorkerCommand::LocalChanged{});
      // Comparing the open note means hashing its file, so it is done only when the batch of
      // changed paths concerns that note.
      if (open_note && batch_touches_note(changed->paths, open_note->path)) check_external_change();
    } else if (auto* copies = std::get_if<BackgroundEvent::ConflictCopiesListed>(&event->value)) {
      take_conflict_listing(std::move(*copies));
    } else if (auto* picked = std::get_if<BackgroundEvent::LegacyFolderPicked>(&event->value)) {
      on_legacy_folder_picked(*picked);
    } else if (auto* scanned = std::get_if<BackgroundEvent::LegacyScanFinished>(&event->value)) {
      on_legacy_scan_finished(*scanned);
    } else if (auto* imported = std::get_if<BackgroundEvent::ImportFinished>(&event->value)) {
      on_import_finished(*imported);
    } else if (auto* checked = std::get_if<BackgroundEvent::UpdateChecked>(&event->value)) {
      if (checked->result) {
        update_check = update::check_state::Done{std::move(*checked->result)};
      } else {
        update_check = update::check_state::Failed{std::move(checked->result.error())};
      }
    } else {
      // Everything without a branch above ends here, so a new kind of event needs its own branch
      // unless it belongs to the backup code.
      handle_backup_event(*this, *event);
    }
  }
}

void App::drain_search_messages() {
  while (auto message = search_messages->try_recv()) {
    if (auto* batch = std::get_if<notes::SearchMsg::Batch>(&message->value)) {
      // Hits of an earlier search can still be queued when the next one starts. The id tells them
      // apart, and stale ones are skipped without ending the loop.
      if (batch->search_id != search.current_id) continue;
      search.hits.insert(search.hits.end(), std::make_move_iterator(batch->hits.begin()),
                         std::make_move_iterator(batch->hits.end()));
    } else if (auto* done = std::get_if<notes::SearchMsg::Done>(&message->value)) {
      if (done->search_id != search.current_id) continue;
      search.running.reset();
      // Cancelling outranks reaching the limit when both are set. A search that stopped at the
      // limit with a total of 500 is stored as {85, 500}.
      const std::size_t index = done->cancelled ? 84 : done->limit_reached ? 85 : 83;
      // The outcome is kept as a text index and a number, and search_status_line builds the
      // sentence from them on each call.
      search.status = SearchOutcome{index, done->total};
      show_notice(search_status_line());
    }
  }
}

std::string App::search_status_line() const {
  if (!search.status) return {};
  return ui::fill_template(text(search.status->text_index), {{"n", std::to_string(search.status->total)}});
}

// Notices files changed by the sync worker by comparing its counter with the last value seen.
// Several changes between two frames lead to one refresh and one check of the open note.
void App::follow_worker_changes() {
  const std::uint64_t count = sync_status->read([](const sync::SyncStatus& s) { return s.local_change_counter; });
  if (count == seen_local_change_count) return;
  seen_local_change_count = count;
  refresh_tree();
  check_external_change();
}

// Ends in one of three ways: a signal closes without asking, unsaved edits hold the close back
// behind a question, and otherwise the close is let through. Once quit_confirmed is set, later
// requests pass unasked.
void App::handle_close_request(ui::Frame& frame) {
  if (frame.close_signalled) {
    // A logout does not wait for an answer: the edits go to a copy, never over the note.
    keep_edits_on_signal();
    // No answer is awaited any more, so a dialog still open must not stand in the way of closing.
    dialog.reset();
    quit_confirmed = true;
    return;
  }
  if (!frame.close_requested || quit_confirmed) return;
  if (open_note && open_note->dirty) {
    // The close is vetoed for this frame and lives on as pending::Quit in the dialog.
    // run_pending_action carries it out later by setting quit_confirmed and close_window.
    frame.cancel_close = true;
    dialog = Dialog{dialog::UnsavedChanges{pending::Quit{}}};
    return;
  }
  quit_confirmed = true;
}

// The chain handles at most one shortcut per frame; the wheel zoom below it is checked
// independently.
void App::handle_shortcuts() {
  if (take_shortcut(ImGuiMod_Ctrl | ImGuiKey_S)) {
    // The result can be ignored because save_note puts up its own dialog when the write fails or
    // the file has changed on disk.
    if (open_note && open_note->editing) (void)save_note(false);
  } else if (take_shortcut(ImGuiMod_Ctrl | ImGuiKey_N)) {
    request_new_note();
  } else if (take_shortcut(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_F) || take_shortcut(ImGuiMod_Ctrl | ImGuiKey_F)) {
    focus_search();
  } else if (take_shortcut(ImGuiMod_Ctrl | ImGuiKey_E)) {
    if (open_note && !open_note->editing) begin_editing();
  } else if (take_shortcut(ImGuiMod_Ctrl | ImGuiKey_Equal) || take_shortcut(ImGuiMod_Ctrl | ImGuiKey_KeypadAdd)) {
    zoom_by(2.0f);
  } else if (take_shortcut(ImGuiMod_Ctrl | ImGuiKey_Minus) ||
             take_shortcut(ImGuiMod_Ctrl | ImGuiKey_KeypadSubtract)) {
    zoom_by(-2.0f);
  } else if (take_shortcut(ImGuiKey_F5, false)) {
    refresh_tree();
    check_external_change();
  } else if (take_shortcut(ImGuiMod_Ctrl | ImGuiKey_T)) {
    open_todo();
  }

  // Ctrl + mouse wheel: whole steps of the accumulated wheel turn change the font size.
  const ImGuiIO& io = ImGui::GetIO();
  if (io.KeyCtrl && io.MouseWheel != 0.0f) {
    zoom_accumulator += io.MouseWheel;
    // Wheels and touchpads may report fractions of a step. Turns of 0.5 and 0.75 add up to 1.25:
    // the font grows by 1 and 0.25 waits for the next turn. Truncation goes towards zero, so
    // turning the other way behaves alike.
    const float whole = std::trunc(zoom_accumulator);
    if (whole != 0.0f) {
      zoom_accumulator -= whole;
      settings.font_size = bounded_font_size(settings.font_size + whole);
      settings_dirty = true;
    }
  }
}

// Shows the search panel if it is hidden, asks for the focus and, where the selection suits, takes
// it over as the query. In every other case the old query stays.
void App::focus_search() {
  search.focus_request = true;
  if (!settings.show_search_panel) {
    settings.show_search_panel = true;
    settings_dirty = true;
  }
  if (!open_note || !editor_view.selection) return;
  const auto [a, b] = *editor_view.selection;
  if (a == b) return;
  const std::string_view note_text = open_note->text.view();
  // The selection may run backwards, hence min and max. Its positions are converted because substr
  // counts bytes, and a position past a multi-byte character would otherwise cut at the wrong
  // place.
  const std::size_t from = utf8::byte_offset(note_text, std::min(a, b));
  const std::size_t to = utf8::byte_offset(note_text, std::max(a, b));
  const std::string_view selected = note_text.substr(from, to - from);
  // The limit counts bytes, not characters: 100 letters of two bytes each make 200 and are not
  // taken over.
  if (selected.find('\n') == std::string_view::npos && selected.size() < 200) search.query = std::string(selected);
}

void App::update_window_title(ui::Frame& frame) {
  std::string title = window_title_for(open_note);
  // The frame's title is set only when it differs from the last one, which window_title remembers.
  if (title == window_title) return;
  window_title = title;
  frame.title = std::move(title);
}

// Lays the main window out from the outside in: toolbar at the top, status bar at the bottom, side
// panels between them, and the editor in what is left. Each step uses sizes worked out by the one
// before. With a work area 800 high and a toolbar of 30, the status bar starts at 768 and the
// panels get 738.
void App::draw_panels() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 origin = viewport->WorkPos;
  const ImVec2 size = viewport->WorkSize;

  // The buttons wrap to more rows in a narrow window.
  const float toolbar_height = ui::toolbar_rows_height() + 2 * 2.0f;
  if (begin_fixed_panel("toolbar", origin, ImVec2(size.x, toolbar_height), ImVec2(8, 2),
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    ui::show_toolbar_panel(*this);
  }
  // ImGui requires End for each Begin, even one that returned false, so it stands outside the
  // condition here and for the panels below.
  ImGui::End();

  const float status_y = origin.y + size.y - kStatusBarHeight;
  if (begin_fixed_panel("statusbar", ImVec2(origin.x, status_y), ImVec2(size.x, kStatusBarHeight), ImVec2(8, 3),
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    ui::show_status_bar(*this);
  }
  ImGui::End();

  const float top = origin.y + toolbar_height;
  // ImGui reads a size of 0 as a request to fit the content, so a very low window still gets 1.
  const float height = std::max(status_y - top, 1.0f);
  // In a narrow window the side panels give way before the editor does.
  const bool search_shown = settings.show_search_panel;
  // The collapsed strip asks for 40 with a minimum of 40, while an open search panel may be
  // narrowed to 200 and the tree to 160.
  const ui::PanelFit fit = ui::fit_side_panels(
      size.x, panel_widths.tree.wanted(side_panel_width("tree", settings.left_panel_width, 160.0f, 600.0f)), 160.0f,
      search_shown
          ? panel_widths.search.wanted(side_panel_width("search", settings.right_panel_width, 200.0f, 700.0f))
          : kCollapsedSearchWidth,
      search_shown ? 200.0f : kCollapsedSearchWidth);
  const float tree_width = fit.left;
  // The granted width becomes the window's size, and side_panel_width reads it back on the next
  // frame. panel_widths is therefore told what was granted, besides what the window reports.
  panel_widths.tree.given(tree_width);
  if (begin_side_panel("tree", origin.x, top, tree_width, height, 160.0f, 600.0f)) {
    ui::show_tree_panel(*this);
  }
  ImGui::End();

  float right_width = kCollapsedSearchWidth;
  if (search_shown) {
    right_width = fit.right;
    panel_widths.search.given(right_width);
    if (begin_side_panel("search", origin.x + size.x - right_width, top, right_width, height, 200.0f, 700.0f)) {
      ui::show_search_panel(*this);
    }
    ImGui::End();
  } else {
    // The strip has an id of its own, so its width of 40 does not overwrite the one ImGui
    // remembers for "search".
    if (begin_fixed_panel("search_hidden", ImVec2(origin.x + size.x - right_width, top), ImVec2(right_width, height),
                          ImVec2(4, 8))) {
      ui::show_search_strip(*this);
    }
    ImGui::End();
  }

  const float centre_x = origin.x + tree_width;
  // In a window 1200 wide, a tree of 260 and a search panel of 300 leave 640 for the editor.
  const float centre_width = std::max(size.x - tree_width - right_width, 1.0f);
  if (begin_fixed_panel("central", ImVec2(centre_x, top), ImVec2(centre_width, height), ImVec2(8, 8))) {
    ui::show_editor_panel(*this);
  }
  ImGui::End();
}

void App::draw_windows() {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 centre = viewport->GetCenter();

  // 8. Settings window.
  ui::settings_window_step(*this);

  // 9. About window, fixed at the centre of the screen.
  if (about_open) {
    // ImGui sets this to false when the close button is clicked; it is carried over to about_open
    // after End.
    bool open = true;
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Only the part from ### on makes up the window's id, so a change of the title's language does
    // not turn it into another window.
    const std::string title = fmt::format("{}###about", text(23));
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                               ImGuiWindowFlags_AlwaysAutoResize)) {
      ui::show_about_window(texts(), *this);
    }
    ImGui::End();
    if (!open) about_open = false;
  }

  // 10. Sync status window, its top right corner 10 left of and 56 below the screen's.
  ui::sync_status_window_step(*this);

  // 11. Conflicts window.
  draw_conflicts_window();
}

void App::draw_modal() {
  if (!dialog) return;
  // The dialog is moved out while it is drawn, because its buttons may assign a new one to the
  // member, which would otherwise destroy the object in use. The reset is needed as well: a
  // moved-from optional still counts as filled.
  Dialog shown = std::move(*dialog);
  dialog.reset();
  bool keep_open = true;

  ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, IM_COL32(0, 0, 0, 100));
  // ImGui keeps its own record of open popups. This brings it into line when a dialog was set
  // since the last frame or when the previous popup was closed for a successor.
  if (!ImGui::IsPopupOpen("qmrx_modal")) ImGui::OpenPopup("qmrx_modal");
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  if (ImGui::BeginPopupModal("qmrx_modal", nullptr,
                             ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings)) {
    ui::show_dialogs(shown, texts(), keep_open, *this);
    // Another modal opened on top of this one gets Escape first.
    const bool topmost = ImGui::GetTopMostPopupModal() == ImGui::GetCurrentWindow();
    // Ahead of a focused text field, which would otherwise take the first Escape to undo
    // what was typed.
    if (topmost && ImGui::Shortcut(ImGuiKey_Escape, ImGuiInputFlags_RouteGlobal | ImGuiInputFlags_RouteOverActive)) {
      keep_open = false;
    }
    // A left click outside the dialog dismisses it. Child windows and popups opened from it count
    // as inside, and the flags keep the test valid while a popup or an active item has hold of the
    // mouse. No pending action is run here; it is dropped with the dialog.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
        !ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup | ImGuiHoveredFlags_ChildWindows |
                                 ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
      keep_open = false;
    }
    // A dialog set during drawing also closes this popup, and the next frame opens a new one for
    // it.
    if (!keep_open || dialog) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopStyleColor();

  // A new dialog wins over the one just drawn. When BeginPopupModal returned false, keep_open is
  // still true and the dialog is kept for the next frame.
  if (keep_open && !dialog) dialog = std::move(shown);
}

void App::check_large_deletion() {
  // The three values are fetched in a single read, so they belong to the same state of the worker.
  const auto [state, pending, request] = sync_status->read([](const sync::SyncStatus& s) {
    return std::make_tuple(s.state, s.large_deletion, s.confirmation_requests);
  });
  // The request number makes each request a single question: dismissing it does not bring it back
  // on the next frame. While another dialog is open the number is not recorded, so the question
  // waits instead of being lost.
  if (state != sync::SyncState::NeedsConfirmation || !pending || request == mass_delete_asked || dialog) return;
  mass_delete_asked = request;
  dialog = Dialog{dialog::ConfirmMassDelete{pending->deletions, pending->total,
                                            sync::msg_deletion_doubt(settings.language, pending->doubt)}};
  // The modals were drawn before this check: a window with no input would not show the
  // question until the mouse moved.
  ui->request_repaint();
}

// Keeps frames coming without input while work is in progress, at least four a second. Each frame
// asks for just the next one, so the repaints stop by themselves once no condition holds.
void App::request_repaint_when_busy() {
  const sync::SyncState state = sync_status->state();
  const bool checking = about_open && std::holds_alternative<update::check_state::Checking>(update_check);
  if (busy_text || search.running || checking || state == sync::SyncState::SigningIn ||
      state == sync::SyncState::Syncing) {
    ui->request_repaint_after(std::chrono::duration<double>(kBusyRepaintSeconds));
  }
}

}  // namespace qmrx::app
