/*
 * Runs and draws a wrapping multi-line text field for one ImGui frame at a time. Callers attach
 * the text and then call show, which lays out the metrics, reserves the item, settles the keyboard
 * focus, applies mouse and then keys, and paints last. Character indices, byte offsets and screen
 * points meet in locate and char_at, which are near inverses and both read the wrapped rows kept
 * in rows_. The rows must be brought up to date with the buffer after an edit and before either of
 * them runs, which is why layout_metrics is called again after input. Coordinates are taken
 * relative to origin_, the scrolled screen position of the first row.
 */
#include "ui/editor_widget.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "ui/text_words.h"
#include "util/utf8.h"

namespace qmrx::ui {

namespace {

// A tab has this fixed advance wherever it stands and does not align to tab stops: with a space 4
// wide it is 16 wide.
constexpr int kTabSpaces = 4;

std::string utf8_of(char32_t c) { return utf8::encode(c); }

}  // namespace

// Wrapping, hit testing, caret placement and painting all measure through this one function; a
// different width in one of them would put the caret beside the glyphs. Line-break characters take
// no room, and 8 stands in until layout_metrics has fetched a baked font.
float EditorField::glyph_width(char32_t c) const {
  if (c == '\t') return tab_width_;
  if (c == '\r' || c == '\n') return 0.0f;
  return baked_ ? baked_->GetCharAdvance(static_cast<ImWchar>(c)) : 8.0f;
}

// Sets what glyph_width and the row arithmetic depend on, then lets the rows follow the buffer's
// edits. It has to run before rows are located in a frame and again after the buffer changes. The
// row height is rounded to whole points: size 16 gives 20, size 15 gives 19 from 18.75.
void EditorField::layout_metrics(const EditorFieldStyle& style, float wrap_width) {
  ImFont* font = style.font ? style.font : ImGui::GetFont();
  baked_ = font->GetFontBaked(style.font_size);
  row_height_ = std::round(style.font_size * kRowSpacing);
  tab_width_ = baked_->GetCharAdvance(' ') * kTabSpaces;
  EditorRows::Metrics metrics;
  metrics.wrap_width = wrap_width;
  metrics.narrow = baked_->GetCharAdvance('0');
  // The estimate for a wide character is at least two digits: with a digit 8 wide and a glyph 15
  // wide it is 16.
  metrics.wide = std::max(metrics.narrow * 2.0f, baked_->GetCharAdvance(0x4E2D));
  metrics.font = font;
  metrics.font_size = style.font_size;
  rows_.update(editing_.buffer(), metrics);
}

// Turns a character index into its line, the row within that line and the x relative to origin_.
// It may lay out the line, so it is not const and the row counts can change under a caller.
EditorField::Caret EditorField::locate(std::size_t pos) {
  const TextBuffer& buffer = editing_.buffer();
  const std::size_t byte = buffer.byte_of_char(pos);
  Caret caret;
  caret.line = buffer.line_of_byte(byte);
  const std::size_t start = buffer.line_start(caret.line);
  const auto& rows = rows_.rows(buffer, caret.line, [this](char32_t c) { return glyph_width(c); });
  // With row starts 0, 10 and 20, offset 10 makes upper_bound return index 2, and one less is row
  // 1 at x 0. The first start has to be 0, or offset 0 would have no row.
  const auto offset = static_cast<std::uint32_t>(byte - start);
  // A caret at a wrap point stands at the start of the next row.
  caret.row = static_cast<std::size_t>(std::upper_bound(rows.begin(), rows.end(), offset) - rows.begin()) - 1;
  const std::string_view row_text = buffer.line_text(caret.line).substr(rows[caret.row], offset - rows[caret.row]);
  caret.x = text_width(row_text, [this](char32_t c) { return glyph_width(c); });
  return caret;
}

// Turns a point relative to origin_ into a character index. Points above the text give its start
// and points below the last row its end, so a drag outside the text still selects sensibly.
std::size_t EditorField::char_at(float local_x, float local_y) {
  const TextBuffer& buffer = editing_.buffer();
  // Tested before the cast below, since a negative float has no defined value as an unsigned
  // integer.
  if (local_y < 0.0f) return 0;
  const auto global_row = static_cast<std::size_t>(local_y / row_height_);
  if (global_row >= rows_.total_rows()) return buffer.char_count();
  const auto [line, row] = rows_.line_of_row(global_row);
  const auto& rows = rows_.rows(buffer, line, [this](char32_t c) { return glyph_width(c); });
  const std::string_view text = buffer.line_text(line);
  // line_of_row may have counted an estimate that rows then replaced with the measured layout. If
  // row 4 was found by an estimate of 5 and the line really has 3 rows, the last one, 2, is used.
  const std::size_t row_index = std::min(row, rows.size() - 1);
  const std::size_t row_start = rows[row_index];
  // The last row ends at the line's content end, so a click far to the right stays within the
  // line's content.
  std::size_t row_end = row_index + 1 < rows.size() ? rows[row_index + 1] : buffer.line_content_end(line) - buffer.line_start(line);
  const std::string_view row_text = text.substr(row_start, row_end - row_start);
  std::size_t offset = row_start + hit_test(row_text, local_x, [this](char32_t c) { return glyph_width(c); });
  // A click past the end of a wrapped row lands before its last character, not after it.
  if (row_index + 1 < rows.size() && offset == row_end && offset > row_start) {
    // For a row from 10 to 20 the hit is 20, which locate would show at the start of the next row.
    // Stepping to 19 and then down to a character boundary keeps the caret on the clicked row
    // without splitting a multi-byte character.
    offset = utf8::floor_boundary(text, offset - 1);
  }
  return buffer.char_of_byte(buffer.line_start(line) + offset);
}

// Moves by visual rows, not lines. The x of the first vertical step is remembered in desired_x_,
// so passing through a short row does not lose the column; handle_keys and handle_mouse clear it
// on other moves.
std::size_t EditorField::move_vertically(std::size_t pos, std::ptrdiff_t rows) {
  const Caret caret = locate(pos);
  if (!desired_x_) desired_x_ = caret.x;
  const auto current = static_cast<std::ptrdiff_t>(rows_.first_row(caret.line) + caret.row);
  const std::ptrdiff_t target = current + rows;
  if (target < 0) return 0;
  if (target >= static_cast<std::ptrdiff_t>(rows_.total_rows())) return editing_.buffer().char_count();
  const float keep = *desired_x_;
  // Aims at the middle of the row so that rounding cannot fall into a neighbour: row 7 at height
  // 20 gives y 150, and 150 / 20 truncates back to 7.
  const std::size_t result = char_at(keep, (static_cast<float>(target) + 0.5f) * row_height_);
  return result;
}

// Handles at most one key command per frame, the first that matches in the chain, and then the
// queued text. Moving, selecting and copying also work in a read-only field; commands that edit
// are tested together with editable.
void EditorField::handle_keys(bool editable, std::size_t page_rows) {
  ImGuiContext& g = *GImGui;
  const ImGuiIO& io = g.IO;
  const ImGuiID id = id_;
  // The field does not hold the active id while typing, so it claims these keys explicitly to keep
  // ImGui's navigation and other items from acting on them too.
  for (ImGuiKey key : {ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_UpArrow, ImGuiKey_DownArrow,
                       ImGuiKey_Enter, ImGuiKey_KeypadEnter, ImGuiKey_Delete, ImGuiKey_Backspace, ImGuiKey_Home,
                       ImGuiKey_End, ImGuiKey_PageUp, ImGuiKey_PageDown}) {
    ImGui::SetKeyOwner(key, id);
  }
  // Tab is text while editing; otherwise it moves the focus as in any field.
  if (editable) ImGui::SetKeyOwner(ImGuiKey_Tab, id);
  // Marks the four directions as in use, so arrow keys move the caret and not the navigation
  // focus.
  g.ActiveIdUsingNavDirMask |= (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right) | (1 << ImGuiDir_Up) | (1 << ImGuiDir_Down);

  const TextBuffer& buffer = editing_.buffer();
  // A copy from before the key, compared afterwards to tell whether the key changed the selection.
  const Selection sel = editing_.selection();
  const bool shift = io.KeyShift;
  const bool ctrl = io.KeyCtrl;
  const ImGuiInputFlags repeat = ImGuiInputFlags_Repeat;
  bool vertical = false;
  const auto move = [&](std::size_t to) { editing_.set_caret(to, shift); };

  if (ImGui::IsKeyPressed(ImGuiKey_LeftArrow)) {
    // Without Shift or Ctrl, an arrow collapses a selection to its edge instead of stepping: from
    // 3 to 8, Left goes to 3 and Right to 8.
    if (!shift && !sel.empty() && !ctrl) move(sel.start());
    else move(ctrl ? prev_word(buffer, sel.caret) : prev_char(buffer, sel.caret));
  } else if (ImGui::IsKeyPressed(ImGuiKey_RightArrow)) {
    if (!shift && !sel.empty() && !ctrl) move(sel.end());
    else move(ctrl ? next_word(buffer, sel.caret) : next_char(buffer, sel.caret));
  } else if (ImGui::IsKeyPressed(ImGuiKey_UpArrow)) {
    vertical = true;
    move(move_vertically(sel.caret, -1));
  } else if (ImGui::IsKeyPressed(ImGuiKey_DownArrow)) {
    vertical = true;
    move(move_vertically(sel.caret, 1));
  } else if (ImGui::IsKeyPressed(ImGuiKey_PageUp)) {
    vertical = true;
    move(move_vertically(sel.caret, -static_cast<std::ptrdiff_t>(page_rows)));
    // Asks the view to move by as many rows as the caret. If the caret lies outside the current
    // view, scroll_to_char in show sets its own target afterwards.
    ImGui::SetScrollY(ImGui::GetScrollY() - static_cast<float>(page_rows) * row_height_);
  } else if (ImGui::IsKeyPressed(ImGuiKey_PageDown)) {
    vertical = true;
    move(move_vertically(sel.caret, static_cast<std::ptrdiff_t>(page_rows)));
    ImGui::SetScrollY(ImGui::GetScrollY() + static_cast<float>(page_rows) * row_height_);
  } else if (ImGui::IsKeyPressed(ImGuiKey_Home)) {
    if (ctrl) {
      move(0);
    } else {
      // Home goes to the start of the visual row, so in a wrapped line it is not always the start
      // of the line.
      const Caret caret = locate(sel.caret);
      const auto& rows = rows_.rows(buffer, caret.line, [this](char32_t c) { return glyph_width(c); });
      move(buffer.char_of_byte(buffer.line_start(caret.line) + rows[caret.row]));
    }
  } else if (ImGui::IsKeyPressed(ImGuiKey_End)) {
    if (ctrl) {
      move(buffer.char_count());
    } else {
      const Caret caret = locate(sel.caret);
      const auto& rows = rows_.rows(buffer, caret.line, [this](char32_t c) { return glyph_width(c); });
      std::size_t end = buffer.line_content_end(caret.line);
      // The end of a wrapped row is just before the first character of the next one.
      if (caret.row + 1 < rows.size()) {
        // If the next row starts at 20, the caret goes to the character boundary at or before 19;
        // at 20 it would appear on the next row.
        end = buffer.line_start(caret.line) + utf8::floor_boundary(buffer.line_text(caret.line), rows[caret.row + 1] - 1);
      }
      move(buffer.char_of_byte(end));
    }
  } else if (ImGui::Shortcut(ImGuiMod_Ctrl | ImGuiKey_A, 0, id)) {
    editing_.select_all();
  } else if (ImGui::Shortcut(ImGuiMod_Ctrl | ImGuiKey_C, 0, id) || ImGui::Shortcut(ImGuiMod_Ctrl | ImGuiKey_Insert, 0, id)) {
    // With nothing selected the clipboard keeps its content.
    if (!sel.empty()) ImGui::SetClipboardText(editing_.selected_text().c_str());
  } else if (editable && (ImGui::Shortcut(ImGuiMod_Ctrl | ImGuiKey_X, repeat, id) ||
                          ImGui::Shortcut(ImGuiMod_Shift | ImGuiKey_Delete, repeat, id))) {
    if (!sel.empty()) {
      if (const std::string cut = editing_.cut(); !cut.empty()) ImGui::SetClipboardText(cut.c_str());
    }
  } else if (editable && (ImGui::Shortcut(ImGuiMod_Ctrl | ImGuiKey_V, repeat, id) ||
                          ImGui::Shortcut(ImGuiMod_Shift | ImGuiKey_Insert, repeat, id))) {
    const char* clip = ImGui::GetClipboardText();
    // ImGui returns null when the clipboard has no text, so the pointer is tested before it is
    // read.
    if (clip != nullptr && *clip != '\0') editing_.insert(utf8::decode_lossy(clip));
  } else if (editable && ImGui::Shortcut(ImGuiMod_Ctrl | ImGuiKey_Z, repeat, id)) {
    editing_.undo();
  } else if (editable && (ImGui::Shortcut(ImGuiMod_Ctrl | ImGuiKey_Y, repeat, id) ||
                          ImGui::Shortcut(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Z, repeat, id))) {
    editing_.redo();
  } else if (editable && ImGui::IsKeyPressed(ImGuiKey_Delete)) {
    // IsKeyPressed ignores modifiers, so this branch must stay below the Shift+Delete cut, or that
    // chord would end here. Ctrl first extends an empty selection to the next word, which the
    // deletion then takes as its range.
    if (ctrl && sel.empty()) editing_.set_caret(next_word(buffer, sel.caret), true);
    editing_.delete_forward();
  } else if (editable && ImGui::IsKeyPressed(ImGuiKey_Backspace)) {
    if (ctrl && sel.empty()) editing_.set_caret(prev_word(buffer, sel.caret), true);
    editing_.backspace();
  } else if (editable && (ImGui::IsKeyPressed(ImGuiKey_Enter) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter))) {
    editing_.type("\n");
  } else if (editable && ImGui::Shortcut(ImGuiKey_Tab, repeat, id)) {
    editing_.type("\t");
  }
  // A selection changed by any key other than the vertical ones forgets the remembered column; Up,
  // Down and the page keys keep it.
  if (!vertical && editing_.selection() != sel) desired_x_.reset();
  if (editing_.selection() != sel) desired_x_ = vertical ? desired_x_ : std::nullopt;

