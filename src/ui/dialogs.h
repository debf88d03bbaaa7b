#pragma once
// The body of the one modal dialog: its texts, fields and buttons. Buttons end the dialog
// (clearing `open`) and then call the application object's operations in the same frame.

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "app/dialog.h"
#include "ui/text.h"

namespace qmrx::app {
class App;
}

namespace qmrx::ui {

// Draws one frame of `dialog` inside the modal window; its fields are edited in place.
void show_dialogs(app::Dialog& dialog, const UiTexts& texts, bool& open, app::App& app);

// The buttons the dialog drew in the last frame, left to right on screen.
struct DialogButtonInfo {
  std::string label;
  ImRect rect;
  bool enabled = false;
};
const std::vector<DialogButtonInfo>& dialog_button_layout();

}  // namespace qmrx::ui
