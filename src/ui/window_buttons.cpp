/*
 * Keeps the recorded buttons and texts by window name. begin_button_record empties a window's
 * lists and makes it the current one, and later records go there until the next begin, so it has
 * to run before a window's first record.
 */
#include "ui/window_buttons.h"

#include <map>

namespace qmrx::ui {
namespace {

std::map<std::string, std::vector<DrawnButton>, std::less<>> g_buttons;
std::map<std::string, std::vector<DrawnText>, std::less<>> g_texts;
std::string g_current;

}  // namespace

void begin_button_record(std::string_view window) {
  g_current = std::string(window);
  g_buttons[g_current].clear();
  g_texts[g_current].clear();
}

void record_button(std::string_view label, bool enabled) {
  g_buttons[g_current].push_back({std::string(label), ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), enabled});
}

const std::vector<DrawnButton>& drawn_buttons(std::string_view window) {
  // An unknown window gets this shared empty list, because a reference must outlive the call;
  // find, unlike operator[], adds no entry.
  static const std::vector<DrawnButton> none;
  const auto it = g_buttons.find(window);
  return it == g_buttons.end() ? none : it->second;
}

void record_text(std::string_view text, ImU32 color) {
  g_texts[g_current].push_back({std::string(text), color, GImGui->LastItemData.Rect});
}

const std::vector<DrawnText>& drawn_texts(std::string_view window) {
  static const std::vector<DrawnText> none;
  const auto it = g_texts.find(window);
  return it == g_texts.end() ? none : it->second;
}

}  // namespace qmrx::ui
