#pragma once
// The About window's content: the product and its version, where the notes live, the
// update check with its result, the four data locations and the build line.

#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/text.h"

namespace qmrx::app {
class App;
}

namespace qmrx::ui {

// Draws one frame of the content inside the open About window.
void show_about_window(const UiTexts& texts, app::App& app);

// An update check's error as the window says it: a failed transfer or an error status in
// words of the interface language (the raw text, with the request's address, is in the
// log); a text of the update site itself unchanged.
std::string update_error_words(const UiTexts& texts, std::string_view error);

// "GCC 12.2.0 · Dear ImGui 1.92.2b · linux x86_64".
std::string build_line();

// What the window drew in its last frame, for tests: each text and link with its place.
struct AboutItem {
  std::string text;
  ImRect rect;
  bool link = false;
};
const std::vector<AboutItem>& about_layout();

}  // namespace qmrx::ui
