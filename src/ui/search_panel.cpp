/*
 * Draws the search side panel and its collapsed strip with ImGui and turns clicks and keys into
 * changes of the application's state. In one frame the panel runs from top to bottom: the keyword
 * field and the two search buttons may each set an action, and start_search gets the last one set
 * once these controls are drawn. The hit list follows, and a clicked row is opened after the list
 * has ended. Both the panel and the strip first clear the file-wide layout record, which the
 * helpers then fill as they draw.
 */
#include "ui/search_panel.h"

#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "app/app.h"
#include "app/search_start.h"
#include "ui/edit_menu.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/spinner.h"
#include "ui/string_input.h"
#include "ui/style.h"
#include "ui/text.h"
#include "ui/tree_panel.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace qmrx::ui {

namespace {

constexpr float kRowHeight = 22.0f;
constexpr std::size_t kContextBefore = 24;
constexpr std::size_t kContextAfter = 80;
constexpr const char* kEllipsis = "\u2026";

// Cleared by whichever of panel and strip is drawn, so it describes just that one. Callers of
// search_panel_layout get a reference to this object, and its contents change with the next draw.
SearchPanelLayout g_layout;

ImFont* font_or_current(ImFont* font) { return font ? font : ImGui::GetFont(); }

ImRect last_item_rect() { return ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

// Works on the item submitted last, so it has to follow its control directly. The flag lets a
// disabled button show its hint too, and the length argument is needed because a string_view need
// not end in a null.
void hover_text(std::string_view text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetItemTooltip("%.*s", static_cast<int>(text.size()), text.data());
  }
}

// ImGui edits the string's own buffer, so the size given is the capacity plus one for the
// terminating null. Text that outgrows it goes through the resize callback, which receives the
// string as its user data.
bool input_text(const char* id, const char* hint, std::string& text, ImGuiInputTextFlags flags) {
  return ImGui::InputTextWithHint(id, hint, text.data(), text.capacity() + 1,
                                  flags | ImGuiInputTextFlags_CallbackResize, resize_string_callback, &text);
}

// A full-width button of the magnifier and a label, at least 32 points high.
bool search_button(const char* id, std::string_view label, bool enabled, std::string_view hover, ImRect& rect) {
  const IconLabel content{Icon::Search, 17.0f, label,
                          enabled ? filled_label_color() : fade(filled_label_color(), 0.35f)};
  const ImVec2 inner = icon_label_size(content);
  const ImVec2 size(ImGui::GetContentRegionAvail().x, std::max(32.0f, inner.y + 8.0f));
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::InvisibleButton(id, size);
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  hover_text(hover);
  if (!enabled) ImGui::EndDisabled();
  // Read before the label is drawn, because the Dummy further down becomes the last item and its
  // rectangle would be returned instead.
  rect = last_item_rect();

  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiCol fill = active ? ImGuiCol_ButtonActive : hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button;
  ImU32 fill_color = ImGui::GetColorU32(fill);
  if (!enabled) fill_color = fade(fill_color, 0.5f);
  draw->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), fill_color, style.FrameRounding);
  // The label is drawn through a temporary cursor so that icon_label_text lays it out.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(pos.x + (size.x - inner.x) * 0.5f, pos.y + (size.y - inner.y) * 0.5f));
  icon_label_text(content);
  ImGui::SetCursorScreenPos(after);
  ImGui::Dummy(ImVec2(0, 0));
  return clicked && enabled;
}

// Choosing an entry only copies it into the query and closes the popup; no search starts from
// here. An empty history shows one line of plain text and offers no entry for clearing.
void search_history_menu(app::App& app) {
  // Sets a least width for the popup, since the history entries are painted straight into the draw
  // list and their text does not widen it.
  ImGui::Dummy(ImVec2(200.0f, 0.0f));
  auto& history = app.settings.search_history;
  if (history.empty()) {
    const std::string_view none = app.text(89);
    ImGui::TextUnformatted(none.data(), none.data() + none.size());
    g_layout.history_items.emplace_back(std::string(none), last_item_rect());
    return;
  }
  for (std::size_t i = 0; i < history.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    // The entry is drawn as plain text: a "##" in it must not become part of an id.
    const bool chosen = ImGui::Selectable("##history_entry", false, 0, ImVec2(0.0f, ImGui::GetTextLineHeight()));
    const ImRect rect = last_item_rect();
    g_layout.history_items.emplace_back(history[i], rect);
    ImGui::GetWindowDrawList()->AddText(rect.Min, ImGui::GetColorU32(ImGuiCol_Text), history[i].data(),
                                        history[i].data() + history[i].size());
    if (chosen) {
      app.search.query = history[i];
      ImGui::CloseCurrentPopup();
    }
    ImGui::PopID();
  }
  ImGui::Separator();
  const bool clear = ImGui::Selectable(std::string(app.text(88)).c_str());
  g_layout.history_items.emplace_back(std::string(app.text(88)), last_item_rect());
  // The list is emptied only after the loop over it has ended. The settings are marked dirty
  // because the history is part of them.
  if (clear) {
    history.clear();
    app.settings_dirty = true;
    ImGui::CloseCurrentPopup();
  }
}