  // Typed and committed input-method text; Ctrl chords are not text (AltGr is Ctrl+Alt).
  ImGuiIO& mutable_io = ImGui::GetIO();
  if (mutable_io.InputQueueCharacters.Size > 0) {
    if (editable && !(io.KeyCtrl && !io.KeyAlt)) {
      std::string typed;
      for (const ImWchar c : mutable_io.InputQueueCharacters) {
        if (c < 0x20 || c == 0x7F) continue;  // Tab and Enter arrive as keys
        typed += utf8_of(static_cast<char32_t>(c));
      }
      if (!typed.empty()) {
        editing_.type(typed);
        desired_x_.reset();
      }
    }
    // Emptied even when the text was refused, so that a later widget in the same frame does not
    // receive it.
    mutable_io.InputQueueCharacters.resize(0);
  }
}

// Follows one press from click to release: the click places the caret or selects a word, movement
// extends the selection, and any frame without the button ends the drag.
void EditorField::handle_mouse(bool hovered, const ImRect& visible) {
  const ImGuiIO& io = ImGui::GetIO();
  // Over the gutter of a view scrolled sideways, the pointer stands at the first visible column.
  const auto at_mouse = [&] {
    // origin_ already includes the scroll, so subtracting it from the pointer gives the position
    // char_at expects.
    return char_at(std::max(io.MousePos.x, visible.Min.x + gutter_) - origin_.x, io.MousePos.y - origin_.y);
  };
  if (hovered && io.MouseClicked[0]) {
    const std::size_t pos = at_mouse();
    if (io.MouseClickedCount[0] >= 2) {
      const auto [start, end] = word_at(editing_.buffer(), pos);
      editing_.set_selection({start, end});
    } else {
      editing_.set_caret(pos, io.KeyShift);
    }
    desired_x_.reset();
    dragging_ = true;
  } else if (dragging_ && io.MouseDown[0]) {
    // Only movement extends the selection. Otherwise a button held still after a double click
    // would replace the selected word in the next frame.
    if (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f) editing_.set_caret(at_mouse(), true);
    // Dragging past the edges scrolls.
    if (io.MousePos.y < visible.Min.y) ImGui::SetScrollY(ImGui::GetScrollY() - row_height_);
    // Scrolls one row for each frame the pointer stays outside.
    if (io.MousePos.y > visible.Max.y) ImGui::SetScrollY(ImGui::GetScrollY() + row_height_);
  } else {
    dragging_ = false;
  }
}

