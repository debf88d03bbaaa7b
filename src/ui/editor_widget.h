#pragma once
// The editor's text field, drawn on ImGui's draw list inside the current (scrolling)
// window: only the visible rows are laid out and painted, with an optional line-number
// gutter, the search term's matches behind the text, and the selection. Caret and
// selection are character indices; every edit is applied to the caller's text in place,
// touching only the bytes it changes.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "ui/editor_rows.h"
#include "ui/text_editing.h"
#include "ui/text_highlight.h"

namespace qmrx::ui {

struct EditorFieldStyle {
  ImFont* font = nullptr;
  float font_size = 16.0f;
  bool word_wrap = true;
  bool line_numbers = true;
  float gutter = 4.0f;  // left inner margin, points
  // The least height of the field, padding included; the rows fill at least that.
  float min_height = 0.0f;
  ImU32 text = IM_COL32(0, 0, 0, 255);
  ImU32 background = IM_COL32(255, 255, 255, 255);
  ImU32 highlight = IM_COL32(255, 229, 143, 255);
  ImU32 line_number = IM_COL32(136, 136, 136, 255);
  ImU32 selection = IM_COL32(0, 120, 215, 90);
  // Read-only frame: outline colour and thickness, corner radius.
  ImU32 border = 0;
  float border_size = 0.0f;
  float rounding = 0.0f;
};

struct EditorFieldOutput {
  bool changed = false;  // the text was edited in this frame
  bool hovered = false;
  bool secondary_clicked = false;
  ImVec2 text_origin{};  // screen position of the text's first row (after the gutter)
  Selection selection;
};

// Inner margins of the field besides the gutter.
inline constexpr float kFieldPadRight = 6.0f;
inline constexpr float kFieldPadTop = 4.0f;
inline constexpr float kFieldPadBottom = 4.0f;
// Rows are this many times the font size apart.
inline constexpr float kRowSpacing = 1.25f;

// The remembered state of a field: its text, selection, undo history and layout cache.
class EditorField {
 public:
  explicit EditorField(ImGuiID id) : id_(id) {}

  ImGuiID id() const { return id_; }
  TextEditing& editing() { return editing_; }
  Selection selection() const { return editing_.selection(); }
  void set_selection(Selection selection) { editing_.set_selection(selection); }

  // Follows the caller's text before a frame or after changing it. `document` names the
  // text: a different one drops the undo history; a text changed outside the field under the
  // same name becomes one undo step.
  // The text's revision tells whether it changed outside the field, so an unchanged text
  // costs nothing to follow.
  void attach(const std::string& document, const GapText& text);
  // Draws the field for one frame, repeating each edit on `text` (attached before).
  EditorFieldOutput show(GapText& text, bool editable, const EditorFieldStyle& style);

  // The matches painted behind the text from the next frame on; the caller finds them.
  void set_highlights(std::vector<ByteRange> highlights) { highlights_ = std::move(highlights); }
  void request_focus() { focus_requested_ = true; }
  // Scrolls the current window so that a caret at `pos`, widened by `margin`, is visible.
  void scroll_to_char(std::size_t pos, float margin);

  // The line numbers painted in the last frame with the top of their row (screen y).
  const std::vector<std::pair<std::size_t, float>>& painted_line_numbers() const { return painted_numbers_; }
  // Where the line numbers end on the right in the last frame (screen x).
  float line_numbers_right() const { return numbers_right_; }

 private:
  struct Caret {
    std::size_t line = 0;
    std::size_t row = 0;  // row inside the line
    float x = 0.0f;
  };

  float glyph_width(char32_t c) const;
  void layout_metrics(const EditorFieldStyle& style, float wrap_width);
  Caret locate(std::size_t pos);
  std::size_t char_at(float local_x, float local_y);
  std::size_t move_vertically(std::size_t pos, std::ptrdiff_t rows);
  void handle_keys(bool editable, std::size_t page_rows);
  void handle_mouse(bool hovered, const ImRect& visible);
  void paint(const EditorFieldStyle& style, const ImRect& visible, bool active);

  ImGuiID id_;
  TextEditing editing_;
  EditorRows rows_;
  std::string document_;
  ImFontBaked* baked_ = nullptr;
  float row_height_ = 20.0f;
  float tab_width_ = 32.0f;
  ImVec2 origin_{};  // screen position of the text's first row
  float gutter_ = 4.0f;  // the gutter's width, whole points
  std::optional<float> desired_x_;
  bool dragging_ = false;
  bool focus_requested_ = false;
  bool focused_ = false;
  std::vector<ByteRange> highlights_;
  std::vector<std::pair<std::size_t, float>> painted_numbers_;
  float numbers_right_ = 0.0f;
};

}  // namespace qmrx::ui