// The keyword field's selection in characters, from its editing state when it has one.
std::pair<std::size_t, std::size_t> search_box_selection(ImGuiID field_id, std::string_view text) {
  const ImGuiInputTextState* state = ImGui::GetInputTextState(field_id);
  if (state == nullptr) return {0, 0};
  // ImGui gives byte offsets into its own text, so they are clamped to the text passed in and
  // moved back to the start of a character before counting. In "aé", byte 2 lies inside the é,
  // moves back to 1 and counts as one character.
  const auto chars_before = [&](int byte) {
    const auto clamped = static_cast<std::size_t>(std::clamp(byte, 0, static_cast<int>(text.size())));
    return utf8::char_count(text.substr(0, utf8::floor_boundary(text, clamped)));
  };
  const std::size_t a = chars_before(state->GetSelectionStart());
  const std::size_t b = chars_before(state->GetSelectionEnd());
  // Someone who selects backwards leaves the start behind the end, so the two are put in order
  // here.
  return {std::min(a, b), std::max(a, b)};
}

// The edit menu on a right click of the keyword field; the selection is taken when the
// menu opens, because the open menu takes the focus from the field.
void keyword_edit_menu(app::App& app, ImGuiID field_id) {
  // Static because the menu stays open over many frames, while the selection is read only in the
  // frame of the right click.
  static std::pair<std::size_t, std::size_t> selection;
  if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) selection = search_box_selection(field_id, app.search.query);
  g_layout.edit_menu.reset();
  std::uint8_t chosen = kNoEditAction;
  if (ImGui::BeginPopupContextItem("search_query_menu")) {
    const EditMenuLabels labels{app.text(234), app.text(235), app.text(238), app.text(32), app.text(239)};
    show_edit_menu(chosen, labels, true, selection.first < selection.second);
    g_layout.edit_menu = ImGui::GetCurrentWindow()->Rect();
    ImGui::EndPopup();
  }
  if (chosen == kNoEditAction) return;
  const EditResult result =
      apply_edit_action(static_cast<EditAction>(chosen), app.search.query, selection.first, selection.second, true);
  // ImGui's editing state may still hold the text from before the edit, so it is told to reload
  // the query with the resulting selection. The focus request is picked up by search_box in the
  // next frame, since the field has already been drawn in this one.
  set_search_box_selection(field_id, app.search.query, result.start, result.end);
  app.search.focus_request = true;
}

}  // namespace

void set_search_box_selection(ImGuiID field_id, std::string_view text, std::size_t start, std::size_t end) {
  ImGuiInputTextState* state = ImGui::GetInputTextState(field_id);
  if (state == nullptr) return;
  // Without this flag ImGui would go on with its own copy of the text and ignore the new
  // selection. The two offsets are bytes while the arguments are characters: in "aéb" an end of 2
  // becomes byte 3.
  state->WantReloadUserBuf = true;
  state->ReloadSelectionStart = static_cast<int>(utf8::byte_offset(text, start));
  state->ReloadSelectionEnd = static_cast<int>(utf8::byte_offset(text, end));
}

