#pragma once
// Where the settings and sync status windows drew their buttons in the last frame, and the
// texts they showed, so that the headless tests can click and read them.

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>
#include <vector>

namespace qmrx::ui {

struct DrawnButton {
  std::string label;
  ImRect rect;
  bool enabled = true;
};

// Forgets what the window drew before; called at the start of its step.
void begin_button_record(std::string_view window);
// Records the last item as a button of the window whose step is running.
void record_button(std::string_view label, bool enabled = true);
const std::vector<DrawnButton>& drawn_buttons(std::string_view window);

struct DrawnText {
  std::string text;
  ImU32 color = 0;
  // The last item's rectangle when it was recorded: the text's, when recorded right after it.
  ImRect rect;
};
// Records a text the running window step drew, with its colour.
void record_text(std::string_view text, ImU32 color);
const std::vector<DrawnText>& drawn_texts(std::string_view window);

}  // namespace qmrx::ui