// Walks the lines from the top of the view until one starts below it, laying out just those. In
// each row the matches are drawn first, then the selection, then the text, so the glyphs stay on
// top.
void EditorField::paint(const EditorFieldStyle& style, const ImRect& visible, bool active) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImFont* font = style.font ? style.font : ImGui::GetFont();
  const TextBuffer& buffer = editing_.buffer();
  const GlyphWidth width = [this](char32_t c) { return glyph_width(c); };
  const Selection sel = editing_.selection();
  const std::size_t sel_from = buffer.byte_of_char(sel.start());
  const std::size_t sel_to = buffer.byte_of_char(sel.end());
  const float number_size = style.font_size * 0.85f;
  ImFontBaked* number_baked = font->GetFontBaked(number_size);
  painted_numbers_.clear();
  // The gutter stays at the view's left edge when the text scrolls sideways; the text passes
  // under it, clipped, instead of drawing over the numbers.
  numbers_right_ = visible.Min.x + gutter_ - 8.0f;
  struct Number {
    char digits[24];
    int length;
    float x, y;
  };
  // Collected here and drawn after the text's clip rectangle is popped, because that rectangle
  // excludes the gutter.
  std::vector<Number> numbers;

  const float top = visible.Min.y - origin_.y;
  // With the view 50 below the first row and rows 20 high this is row 2; while the top padding
  // shows, the difference is negative and row 0 is used.
  std::size_t row = top > 0.0f ? static_cast<std::size_t>(top / row_height_) : 0;
  // Returns before the clip rectangle is pushed, so pushes and pops stay balanced.
  if (rows_.total_rows() == 0) return;
  draw->PushClipRect(ImVec2(visible.Min.x + gutter_ - 1.0f, visible.Min.y), visible.Max, true);
  auto [line, row_in_line] = rows_.line_of_row(std::min(row, rows_.total_rows() - 1));
  row = rows_.first_row(line);  // start at the line's first row: measuring may move rows
  row_in_line = 0;

  const auto x_of = [&](std::string_view row_text, std::size_t offset) { return text_width(row_text.substr(0, offset), width); };
  for (; line < buffer.line_count(); ++line) {
    // Asked afresh for each line, since laying out the previous one may have replaced its
    // estimated row count.
    const float line_top = origin_.y + static_cast<float>(rows_.first_row(line)) * row_height_;
    if (line_top > visible.Max.y) break;
    const auto& rows = rows_.rows(buffer, line, width);
    const std::size_t line_start = buffer.line_start(line);
    const std::string_view line_text = buffer.line_text(line);
    // Only a line's first row carries its number, so a line whose first row is above the view
    // shows none.
    if (style.line_numbers && line_top + row_height_ >= visible.Min.y) {
      Number number{};
      number.length = std::snprintf(number.digits, sizeof number.digits, "%zu", line + 1);
      float w = 0.0f;
      // The digits' widths are summed so that the number can end at numbers_right_.
      for (int i = 0; i < number.length; ++i) w += number_baked->GetCharAdvance(static_cast<ImWchar>(number.digits[i]));
      number.x = numbers_right_ - w;
      number.y = line_top + 1.0f;
      numbers.push_back(number);
      painted_numbers_.emplace_back(line + 1, line_top);
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const float y = line_top + static_cast<float>(r) * row_height_;
      if (y + row_height_ < visible.Min.y) continue;
      if (y > visible.Max.y) break;
      const std::size_t row_begin = rows[r];
      const std::size_t row_end = r + 1 < rows.size() ? rows[r + 1] : line_text.size();
      const std::string_view row_text = line_text.substr(row_begin, row_end - row_begin);
      const std::size_t abs_begin = line_start + row_begin;
      const std::size_t abs_end = line_start + row_end;
      // Takes byte offsets in the buffer and cuts them to this row. For a row from 100 to 120, a
      // range from 110 to 130 fills offsets 10 to 20; a range wholly outside clamps to one point
      // and draws nothing.
      const auto paint_range = [&](std::size_t from, std::size_t to, ImU32 colour, bool through_end) {
        const std::size_t a = std::clamp(from, abs_begin, abs_end) - abs_begin;
        const std::size_t b = std::clamp(to, abs_begin, abs_end) - abs_begin;
        if (a == b && !through_end) return;
        const float x0 = origin_.x + x_of(row_text, a);
        float x1 = origin_.x + x_of(row_text, b);
        if (through_end) x1 += std::max(4.0f, glyph_width(' '));
        draw->AddRectFilled(ImVec2(x0, y), ImVec2(x1, y + row_height_), colour);
      };
      // Matches: binary search for the first that ends after this row's start.
      auto it = std::lower_bound(highlights_.begin(), highlights_.end(), abs_begin,
                                 [](const ByteRange& m, std::size_t at) { return m.end <= at; });
      // The search and this loop need highlights_ in ascending order without overlaps. A match
      // that crosses a wrap is painted in part on each row it touches.
      for (; it != highlights_.end() && it->start < abs_end; ++it) paint_range(it->start, it->end, style.highlight, false);
      if (sel_from < sel_to && sel_from <= abs_end && sel_to >= abs_begin) {
        // A selection continuing past the line's last row is filled a little beyond the text,
        // which also makes an empty line inside it visible.
        const bool through = sel_to > abs_end && r + 1 == rows.size();
        paint_range(sel_from, sel_to, style.selection, through);
      }
      // The text, in pieces between tabs and carriage returns, which ImGui does not lay out.
      float x = origin_.x;
      std::size_t piece = 0;
      // Runs one step past the end to flush the last piece. For "ab", a tab and "cd", the tab at 2
      // draws 0 to 2 and adds the tab's width, and index 5 draws 3 to 5.
      for (std::size_t i = 0; i <= row_text.size(); ++i) {
        if (i < row_text.size() && row_text[i] != '\t' && row_text[i] != '\r') continue;
        if (i > piece) {
          // Centres the glyphs in the row: height 20 and size 16 leave 2 above.
          draw->AddText(font, style.font_size, ImVec2(x, y + (row_height_ - style.font_size) * 0.5f), style.text,
                        row_text.data() + piece, row_text.data() + i);
          x += text_width(row_text.substr(piece, i - piece), width);
        }
        if (i < row_text.size()) x += glyph_width(static_cast<unsigned char>(row_text[i]));
        piece = i + 1;
      }
    }
  }
  if (active) {
    const Caret caret = locate(sel.caret);
    const float y = origin_.y + static_cast<float>(rows_.first_row(caret.line) + caret.row) * row_height_;
    const float x = origin_.x + caret.x;
    draw->AddLine(ImVec2(x, y), ImVec2(x, y + row_height_), style.text, 1.0f);
  }
  draw->PopClipRect();
  for (const Number& number : numbers) {
    draw->AddText(font, number_size, ImVec2(number.x, number.y), style.line_number, number.digits,
                  number.digits + number.length);
  }
}

