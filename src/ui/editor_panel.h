#pragma once
// The editor panel in the centre of the window: the open note's title row, the banner of a
// change on disk, the text field with its line numbers and search-term highlight, the edit
// menu, and the one-shot requests the rest of the window leaves in the application object.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qmrx::app {
class App;
}

namespace qmrx::ui {

void show_editor_panel(app::App& app);

// The changed-on-disk banner as drawn in the last frame: its rectangle and its buttons.
struct BannerLayout {
  struct Button {
    std::string label;
    ImRect rect;
  };
  ImRect rect;
  float right = 0.0f;
  std::vector<Button> buttons;
};
const BannerLayout& change_banner_layout();

// Lines of a text: 1 + its line feeds.
std::size_t count_lines(std::string_view text);
// The gutter: digits (at least two) of the line count times the width of "0", plus 14,
// at most 120; 4 without line numbers.
float gutter_width(std::size_t lines, float zero_width, bool line_numbers);

}  // namespace qmrx::ui
