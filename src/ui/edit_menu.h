#pragma once
// The small edit menu of the window's text fields and the operation behind it, on
// selections counted in characters.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/gap_text.h"

namespace qmrx::ui {

enum class EditAction : std::uint8_t { Cut = 0, Copy = 1, Paste = 2, Delete = 3, SelectAll = 4 };

// The menu's result slot holds this while nothing was chosen.
inline constexpr std::uint8_t kNoEditAction = 255;

struct EditResult {
  std::size_t start = 0;
  std::size_t end = 0;
  bool changed = false;
  bool operator==(const EditResult&) const = default;
};

// The five labels in the order Cut, Copy, Paste, Delete, Select All.
using EditMenuLabels = std::array<std::string_view, 5>;

// Fills an open context menu; a chosen entry writes its action into `result` and closes
// the menu.
void show_edit_menu(std::uint8_t& result, const EditMenuLabels& labels, bool editable, bool has_selection);

// Where the entries of the last drawn edit menu stood, in the order of `EditAction`.
const std::array<ImRect, 5>& edit_menu_item_rects();

// Carries out `action` on the characters [start, end) of `text` (clamped), through the
// UI toolkit's clipboard, and returns the selection to show afterwards.
EditResult apply_edit_action(EditAction action, std::string& text, std::size_t start, std::size_t end, bool editable);
EditResult apply_edit_action(EditAction action, GapText& text, std::size_t start, std::size_t end, bool editable);

}  // namespace qmrx::ui