// Call this before show. A new document name replaces the text and puts the caret at the start;
// under the same name only an outside change has any effect.
void EditorField::attach(const std::string& document, const GapText& text) {
  if (document != document_) {
    document_ = document;
    editing_.reset(text);
    editing_.set_selection({0, 0});
    desired_x_.reset();
  } else if (editing_.sync_external(text)) {
    // Brings the rows up to date with the last metrics, so positions can be located before the
    // next show.
    rows_.update(editing_.buffer(), rows_.metrics());
  }
}

// Runs the whole frame in a fixed order. The text's address is kept as the mirror only during this
// call, so every way out has to reach the reset near the end.
EditorFieldOutput EditorField::show(GapText& text, bool editable, const EditorFieldStyle& style) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  EditorFieldOutput out;
  editing_.set_mirror(&text);

  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // Kept at 1 or more, because a width of 0 means no wrapping: with 8 available, a gutter of 4 and
  // padding of 6, the result is 1 and not -2.
  const float wrap_width = style.word_wrap ? std::max(avail.x - style.gutter - kFieldPadRight, 1.0f) : 0.0f;
  // A zoom keeps the line that was at the top of the view there, instead of the pixel offset.
  std::optional<std::size_t> top_line;
  // Has to read the old row height and rows before layout_metrics replaces them. A scroll of 104
  // with padding 4 and height 20 is row 5, whose line is then found at its new place.
  if (row_height_ > 0.0f && window->Scroll.y > 0.0f && rows_.total_rows() > 0 &&
      rows_.metrics().font_size > 0.0f && rows_.metrics().font_size != style.font_size) {
    const auto row = static_cast<std::size_t>(std::max(0.0f, window->Scroll.y - kFieldPadTop) / row_height_);
    top_line = rows_.line_of_row(std::min(row, rows_.total_rows() - 1)).first;
  }
  layout_metrics(style, wrap_width);
  if (top_line) {
    ImGui::SetScrollY(*top_line == 0 ? 0.0f : kFieldPadTop + static_cast<float>(rows_.first_row(*top_line)) * row_height_);
  }
  gutter_ = std::floor(style.gutter);
  origin_ = ImVec2(pos.x + gutter_, pos.y + kFieldPadTop);

  const float content_height = static_cast<float>(rows_.total_rows()) * row_height_;
  const float height = std::max(content_height + kFieldPadTop + kFieldPadBottom, style.min_height);
  // Without wrapping the width comes from an estimate of the widest line, so the sideways range is
  // approximate.
  const float width = style.word_wrap ? avail.x : std::max(avail.x, std::floor(style.gutter) + rows_.widest_estimate() + kFieldPadRight);
  const ImRect bb(pos, ImVec2(pos.x + width, pos.y + height));
  ImGui::ItemSize(bb);
  ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true);
  const bool added = ImGui::ItemAdd(bb, id_);
  ImGui::PopItemFlag();
  ImRect visible = window->ClipRect;
  visible.ClipWithFull(bb);

  const bool hovered = added && ImGui::ItemHoverable(bb, id_, ImGuiItemFlags_None);
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  out.hovered = hovered;
  out.secondary_clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right);

  // The field keeps the keyboard focus without holding ImGui's active id (which would keep
  // the other windows' buttons from reacting to the click that leaves the field); the
  // active id is held only while the mouse drags a selection.
  const bool clicked_here = hovered && g.IO.MouseClicked[0];
  if (focus_requested_ || clicked_here || g.NavActivateId == id_) {
    focused_ = true;
    ImGui::SetFocusID(id_, window);
    ImGui::FocusWindow(window);
  } else if (focused_ && ((g.IO.MouseClicked[0] && !hovered) || (g.ActiveId != 0 && g.ActiveId != id_) ||
                          (g.NavWindow != nullptr && g.NavWindow != window))) {
    // Focus is lost to a click elsewhere, another active item or another window.
    focused_ = false;
  }
  // A request counts for one frame only.
  focus_requested_ = false;
  if (clicked_here) {
    ImGui::SetActiveID(id_, window);
  } else if (g.ActiveId == id_ && !g.IO.MouseDown[0]) {
    ImGui::ClearActiveID();
  }
  if (g.ActiveId == id_) ImGui::SetKeyOwner(ImGuiKey_MouseLeft, id_);
  const bool active = focused_;
  if (active) {
    const Selection before = editing_.selection();
    handle_mouse(hovered, visible);
    // A page is one row less than fits, so one row stays as context: a height of 400 with rows of
    // 20 gives 19. A tiny view still moves by 1.
    const auto page_rows = static_cast<std::size_t>(std::max(1.0f, std::floor(visible.GetHeight() / row_height_) - 1.0f));
    handle_keys(editable, page_rows);
    // Follow the caret when keys or a drag moved it.
    if (editing_.selection() != before) {
      // The keys may have edited the buffer, so the rows must follow before scroll_to_char locates
      // the caret. A plain click does not scroll, as its caret is already under the pointer.
      layout_metrics(style, wrap_width);
      if (!(hovered && g.IO.MouseClicked[0])) scroll_to_char(editing_.selection().caret, 0.0f);
    }
  } else {
    dragging_ = false;
  }
  // Also needed when the selection is unchanged, as after deleting the character ahead of the
  // caret; paint must not use rows of the older text.
  layout_metrics(style, wrap_width);

  // Background, then the read-only frame's outline.
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(bb.Min, bb.Max, style.background, style.rounding);
  if (style.border_size > 0.0f) draw->AddRect(bb.Min, bb.Max, style.border, style.rounding, 0, style.border_size);
  paint(style, visible, active);

  editing_.set_mirror(nullptr);
  out.changed = editing_.take_changed();
  out.text_origin = origin_;
  out.selection = editing_.selection();
  return out;
}