namespace {

app::SearchAction search_box(app::App& app) {
  app::SearchAction action = app::SearchAction::None;
  const float width = std::max(ImGui::GetContentRegionAvail().x - 48.0f, 60.0f);
  ImGui::SetNextItemWidth(width);
  // The request is used up here, so the field takes the focus once and not in each frame.
  // SetKeyboardFocusHere acts on the next widget, which means no other may be put between it and
  // the field.
  if (app.search.focus_request) {
    app.search.focus_request = false;
    ImGui::SetKeyboardFocusHere();
  }
  ImGui::PushStyleColor(ImGuiCol_FrameBg, list_fill_color(app.ui->dark_style()));
  const bool entered = input_text("##search_query", "Ctrl+F", app.search.query, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::PopStyleColor();
  g_layout.keyword_field = last_item_rect();
  if (entered) action = app::enter_action(app.open_note.has_value(), ImGui::GetIO().KeyShift);
  // Must come before the next widget, because the menu finds its right click and its popup through
  // the last item, which is still the field at this point.
  keyword_edit_menu(app, ImGui::GetItemID());

  ImGui::SameLine();
  if (ImGui::Button("\u25BC##search_history")) ImGui::OpenPopup("search_history_menu");
  g_layout.history_button = last_item_rect();
  hover_text(app.text(87));
  if (ImGui::BeginPopup("search_history_menu")) {
    search_history_menu(app);
    ImGui::EndPopup();
  }
  return action;
}

// Cuts `text` to fit `width` at `size`, ending in "…" when it was cut.
std::string fit_line(ImFont* font, float size, std::string text, float width) {
  auto measure = [&](std::string_view t) { return font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x; };
  if (measure(text) <= width) return text;
  // Space left for text once the ellipsis has its share: with a width of 100 and an ellipsis of 10
  // it is 90. The loop then drops one character at a time from the end. If the width is smaller
  // than the ellipsis, the room is 0 and the loop shortens the text until nothing of any width is
  // left.
  const float room = std::max(width - measure(kEllipsis), 0.0f);
  std::size_t end = text.size();
  while (end > 0 && measure(std::string_view(text).substr(0, end)) > room) end = utf8::floor_boundary(text, end - 1);
  text.resize(end);
  return text + kEllipsis;
}

// A run of text in one font, size and color. draw_pieces may shorten the text in place, so a list
// of pieces is good for one drawing.
struct Piece {
  ImFont* font;
  float size;
  ImU32 color;
  std::string text;
  std::optional<ImU32> background;
};

// Draws the pieces one after the other on one line, cut with "…" at `right`.
void draw_pieces(ImDrawList* draw, ImVec2 pos, float row_height, float right, std::vector<Piece>& pieces) {
  float x = pos.x;
  for (auto& piece : pieces) {
    const float room = right - x;
    if (room <= 0.0f) break;
    auto measure = [&](std::string_view t) {
      return piece.font->CalcTextSizeA(piece.size, FLT_MAX, 0.0f, t.data(), t.data() + t.size());
    };
    // With right at 300 and x at 280, a piece 50 wide is cut to fit 20. It is measured again
    // afterwards, so that the background covers just the shortened text, and the loop ends there
    // so that nothing follows the ellipsis.
    const bool cut = measure(piece.text).x > room;
    if (cut) piece.text = fit_line(piece.font, piece.size, std::move(piece.text), room);
    const ImVec2 extent = measure(piece.text);
    const ImVec2 at(x, pos.y + (row_height - extent.y) * 0.5f);
    if (piece.background) draw->AddRectFilled(at, ImVec2(at.x + extent.x, at.y + extent.y), *piece.background);
    draw->AddText(piece.font, piece.size, at, piece.color, piece.text.data(), piece.text.data() + piece.text.size());
    x += extent.x;
    if (cut) break;
  }
}

// The hit list; returns the index of a clicked row.
std::optional<std::size_t> show_search_results(app::App& app) {
  const std::vector<notes::SearchHit>& hits = app.search.hits;
  const bool dark = app.ui->dark_style();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 max(min.x + avail.x, min.y + std::max(avail.y, 1.0f));
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(min, max, list_fill_color(dark), 4.0f);
  draw->AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Separator), 4.0f, 0, 1.0f);

