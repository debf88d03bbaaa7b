/*
 * Checks the edit menu at two levels: the edits themselves, and which entries can be clicked. The
 * first test runs apply_edit_action on a table of texts and compares the returned result, the text
 * and the ImGui clipboard. The second draws the menu in a popup through MenuApp, which
 * clickable_actions drives frame by frame in the harness, clicking down the popup's rectangle and
 * gathering what show_edit_menu left in the result slot. The popup has to be drawn before its
 * rectangle is known, and asked to open again before each click.
 */
#include "ui/edit_menu.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <set>

#include "support/imgui_harness.h"

namespace qmrx::ui {
namespace {

struct MenuCase {
  const char* name;
  EditAction action;
  std::string text;
  // Offsets count characters, not bytes: cutting 1 to 2 from "a中b" removes the three-byte 中 and
  // leaves "ab".
  std::size_t start, end;
  bool editable;
  const char* clipboard;  // before the call
  std::string expected_text;
  EditResult expected;
  const char* expected_clipboard;  // after the call
};

TEST(EditMenu, ApplyEditAction) {
  test::ImGuiHarness harness;
  const MenuCase cases[] = {
      {"cut chinese middle", EditAction::Cut, "a中b", 1, 2, true, "", "ab", {1, 1, true}, "中"},
      {"cut refused read-only", EditAction::Cut, "abc", 0, 2, false, "", "abc", {0, 2, false}, ""},
      {"cut empty selection", EditAction::Cut, "abc", 1, 1, true, "", "abc", {1, 1, false}, ""},
      // The clipboard ends at a U+0000: only what it holds is removed.
      {"cut up to a nul", EditAction::Cut, std::string("ab\0cd", 5), 0, 5, true, "", std::string("\0cd", 3),
       {0, 0, true}, "ab"},
      {"cut from a nul", EditAction::Cut, std::string("a\0b", 3), 1, 3, true, "x", std::string("a\0b", 3),
       {1, 3, false}, "x"},
      {"copy clamps to the text", EditAction::Copy, "0123456789", 5, 99, false, "", "0123456789", {5, 10, false}, "56789"},
      {"paste at caret", EditAction::Paste, "ac", 1, 1, true, "b😀", "ab😀c", {3, 3, true}, "b😀"},
      {"paste over three with two", EditAction::Paste, "abcdef", 1, 4, true, "XY", "aXYef", {3, 3, true}, "XY"},
      {"paste empty clipboard", EditAction::Paste, "abc", 1, 2, true, "", "abc", {1, 2, false}, ""},
      {"paste refused read-only", EditAction::Paste, "abc", 1, 1, false, "X", "abc", {1, 1, false}, "X"},
      {"delete emoji", EditAction::Delete, "x😀y", 1, 2, true, "", "xy", {1, 1, true}, ""},
      {"delete refused read-only", EditAction::Delete, "xy", 0, 1, false, "", "xy", {0, 1, false}, ""},
      {"select all", EditAction::SelectAll, "中文", 1, 1, false, "", "中文", {0, 2, false}, ""},
      {"select all empty", EditAction::SelectAll, "", 0, 0, true, "", "", {0, 0, false}, ""},
  };
  for (const MenuCase& c : cases) {
    // Set anew for each case, because all of them share the harness's one clipboard and an earlier
    // cut or copy would show through.
    ImGui::SetClipboardText(c.clipboard);
    std::string text = c.text;
    EXPECT_EQ(apply_edit_action(c.action, text, c.start, c.end, c.editable), c.expected) << c.name;
    EXPECT_EQ(text, c.expected_text) << c.name;
    EXPECT_STREQ(ImGui::GetClipboardText(), c.expected_clipboard) << c.name;
  }
}

// Draws the menu as an open popup and keeps the slot and the popup's rectangle.
class MenuApp : public ui::RunnerApp {
 public:
  void update(ui::Frame&) override {
    if (open_next) {
      ImGui::OpenPopup("menu");
      open_next = false;
    }
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    if (ImGui::BeginPopup("menu")) {
      show_edit_menu(result, {"Cut", "Copy", "Paste", "Delete", "Select All"}, editable, has_selection);
      // Only between BeginPopup and EndPopup is the popup the current window, so its rectangle has
      // to be taken here.
      rect = ImGui::GetCurrentWindow()->Rect();
      ImGui::EndPopup();
    }
  }
  void save() override {}
  void on_exit() override {}
  bool open_next = true;
  bool editable = false;
  bool has_selection = true;
  std::uint8_t result = kNoEditAction;
  ImRect rect;
};

// Clicks down the whole menu and collects every action that a click chose.
std::set<int> clickable_actions(bool editable, bool has_selection) {
  test::ImGuiHarness harness;
  MenuApp app;
  app.editable = editable;
  app.has_selection = has_selection;
  harness.step(app);
  // ImGui sizes a new popup from the content measured in its first frame, so the rectangle is read
  // after the second.
  harness.step(app);
  const ImRect rect = app.rect;
  EXPECT_GE(rect.GetWidth(), 180.0f);
  std::set<int> acted;
  // Steps of 3 land at least once in any entry taller than that; repeated hits on one entry merge
  // in the set.
  for (float y = rect.Min.y + 1; y < rect.Max.y; y += 3) {
    // The slot is cleared so that a choice is not counted again for the next click, and the menu
    // is opened again in case the last click closed it.
    app.result = kNoEditAction;
    app.open_next = true;
    harness.step(app);
    harness.click(app, ImVec2(rect.Min.x + 40, y));
    if (app.result != kNoEditAction) acted.insert(app.result);
  }
  return acted;
}

TEST(EditMenu, EntriesAreEnabledByEditableAndSelection) {
  const auto as_set = [](std::initializer_list<EditAction> actions) {
    std::set<int> out;
    for (EditAction a : actions) out.insert(static_cast<int>(a));
    return out;
  };
  EXPECT_EQ(clickable_actions(false, true), as_set({EditAction::Copy, EditAction::SelectAll}));
  EXPECT_EQ(clickable_actions(true, false), as_set({EditAction::Paste, EditAction::SelectAll}));
  EXPECT_EQ(clickable_actions(true, true), as_set({EditAction::Cut, EditAction::Copy, EditAction::Paste,
                                                   EditAction::Delete, EditAction::SelectAll}));
}

}  // namespace
}  // namespace qmrx::ui
