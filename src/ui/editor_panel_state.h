#pragma once
// What the editor panel keeps between frames: its one text field (whatever note is open)
// and the search-term matches it last found.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string>

#include "ui/editor_widget.h"

namespace qmrx::ui {

struct EditorPanelState {
  EditorField field{ImHashStr("qmrx_editor")};
  std::uint64_t highlight_revision = 0;
  std::string highlight_term;
  bool highlight_ignore_case = false;
  bool highlight_valid = false;
  // The note shown last frame and whether it was being edited: a note that leaves edit mode
  // (saved or cancelled) shows its line starts again.
  std::string shown_path;
  bool shown_editing = false;
};

}  // namespace qmrx::ui