  std::optional<std::size_t> clicked;
  // The child window gets a clear background so that the rounded fill drawn just above in the
  // parent window shows through.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  // The height is kept at 1 or more because ImGui reads a child size of 0 as all the remaining
  // space and a negative one as a distance from the far edge.
  if (ImGui::BeginChild("search_results", ImVec2(avail.x, std::max(avail.y, 1.0f)))) {
    const FontFamilies& fonts = font_families();
    ImFont* proportional = font_or_current(fonts.proportional);
    ImFont* mono = font_or_current(fonts.monospace);
    const ImU32 text_color = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 match_bg = dark ? rgb(0x6B5510) : rgb(0xFFE58F);
    // The clipper needs the distance from row to row, spacing included. With a spacing of 4 it is
    // 26, so row 100 starts 2600 down; the bare row height would put the rows out of step with the
    // scroll position.
    const float step = kRowHeight + ImGui::GetStyle().ItemSpacing.y;

    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(hits.size()), step);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const notes::SearchHit& hit = hits[static_cast<std::size_t>(i)];
        ImGui::PushID(i);
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        // ImGui asserts on an invisible button of zero width, hence the minimum of 1.
        if (ImGui::InvisibleButton("##hit", ImVec2(std::max(width, 1.0f), kRowHeight))) {
          clicked = static_cast<std::size_t>(i);
        }
        const ImRect rect = last_item_rect();
        g_layout.rows.emplace_back(static_cast<std::size_t>(i), rect);
        const bool hovered = ImGui::IsItemHovered();
        if (hovered) {
          // Inside the child the current draw list is the child's own, no longer the parent's used
          // above. The hover fill is added before the pieces so that it lies beneath their text.
          draw = ImGui::GetWindowDrawList();
          draw->AddRectFilled(rect.Min, rect.Max, ImGui::GetColorU32(ImGuiCol_FrameBgHovered), 3.0f);
          const std::string tip = fmt::format("{} \u2014 {}:{}", hit.path, hit.line, hit.column);
          ImGui::SetTooltip("%s", tip.c_str());
        }
        HitRowText row = hit_row_text(hit);
        std::vector<Piece> pieces;
        pieces.push_back({proportional, 13.0f, accent_color(), std::move(row.file_name), std::nullopt});
        pieces.push_back({mono, 12.0f, role_color(hovered ? TextRole::WeakOnHover : TextRole::Weak),
                          std::move(row.position), std::nullopt});
        pieces.push_back({mono, 12.0f, text_color, std::move(row.before), std::nullopt});
        pieces.push_back({mono, 12.0f, text_color, std::move(row.match), match_bg});
        pieces.push_back({mono, 12.0f, text_color, std::move(row.after), std::nullopt});
        draw_pieces(ImGui::GetWindowDrawList(), ImVec2(pos.x + 4.0f, pos.y), kRowHeight, pos.x + width - 4.0f,
                    pieces);
        ImGui::PopID();
      }
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleColor();
  return clicked;
}

}  // namespace

HitRowText hit_row_text(const notes::SearchHit& hit) {
  HitRowText row;
  const std::size_t slash = hit.path.rfind('/');
  row.file_name = slash == std::string::npos ? hit.path : hit.path.substr(slash + 1);
  row.position = fmt::format("  {}:{}  ", hit.line, hit.column);

  // Column and length are applied to code points, not bytes, so the line is converted before it is
  // cut.
  const std::u32string line = utf8::to_u32(hit.line_text);
  const std::size_t count = line.size();
  // Columns count from 1, and a column of 0 is treated like 1. Both ends are clamped to the line,
  // so a hit reaching past it cannot make substr throw. Column 31 with length 4 in a line of 200
  // gives s = 30 and e = 34, and the context before the match then starts at 6.
  const std::size_t s = std::min<std::size_t>(hit.column > 0 ? hit.column - 1 : 0, count);
  const std::size_t e = std::min<std::size_t>(s + hit.length, count);
  std::size_t from = s >= kContextBefore ? s - kContextBefore : 0;
  while (from < s && unicode::is_white_space(line[from])) ++from;
  // The ellipsis appears from s = 25 on, when at least one character was left out in front; at s =
  // 24 the context starts at 0 and is complete. White space skipped by the loop does not bring one
  // by itself.
  row.before = (s >= kContextBefore + 1 ? kEllipsis : "") + utf8::from_u32(std::u32string_view(line).substr(from, s - from));
  row.match = utf8::from_u32(std::u32string_view(line).substr(s, e - s));
  row.after = utf8::from_u32(std::u32string_view(line).substr(e, kContextAfter));
  return row;
}

const SearchPanelLayout& search_panel_layout() { return g_layout; }

