/*
 * Draws the editor for the open note each frame, or a centred placeholder when there is none. The
 * title row and the banner come first, then a pending insertion goes into the text, and only then
 * does the field attach to it and take input. A menu action changes the text after the field has
 * run and leaves its new selection as a pending jump, which is consumed near the end of the same
 * frame. Search matches are refreshed last, so they fit the final text. The field and the last
 * matches live in the application's editor state; the banner's layout is shared by the whole
 * process.
 */
#include "ui/editor_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "app/app.h"
#include "notes/paths.h"
#include "ui/edit_menu.h"
#include "ui/editor_panel_state.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/ideograph_wrap.h"
#include "ui/style.h"
#include "ui/text_highlight.h"
#include "util/utf8.h"

namespace qmrx::ui {

namespace {

constexpr float kTitleIconSize = 17.0f;
constexpr float kJumpMargin = 30.0f;

void colored_text(ImU32 colour, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

void show_placeholder(const app::App& app) {
  const std::string_view text = app.text(73);
  // A null font keeps the current face and changes only the size. It is pushed before measuring,
  // so that the measured size is the drawn one.
  ImGui::PushFont(nullptr, 16.0f);
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 cursor = ImGui::GetCursorPos();
  // Half the spare room goes before the text: 400 wide with a text of 100 moves it by 150. A text
  // larger than the panel starts at the cursor instead of at a negative offset.
  ImGui::SetCursorPos(ImVec2(cursor.x + std::max(0.0f, (avail.x - size.x) * 0.5f),
                             cursor.y + std::max(0.0f, (avail.y - size.y) * 0.5f)));
  colored_text(ImGui::GetColorU32(ImGuiCol_TextDisabled), text);
  ImGui::PopFont();
}

void show_title_row(const app::App& app) {
  const app::LoadedNote& note = *app.open_note;
  ImGui::AlignTextToFramePadding();
  icon_text(Icon::Page, kTitleIconSize);
  ImGui::SameLine();
  // Size 0 keeps the current size. The pop below tests the same pointer, so push and pop stay
  // balanced when there is no bold font.
  if (ImFont* bold = font_families().bold) ImGui::PushFont(bold, 0.0f);
  ImGui::TextUnformatted(note.path.data(), note.path.data() + note.path.size());
  if (font_families().bold) ImGui::PopFont();
  if (note.dirty) {
    ImGui::SameLine();
    colored_text(status_color(kStatusAmber), "\u25CF");
    if (ImGui::IsItemHovered()) {
      const std::string_view hover = app.text(55);
      // The text is a view with a length, so it is passed with a precision instead of relying on a
      // terminating zero.
      ImGui::SetTooltip("%.*s", static_cast<int>(hover.size()), hover.data());
    }
  }
  ImGui::SameLine();
  if (note.editing) colored_text(status_color(kStatusGreen), app.text(72));
  else colored_text(status_color(kStatusGrey), app.text(71));
  if (note.lossy) {
    ImGui::SameLine();
    colored_text(status_color(kStatusAmber), "\u2260 UTF-8");
  }
  if (note.large) {
    ImGui::SameLine();
    colored_text(status_color(kStatusAmber), app.text(70));
  }
}

BannerLayout g_banner;

// A banner button beside the previous item, or at the start of the next row when it would
// pass the banner's right edge: no button is ever cut off.
bool banner_button(std::string_view label, int id) {
  // The width the button will have, worked out before it is drawn: its label plus the frame
  // padding on both sides.
  const float width = ImGui::CalcTextSize(label.data(), label.data() + label.size()).x +
                      2.0f * ImGui::GetStyle().FramePadding.x;
  ImGui::SameLine();
  if (ImGui::GetCursorScreenPos().x + width > g_banner.right) ImGui::NewLine();
  ImGui::PushID(id);
  const bool clicked = ImGui::Button(std::string(label).c_str());
  ImGui::PopID();
  // Popping the id adds no item, so the rectangle read here is still the button's.
  g_banner.buttons.push_back({std::string(label), ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax())});
  return clicked;
}

void show_change_banner(app::App& app) {
  // Cleared on every call that has a note open, so a frame without a banner reports no buttons
  // from an earlier one.
  g_banner = {};
  // A copy, so the branch taken stays the same even when a button below changes the note's state.
  const app::ExternalState external = app.open_note->external;
  if (external == app::ExternalState::Unchanged) return;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6.0f, 6.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 4.0f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0xD9, 0x8C, 0x1F, 46));
  if (ImGui::BeginChild("change_banner", ImVec2(0.0f, 0.0f),
                        ImGuiChildFlags_AutoResizeY | ImGuiChildFlags_AlwaysUseWindowPadding,
                        ImGuiWindowFlags_NoScrollbar)) {
    // Measured while the cursor is still at the left edge; banner_button needs it to decide where
    // a row ends.
    g_banner.right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    ImGui::AlignTextToFramePadding();
    if (external == app::ExternalState::Changed) {
      const std::string_view label = app.text(63);
      ideograph_wrapped_text(label);
      if (banner_button(app.text(64), 64)) {
        app.reload_note();
      }
      // The note is tested again because the reload just above may have run in this same pass.
      if (banner_button(app.text(65), 65) && app.open_note) app.open_note->external = app::ExternalState::Unchanged;
      if (banner_button(app.text(66), 66)) app.save_as_copy();
    } else {
      const std::string_view label = app.text(67);
      ideograph_wrapped_text(label);
      if (banner_button(app.text(6), 6) && app.open_note) {
        // Both flags are set before the save is called, so the note counts as edited and unsaved
        // at that point.
        app.open_note->editing = true;
        app.open_note->dirty = true;
        (void)app.save_note(true);
      }
      // The note is gone after this; show_editor_panel tests for it again before going on.
      if (banner_button(app.text(38), 38)) app.open_note.reset();
    }
    g_banner.rect = ImGui::GetCurrentWindow()->Rect();
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(2);
}

// Puts the waiting text in at the last recorded cursor. The request is taken out first, so one
// that meets a read-only note is dropped and does not turn up later when editing starts. The
// caller must have made sure that a note is open.
void take_pending_insert(app::App& app) {
  std::optional<std::string> insert = std::exchange(app.pending_insert, std::nullopt);
  if (!insert || !app.open_note->editing) return;
  GapText& text = app.open_note->text;
  const std::string_view whole = text.view();
  // The recorded cursor may lie past the end of the present text, so it is limited to the length.
  const std::size_t at = std::min(app.editor_view.cursor, utf8::char_count(whole));
  const std::size_t byte = utf8::byte_offset(whole, at);
  text.replace(byte, byte, *insert);
  app.open_note->dirty = true;
  // The caret goes behind the inserted text: 3 characters at position 10 give a jump to 13 with an
  // empty selection.
  app.pending_jump = std::make_pair(at + utf8::char_count(*insert), std::size_t{0});
  app.focus_editor = true;
}

ImU32 read_only_background(bool dark) {
  if (dark) return ImGui::ColorConvertFloat4ToU32(dark_style().Colors[ImGuiCol_ScrollbarBg]);
  switch (current_color_scheme()) {
    case 0: return rgb(0xE9EFF7);
    case 1: return rgb(0xF7EBED);
    default: return rgb(0xEFEFEF);
  }
}

// Called every frame, but it searches again only when the buffer's revision, the term or the
// letter-case choice differs from the stored ones. Without a term the old matches are cleared once
// and then left alone.
void update_highlight(EditorPanelState& state, const app::App& app) {
  const auto& highlight = app.search.highlight;
  const TextBuffer& buffer = state.field.editing().buffer();
  if (!highlight || highlight->term.empty()) {
    if (state.highlight_valid) state.field.set_highlights({});
    state.highlight_valid = false;
    return;
  }
  if (state.highlight_valid && state.highlight_revision == buffer.revision() &&
      state.highlight_term == highlight->term && state.highlight_ignore_case == highlight->ignore_case) {
    return;
  }
  // A note past the limit is shown without highlight: its text is not even looked at.
  state.field.set_highlights(buffer.size() < kHighlightByteLimit
                                 ? find_highlights(buffer.text().view(), highlight->term, highlight->ignore_case)
                                 : std::vector<ByteRange>{});
  state.highlight_valid = true;
  state.highlight_revision = buffer.revision();
  state.highlight_term = highlight->term;
  state.highlight_ignore_case = highlight->ignore_case;
}

// Line and column from the field's line index, which counts exactly as line_and_column
// does (a line feed starts a line) without a walk over a long note.
void record_cursor(app::App& app, const TextBuffer& buffer, std::size_t caret) {
  caret = std::min(caret, buffer.char_count());
  const std::size_t line = buffer.line_of_char(caret);
  app.editor_view.cursor = caret;
  app.editor_view.line = line + 1;
  app.editor_view.column = caret - buffer.line_char_start(line) + 1;
}

}  // namespace