// Moves the view by the least distance that shows the caret. It relies on origin_, gutter_ and
// row_height_ from show and on the same window being current.
void EditorField::scroll_to_char(std::size_t pos, float margin) {
  const Caret caret = locate(pos);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float x = origin_.x + caret.x;
  const float y = origin_.y + static_cast<float>(rows_.first_row(caret.line) + caret.row) * row_height_;
  const ImRect rect(ImVec2(x - margin, y - margin), ImVec2(x + 1.0f + margin, y + row_height_ + margin));
  ImRect view = window->InnerRect;
  view.Min.x += gutter_;  // the text's view starts right of the gutter, which stays in place
  // Screen to content coordinates: the scroll is the offset of the view within the content.
  if (rect.Min.x < view.Min.x) ImGui::SetScrollX(window->Scroll.x - (view.Min.x - rect.Min.x));
  else if (rect.Max.x > view.Max.x) ImGui::SetScrollX(window->Scroll.x + (rect.Max.x - view.Max.x));
  // With the caret's top at 80, the view's top at 100 and a scroll of 300, the new scroll is 280.
  if (rect.Min.y < view.Min.y) ImGui::SetScrollY(window->Scroll.y - (view.Min.y - rect.Min.y));
  else if (rect.Max.y > view.Max.y) ImGui::SetScrollY(window->Scroll.y + (rect.Max.y - view.Max.y));
}

}  // namespace qmrx::ui