void show_search_panel(app::App& app) {
  g_layout = SearchPanelLayout{};
  app::SearchState& search = app.search;
  // Taken once, so that the buttons and the progress line agree within a frame.
  const bool running = search.running.has_value();
  ImGui::Dummy(ImVec2(0.0f, 4.0f));

  // Heading: "Keyword:" and, at the right end, the button that collapses the panel.
  const std::string_view heading = app.text(78);
  ImGui::PushStyleColor(ImGuiCol_Text, accent_color());
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(heading.data(), heading.data() + heading.size());
  ImGui::PopStyleColor();
  const float hide_width = ImGui::CalcTextSize("\u00BB").x + ImGui::GetStyle().FramePadding.x * 2;
  ImGui::SameLine();
  // Pushes the button to the right end: with 200 left and a button 20 wide the cursor moves on by
  // 180. In a panel too narrow for it the cursor stays where it is.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x - hide_width, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
  if (ImGui::SmallButton("\u00BB##hide_search")) {
    app.settings.show_search_panel = false;
    app.settings_dirty = true;
  }
  ImGui::PopStyleColor();
  g_layout.hide_button = last_item_rect();
  hover_text(app.text(16));

  app::SearchAction action = search_box(app);

  if (ImGui::Checkbox(std::string(app.text(79)).c_str(), &app.settings.search_ignore_case)) app.settings_dirty = true;

  g_layout.search_file_enabled = app.open_note.has_value() && !running;
  if (search_button("##search_file", app.text(80), g_layout.search_file_enabled, "Ctrl+F, Enter", g_layout.search_file)) {
    // Replaces an action that Enter may have set in the same frame.
    action = app::SearchAction::File;
  }
  g_layout.search_folder_enabled = !running;
  if (search_button("##search_folder", app.text(81), g_layout.search_folder_enabled, "Shift+Enter",
                    g_layout.search_folder)) {
    action = app::SearchAction::Folder;
  }

  if (running) {
    spinner(ImGui::GetTextLineHeight());
    ImGui::SameLine();
    const std::string_view searching = app.text(82);
    ImGui::TextUnformatted(searching.data(), searching.data() + searching.size());
    ImGui::SameLine();
    // Only raises the cancel flag. The progress line stays for as long as search.running holds a
    // value.
    if (ImGui::Button(std::string(app.text(86)).c_str())) search.running->cancel->store(true);
    g_layout.stop = last_item_rect();
  } else if (search.status) {
    ImGui::TextWrapped("%s", app.search_status_line().c_str());
  }

  // Called in each frame, with None when nothing was asked for. It stands before the hit list so
  // that the list is drawn from the hits as they are after this call.
  app::start_search(app, action);

  ImGui::Separator();
  // The index is used at once on the same hits the list was drawn from, with nothing in between
  // that could replace them.
  if (auto clicked = show_search_results(app)) app::open_search_hit(app, search.hits[*clicked]);
}

void show_search_strip(app::App& app) {
  g_layout = SearchPanelLayout{};
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  const std::string_view show = app.text(17);
  const float width = ImGui::GetContentRegionAvail().x;

  const float glyph = 20.0f;
  // Centers the button of 28 points: with 40 available it starts 6 in.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((width - glyph - 8.0f) * 0.5f, 0.0f));
  bool expand = ImGui::InvisibleButton("##strip_search", ImVec2(glyph + 8.0f, glyph + 8.0f));
  g_layout.strip_search = last_item_rect();
  hover_text(fmt::format("{} (Ctrl+F)", show));
  if (ImGui::IsItemHovered()) {
    ImGui::GetWindowDrawList()->AddRectFilled(g_layout.strip_search.Min, g_layout.strip_search.Max,
                                              ImGui::GetColorU32(ImGuiCol_ButtonHovered), 4.0f);
  }
  paint_icon(ImGui::GetWindowDrawList(), Icon::Search,
             ImRect(ImVec2(g_layout.strip_search.Min.x + 4.0f, g_layout.strip_search.Min.y + 4.0f),
                    ImVec2(g_layout.strip_search.Max.x - 4.0f, g_layout.strip_search.Max.y - 4.0f)),
             true);

  const float small = ImGui::CalcTextSize("\u00AB").x + ImGui::GetStyle().FramePadding.x * 2;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((width - small) * 0.5f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
  // The |= still submits this button when the icon above was clicked; a short-circuiting || would
  // leave it out of that frame.
  expand |= ImGui::SmallButton("\u00AB##strip_expand");
  ImGui::PopStyleColor();
  g_layout.strip_expand = last_item_rect();
  hover_text(show);

  if (expand) {
    app.settings.show_search_panel = true;
    app.settings_dirty = true;
  }
}

}  // namespace qmrx::ui
