/*
 * Draws the button strip and the sync label in immediate mode: each frame show_toolbar emits the
 * buttons in order, and a click acts at that point, by calling the app, setting a field on it or
 * opening a menu. button() wraps rows against g_row_right and records each button in g_layout;
 * show_toolbar_panel sets that edge beforehand and counts the rows afterwards. The count sizes the
 * panel in the next frame, so a change in wrapping shows in the height one frame late.
 */
#include "ui/toolbar.h"

#include <imgui.h>
#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "app/app.h"
#include "app/backup_tasks.h"
#include "ui/file_manager.h"
#include "ui/icons.h"
#include "ui/style.h"
#include "ui/sync_state_label.h"
#include "util/utf8.h"

namespace qmrx::ui {

namespace {

constexpr float kRowHeight = 38.0f;
constexpr float kRowGap = 2.0f;
constexpr float kSyncLabelWidth = 170.0f;

// Rebuilt by each show_toolbar call and used for wrapping, counting rows and toolbar_layout().
std::vector<ToolbarButtonInfo> g_layout;
// The right edge of the button area: a button that would pass it starts a new row, so
// every button stays in reach however narrow the window.
float g_row_right = 0.0f;
int g_rows = 1;

// toolbar_button, with its place recorded for this frame's layout.
ButtonResponse button(const ToolbarIcon& icon, std::string_view label, bool enabled, bool selected) {
  // The caller has already put the cursor on the same line, so it marks where this button would
  // start; NewLine undoes that. The first button has nothing to wrap from and stays put.
  if (!g_layout.empty() && ImGui::GetCursorScreenPos().x + toolbar_button_width(label) > g_row_right) {
    ImGui::NewLine();
  }
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const auto response = toolbar_button(icon, label, enabled, selected);
  g_layout.push_back({std::string(label), ImRect(pos, ImGui::GetItemRectMax()), enabled, selected});
  return response;
}

void hover_text(const ButtonResponse& response, std::string_view text) {
  if (!response.hovered || text.empty()) return;
  if (ImGui::BeginTooltip()) {
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndTooltip();
  }
}

void next_button() { ImGui::SameLine(0.0f, 1.0f); }

void separator() {
  next_button();
  ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
  next_button();
}

// The editor's selection as ordered character indices; (0, 0) without one.
std::pair<std::size_t, std::size_t> editor_selection(const app::App& app) {
  if (!app.editor_view.selection) return {0, 0};
  const auto [a, b] = *app.editor_view.selection;
  return {std::min(a, b), std::max(a, b)};
}

// Needs an open note, which the caller checks, since open_note is used without a test. start and
// end are character indices, so both are converted to byte offsets before the text is cut.
void copy_selection(app::App& app, std::size_t start, std::size_t end) {
  const std::string_view text = app.open_note->text.view();
  const std::size_t from = utf8::byte_offset(text, start);
  const std::size_t to = utf8::byte_offset(text, end);
  // The copy adds the terminating null that SetClipboardText needs and a string_view into the note
  // lacks.
  ImGui::SetClipboardText(std::string(text.substr(from, to - from)).c_str());
  app.pending_selection = std::make_pair(start, end);
  app.show_notice(std::string(app.text(237)));
}

// A toolbar button that opens a drop-down menu below itself.
template <class Menu>
void menu_button(const char* popup_id, const ToolbarIcon& icon, std::string_view label, std::string_view hover,
                 app::App& app, Menu&& menu) {
  const auto response = button(icon, label, true, false);
  // Taken before hover_text, because a tooltip submits items of its own and the last item may no
  // longer be the button.
  const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
  hover_text(response, hover);
  if (response.clicked) {
    if (ImGui::IsPopupOpen(popup_id)) {
      ImGui::CloseCurrentPopup();
    } else {
      ImGui::OpenPopup(popup_id);
    }
  }
  // Applies only as the popup appears, so it opens with its top left corner at the button's lower
  // left.
  ImGui::SetNextWindowPos(below, ImGuiCond_Appearing);
  if (ImGui::BeginPopup(popup_id)) {
    menu(app);
    ImGui::EndPopup();
  }
}

std::size_t open_conflict_count(const app::App& app) {
  return app.sync_status->read([](const sync::SyncStatus& s) { return s.open_conflicts.size(); });
}

}  // namespace

// The gap stands only between rows: two rows give 2 * 38 + 1 * 2 = 78, one row gives 38.
float toolbar_rows_height() { return static_cast<float>(g_rows) * kRowHeight + static_cast<float>(g_rows - 1) * kRowGap; }

void show_toolbar_panel(app::App& app) {
  const float available = ImGui::GetContentRegionAvail().x;
  // The label keeps its room, more when its words need it ("Authentication Required").
  const float label_width = std::max(kSyncLabelWidth, sync_state_label_width(app) + ImGui::GetStyle().ItemSpacing.x);
  // Buttons keep at least 200: with 300 available and a label of 170 they get 200, not 130, and
  // the label gets the remaining 100.
  const float buttons_width = std::max(available - label_width, 200.0f);
  const float height = toolbar_rows_height();

  ImGui::BeginChild("toolbar_buttons", ImVec2(buttons_width, height), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::BeginChild("toolbar_scroll", ImVec2(0.0f, height), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  // Must be set inside the child and before show_toolbar, whose buttons compare against it.
  g_row_right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(1.0f, kRowGap));
  show_toolbar(app);
  ImGui::PopStyleVar();
  // The panel takes the height of the rows from the next frame on.
  g_rows = 1;
  // Buttons of one row share a top edge, so each step down starts a row: tops of 0, 0, 40, 40
  // count as 2. An empty or single-entry layout leaves 1.
  for (std::size_t i = 1; i < g_layout.size(); ++i) {
    if (g_layout[i].rect.Min.y > g_layout[i - 1].rect.Min.y) ++g_rows;
  }
  ImGui::EndChild();
  ImGui::EndChild();

  ImGui::SameLine(0.0f, 0.0f);
  ImGui::BeginChild("sync_label", ImVec2(0.0f, kRowHeight), ImGuiChildFlags_None, ImGuiWindowFlags_NoScrollbar);
  show_sync_state_label(app);
  ImGui::EndChild();
}

void show_toolbar(app::App& app) {
  // button() takes an empty layout to mean the first button, so last frame's entries must go
  // before anything is drawn.
  g_layout.clear();
  const bool has_note = app.open_note.has_value();
  // Read once for the whole strip: after a click on Edit, Save stays disabled until the next frame
  // draws. The has_note test comes first because open_note may be empty.
  const bool editing = has_note && app.open_note->editing;
  const auto [sel_start, sel_end] = editor_selection(app);

  // 1 Explorer
  auto r = button(Icon::FolderOpen, app.text(0), true, false);
  hover_text(r, app.text(1));
  if (r.clicked) (void)open_folder(app.paths.notes_dir);  // a failure is ignored

  // 2 Refresh
  next_button();
  r = button(Icon::Refresh, app.text(2), true, false);
  hover_text(r, "F5");
  if (r.clicked) {
    app.refresh_tree();
    app.check_external_change();
  }

  // 3 New
  next_button();
  r = button(Icon::Plus, app.text(3), true, false);
  hover_text(r, "Ctrl+N");
  if (r.clicked) app.request_new_note();

  // 4 New Folder
  next_button();
  r = button(Icon::Folder, app.text(4), true, false);
  if (r.clicked) app.show_new_folder_dialog(std::nullopt);
  separator();

  // 5 Edit
  r = button(Icon::Pencil, app.text(5), has_note && !editing, false);
  hover_text(r, "Ctrl+E");
  if (r.clicked) app.begin_editing();

  // 6 Save, 7 Cancel (drops the edits and reads the note again)
  next_button();
  r = button(Icon::Floppy, app.text(6), editing, false);
  hover_text(r, "Ctrl+S");
  if (r.clicked) (void)app.save_note(false);
  next_button();
  r = button(Icon::Cross, app.text(7), editing, false);
  if (r.clicked) app.reload_note();

  // 8, 9 insert lines at the cursor.
  next_button();
  r = button(Icon::Minus, "----", editing, false);
  hover_text(r, app.text(25));
  if (r.clicked) app.pending_insert = std::string(32, '-');
  next_button();
  r = button(std::string_view("\u2550"), "====", editing, false);
  hover_text(r, app.text(26));
  if (r.clicked) app.pending_insert = std::string(32, '=');
  separator();

  // 10 Copy
  r = button(Icon::Copy, app.text(235), has_note && sel_start < sel_end, false);
  hover_text(r, app.text(236));
  if (r.clicked && has_note) copy_selection(app, sel_start, sel_end);

  // 11, 12 zoom, 13 wrap
  next_button();
  r = button(std::string_view("A\u25B2"), app.text(9), true, false);
  hover_text(r, "Ctrl +");
  if (r.clicked) app.zoom_by(2.0f);
  next_button();
  r = button(std::string_view("A\u25BC"), app.text(10), true, false);
  hover_text(r, "Ctrl -");
  if (r.clicked) app.zoom_by(-2.0f);
  next_button();
  r = button(Icon::Wrap, app.text(11), true, app.settings.word_wrap);
  if (r.clicked) {
    app.settings.word_wrap = !app.settings.word_wrap;
    app.settings_dirty = true;
  }
  separator();

  // 14 Backup
  r = button(Icon::Package, app.text(12), true, false);
  hover_text(r, app.text(13));
  if (r.clicked) app::start_backup(app);

  // 15 Restore
  next_button();
  menu_button("restore_menu", Icon::Inbox, app.text(15), {}, app, show_restore_menu);

  // 16 Conflicts, only while there are open conflicts.
  if (const std::size_t conflicts = open_conflict_count(app); conflicts >= 1) {
    next_button();
    const std::string label = fmt::format("{} ({})", app.text(27), conflicts);
    r = button(Icon::Warning, label, true, false);
    if (r.clicked) app.refresh_conflict_copies();
  }

  // 17 language
  next_button();
  r = button(Icon::Globe, app.text(20), true, false);
  if (r.clicked) app.toggle_language();

  // 18 Theme
  next_button();
  // Text of the current theme choice, shown as the button's hover text; any value but light and
  // dark takes 176.
  const std::size_t theme_name = app.settings.theme == config::ThemeChoice::light  ? 177
                                 : app.settings.theme == config::ThemeChoice::dark ? 178
                                                                                  : 176;
  menu_button("theme_menu", Icon::HalfMoon, app.text(21), app.text(theme_name), app, show_theme_menu);

  // 19 Settings
  next_button();
  r = button(Icon::Gear, app.text(22), true, false);
  // Hands over a clone of the settings, so this click leaves app.settings as it is.
  if (r.clicked) app.settings_edit = app::SettingsEdit{app.settings.clone(), 0};

  // 20 About
  next_button();
  r = button(Icon::Info, app.text(23), true, false);
  if (r.clicked) app.about_open = true;
}

// Refers to the live list, which the next show_toolbar clears; copy it to keep it longer.
const std::vector<ToolbarButtonInfo>& toolbar_layout() { return g_layout; }

}  // namespace qmrx::ui
