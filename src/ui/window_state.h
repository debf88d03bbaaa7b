#pragma once
// "window_state.ron": the runner's own record of the window geometry and the toolkit's UI
// memory (panel sizes, window positions), as a small RON text.

#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace qmrx::ui {

struct WindowState {
  std::optional<int> x;
  std::optional<int> y;
  int width = 0;
  int height = 0;
  bool maximized = false;
  bool fullscreen = false;
  // ImGui's own settings text (its .ini format).
  std::string ui_memory;

  bool operator==(const WindowState&) const = default;
};

std::string window_state_to_text(const WindowState& state);
Result<WindowState> parse_window_state(std::string_view text);

}  // namespace qmrx::ui