// An empty text has one line, and "a\n" has two.
std::size_t count_lines(std::string_view text) { return 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// With a digit width of 8, 5 lines give 2 * 8 + 14 = 30 and 1234 lines give 4 * 8 + 14 = 46. The
// minimum of two digits keeps the text from shifting when a note grows from 9 to 10 lines.
float gutter_width(std::size_t lines, float zero_width, bool line_numbers) {
  if (!line_numbers) return 4.0f;
  std::size_t digits = 1;
  for (std::size_t n = lines; n >= 10; n /= 10) ++digits;
  digits = std::max<std::size_t>(digits, 2);
  return std::min(static_cast<float>(digits) * zero_width + 14.0f, 120.0f);
}

const BannerLayout& change_banner_layout() { return g_banner; }

// Requests left in the application object are taken with std::exchange, so each is carried out
// once. Apart from the insertion, they are read only while the scroll area is drawn, and otherwise
// wait for a later frame.
void show_editor_panel(app::App& app) {
  if (!app.editor_state) app.editor_state = std::make_shared<EditorPanelState>();
  EditorPanelState& state = *app.editor_state;
  EditorField& field = state.field;

  if (!app.open_note) {
    show_placeholder(app);
    return;
  }
  show_title_row(app);
  show_change_banner(app);
  // A banner button may just have closed the note, and everything below dereferences it.
  if (!app.open_note) return;
  take_pending_insert(app);
  app::LoadedNote& note = *app.open_note;

  const FontFamilies& fonts = font_families();
  ImFont* mono = fonts.monospace ? fonts.monospace : ImGui::GetFont();
  const float font_size = app.settings.font_size;
  const float zero = mono->GetFontBaked(font_size * 0.85f)->GetCharAdvance('0');
  // Attached after the insertion and before the gutter is measured, so the line count is that of
  // the present text.
  field.attach(note.path, note.text);
  const float gutter = gutter_width(field.editing().buffer().line_count(), zero, app.settings.show_line_numbers);

  const bool dark = app.ui->dark_style();
  const ImGuiStyle& style = ImGui::GetStyle();
  EditorFieldStyle look;
  look.font = mono;
  look.font_size = font_size;
  look.word_wrap = app.settings.word_wrap;
  look.line_numbers = app.settings.show_line_numbers;
  look.gutter = std::floor(gutter);
  look.text = ImGui::GetColorU32(ImGuiCol_Text);
  look.highlight = dark ? rgb(0x6B5510) : rgb(0xFFE58F);
  look.line_number = status_color(kStatusGrey);
  look.selection = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
  if (note.editing) {
    look.background = ImGui::GetColorU32(ImGuiCol_FrameBg);
  } else {
    look.background = read_only_background(dark);
    look.border = ImGui::GetColorU32(ImGuiCol_Border);
    look.border_size = style.FrameBorderSize;
    look.rounding = style.FrameRounding;
  }

  // Taken before the field handles input, since a right click can collapse the selection.
  const Selection before = field.selection();
  // True in the one frame after editing ends on the same note; changing to another note does not
  // count. It has to be computed before the two stored values are overwritten.
  const bool left_editing = state.shown_editing && !note.editing && state.shown_path == note.path;
  state.shown_path = note.path;
  state.shown_editing = note.editing;

  // The toolkit keeps scroll offsets by window id, so an id made from the path gives each note its
  // own position. Lowercasing makes paths that differ only in letter case share one.
  const std::string scroll_key = notes::lowercase_text(note.path);
  const ImGuiID scroll_id = ImHashData(scroll_key.data(), scroll_key.size(), ImHashStr("editor_scroll"));
  ImGuiWindowFlags flags = ImGuiWindowFlags_HorizontalScrollbar;
  // Ctrl + wheel zooms; it must not scroll the note as well.
  if (ImGui::GetIO().KeyCtrl) flags |= ImGuiWindowFlags_NoScrollWithMouse;
  // Padding is read when the child begins, so it is popped right after and does not reach the
  // menu's popup.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  const bool open = ImGui::BeginChild(scroll_id, ImVec2(0.0f, 0.0f), ImGuiChildFlags_None, flags);
  ImGui::PopStyleVar();
  if (open) {
    // The field fills the visible height exactly: a short note shows no scroll bar, which
    // would narrow the view and bring the other bar along.
    look.min_height = ImGui::GetContentRegionAvail().y;
    // A long line edited at its end left the view scrolled right: the read-only view starts
    // at the line numbers again.
    if (left_editing) ImGui::SetScrollX(0.0f);
    const EditorFieldOutput out = field.show(note.text, note.editing, look);
    // Only ever set here, never cleared: a frame without typing must not hide earlier unsaved
    // changes.
    if (out.changed) note.dirty = true;

    // A right click inside a selection keeps it for the menu that click opens.
    Selection now = out.selection;
    if (out.secondary_clicked && now.empty() && !before.empty()) {
      field.set_selection(before);
      now = before;
    }

    std::uint8_t chosen = kNoEditAction;
    // The popup belongs to the last item drawn, so no other item may come between the field and
    // this call.
    if (ImGui::BeginPopupContextItem("qmrx_editor_menu")) {
      const EditMenuLabels labels{app.text(234), app.text(235), app.text(238), app.text(32), app.text(239)};
      show_edit_menu(chosen, labels, note.editing, now.start() < now.end());
      ImGui::EndPopup();
    }
    if (chosen != kNoEditAction) {
      const EditResult result =
          apply_edit_action(static_cast<EditAction>(chosen), note.text, now.start(), now.end(), note.editing);
      if (result.changed) note.dirty = true;
      // The result is a range and a jump is a start with a length: characters 3 to 8 become (3,
      // 5).
      app.pending_jump = std::make_pair(result.start, result.end - result.start);
    }

    // The cursor record for the status bar, and the selection the toolbar's Copy reads.
    const std::size_t caret = field.selection().caret;
    if (app.editor_view.line == 0 || app.editor_view.cursor != caret) record_cursor(app, field.editing().buffer(), caret);
    app.editor_view.selection = std::make_pair(field.selection().anchor, field.selection().caret);

    if (auto selection = std::exchange(app.pending_selection, std::nullopt)) {
      field.set_selection({selection->first, selection->second});
      app.editor_view.selection = std::make_pair(field.selection().anchor, field.selection().caret);
      // This branch asks for the focus itself, so the separate request is used up too.
      app.focus_editor = false;
      field.request_focus();
    } else if (std::exchange(app.focus_editor, false)) {
      field.request_focus();
    }

    // Handled after the pending selection, so a jump wins when both are waiting.
    if (auto jump = std::exchange(app.pending_jump, std::nullopt)) {
      // The menu may have changed the text in this frame; the field follows it now.
      field.attach(note.path, note.text);
      const std::size_t n = field.editing().buffer().char_count();
      // Limited to the text: with 10 characters, a jump of (8, 5) selects 8 to 10.
      const std::size_t start = std::min(jump->first, n);
      const std::size_t end = std::min(start + jump->second, n);
      field.set_selection({start, end});
      field.scroll_to_char(start, kJumpMargin);
      field.request_focus();
      record_cursor(app, field.editing().buffer(), start);
      app.editor_view.selection = std::make_pair(start, end);
      app.ui->request_repaint();
    }
    update_highlight(state, app);
  }
  ImGui::EndChild();
}

}  // namespace qmrx::ui
