#include "ui/editor_panel.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "../app/app_test_support.h"
#include "ui/editor_panel_state.h"
#include "ui/status_bar.h"

namespace qmrx::ui {

namespace {

using app::AppFixture;
using app::note;

TEST(EditorPanel, GutterWidth) {
  struct Case {
    std::size_t lines;
    float zero;
    bool numbers;
    float expected;
  };
  const Case cases[] = {
      {1, 7.0f, true, 2 * 7.0f + 14},    // an empty note still has two digits
      {99, 7.0f, true, 2 * 7.0f + 14},
      {100, 7.0f, true, 3 * 7.0f + 14},
      {12345, 7.0f, true, 5 * 7.0f + 14},
      {100, 50.0f, true, 120.0f},        // a very large font stops at 120
      {100, 7.0f, false, 4.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(gutter_width(c.lines, c.zero, c.numbers), c.expected) << c.lines;
  EXPECT_EQ(count_lines(""), 1u);
  EXPECT_EQ(count_lines("a\r\nb\n"), 3u);
}

TEST(EditorPanel, PendingInsertOnlyWhileEditing) {
  AppFixture f;
  f.app->open_note = note("a.txt", "ab中\ncd", false);
  f.app->pending_insert = "---";
  f.step();
  EXPECT_FALSE(f.app->pending_insert);
  EXPECT_EQ(f.app->open_note->text, "ab中\ncd");
  EXPECT_FALSE(f.app->open_note->dirty);

  f.app->open_note->editing = true;
  f.app->pending_jump = std::make_pair(std::size_t{3}, std::size_t{0});  // caret after 中
  f.step();
  f.app->pending_insert = "--";
  f.step();
  EXPECT_EQ(f.app->open_note->text, "ab中--\ncd");
  EXPECT_TRUE(f.app->open_note->dirty);
  EXPECT_EQ(f.app->editor_view.cursor, 5u);
  EXPECT_EQ(f.app->editor_view.line, 1u);
  EXPECT_EQ(f.app->editor_view.column, 6u);
  f.app->pending_jump = std::make_pair(std::size_t{7}, std::size_t{0});  // line 2, after "c"
  f.step();
  EXPECT_EQ(f.app->editor_view.line, 2u);
  EXPECT_EQ(f.app->editor_view.column, 2u);
  EXPECT_FALSE(f.app->pending_jump);
}

TEST(EditorPanel, JumpBeyondTheEndSelectsNothingAtTheEnd) {
  AppFixture f;
  f.app->open_note = note("a.txt", "one\ntwo\nthree");
  f.app->pending_jump = std::make_pair(std::size_t{500}, std::size_t{4});
  f.step();
  EXPECT_EQ(f.app->editor_view.cursor, 13u);
  EXPECT_EQ(f.app->editor_view.line, 3u);
  EXPECT_EQ(f.app->editor_view.selection, std::make_pair(std::size_t{13}, std::size_t{13}));

  f.app->pending_selection = std::make_pair(std::size_t{4}, std::size_t{7});
  f.app->focus_editor = true;
  f.step();
  EXPECT_FALSE(f.app->focus_editor);
  f.step();
  EXPECT_EQ(f.app->editor_view.selection, std::make_pair(std::size_t{4}, std::size_t{7}));
}

TEST(EditorPanel, TypingTabAndUndoKeepBytesExact) {
  AppFixture f;
  const std::string original = "\xEF\xBB\xBF標題\r\nline 😀\r\nend";
  f.app->open_note = note("a.txt", original, true);
  for (int i = 0; i < 3; ++i) f.step();
  EXPECT_EQ(f.app->open_note->text, original);  // shown without an edit: unchanged
  EXPECT_FALSE(f.app->open_note->dirty);

  f.app->pending_jump = std::make_pair(std::size_t{3}, std::size_t{0});  // after "標題"
  f.step();
  ImGui::GetIO().AddInputCharactersUTF8("文😀");
  f.step();
  f.harness.press(*f.app, ImGuiKey_Tab);
  EXPECT_EQ(f.app->open_note->text, "\xEF\xBB\xBF標題文😀\t\r\nline 😀\r\nend");
  EXPECT_TRUE(f.app->open_note->dirty);
  EXPECT_EQ(f.app->editor_view.cursor, 6u);

  // The typing run is one undo step.
  f.harness.press(*f.app, ImGuiMod_Ctrl | ImGuiKey_Z);
  EXPECT_EQ(f.app->open_note->text, original);
  f.harness.press(*f.app, ImGuiMod_Ctrl | ImGuiKey_Y);
  EXPECT_EQ(f.app->open_note->text, "\xEF\xBB\xBF標題文😀\t\r\nline 😀\r\nend");
}

// The field follows the note by revision: its own typing leaves the note in a revision it
// knows, whose count the status bar takes; a change made to the note elsewhere reaches the
// field in the next frame.
TEST(EditorPanel, FollowsTheNoteByRevision) {
  AppFixture f;
  f.app->open_note = note("a.txt", "ab\ncd", true);
  f.app->pending_jump = std::make_pair(std::size_t{2}, std::size_t{0});
  f.step();
  ImGui::GetIO().AddInputCharactersUTF8("中");
  f.step();
  const TextEditing& editing = f.app->editor_state->field.editing();
  EXPECT_EQ(f.app->open_note->text, "ab中\ncd");
  EXPECT_TRUE(editing.mirrors(f.app->open_note->text));
  EXPECT_TRUE(char_count_text(*f.app).starts_with("6 "));

  f.app->open_note->text.replace(0, 2, "XYZ");
  EXPECT_FALSE(editing.mirrors(f.app->open_note->text));
  EXPECT_TRUE(char_count_text(*f.app).starts_with("7 "));
  f.step();
  EXPECT_EQ(editing.buffer().text(), "XYZ中\ncd");
  EXPECT_TRUE(editing.mirrors(f.app->open_note->text));
  ImGui::GetIO().AddInputCharactersUTF8("!");
  f.step();
  EXPECT_EQ(f.app->open_note->text, "XYZ!中\ncd");  // the caret keeps its character index
}

TEST(EditorPanel, ReadOnlyIgnoresTypingAndKeys) {
  AppFixture f;
  f.app->open_note = note("a.txt", "abc");
  f.app->focus_editor = true;
  f.step();
  ImGui::GetIO().AddInputCharactersUTF8("x");
  f.step();
  f.harness.press(*f.app, ImGuiKey_Backspace);
  f.harness.press(*f.app, ImGuiKey_Tab);
  EXPECT_EQ(f.app->open_note->text, "abc");
  EXPECT_FALSE(f.app->open_note->dirty);
}

TEST(EditorPanel, ArrowsAndShiftSelectByCharacterAndWord) {
  AppFixture f;
  f.app->open_note = note("a.txt", "foo 中文\r\nbar", true);
  f.app->pending_jump = std::make_pair(std::size_t{0}, std::size_t{0});
  f.step();
  f.harness.press(*f.app, ImGuiMod_Ctrl | ImGuiKey_RightArrow);
  EXPECT_EQ(f.app->editor_view.cursor, 4u);
  f.harness.press(*f.app, ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_RightArrow);
  EXPECT_EQ(f.app->editor_view.selection, std::make_pair(std::size_t{4}, std::size_t{6}));
  f.harness.press(*f.app, ImGuiKey_RightArrow);  // collapses to the selection's end
  f.harness.press(*f.app, ImGuiKey_RightArrow);  // over "\r\n" in one step
  EXPECT_EQ(f.app->editor_view.cursor, 8u);
  EXPECT_EQ(f.app->editor_view.line, 2u);
  f.harness.press(*f.app, ImGuiKey_End);
  EXPECT_EQ(f.app->editor_view.cursor, 11u);
  f.harness.press(*f.app, ImGuiKey_UpArrow);
  EXPECT_EQ(f.app->editor_view.line, 1u);
  f.harness.press(*f.app, ImGuiMod_Ctrl | ImGuiKey_A);
  EXPECT_EQ(f.app->editor_view.selection, std::make_pair(std::size_t{0}, std::size_t{11}));
  f.harness.press(*f.app, ImGuiKey_Delete);
  EXPECT_EQ(f.app->open_note->text, "");
}

TEST(EditorPanel, LineNumbersCountLinesNotRows) {
  AppFixture f;
  f.app->settings.word_wrap = true;
  f.app->settings.show_line_numbers = true;
  std::string long_line;
  for (int i = 0; i < 200; ++i) long_line += "word ";
  f.app->open_note = note("a.txt", long_line + "\nsecond\nthird");
  f.step();
  f.step();
  const auto& painted = f.app->editor_state->field.painted_line_numbers();
  ASSERT_EQ(painted.size(), 3u);
  EXPECT_EQ(painted[0].first, 1u);
  EXPECT_EQ(painted[1].first, 2u);
  EXPECT_EQ(painted[2].first, 3u);
  // The long line wraps, so line 2 starts more than one row below line 1.
  EXPECT_GT(painted[1].second - painted[0].second, 1.5f * kRowSpacing * f.app->settings.font_size);

  f.app->settings.show_line_numbers = false;
  f.step();
  EXPECT_TRUE(f.app->editor_state->field.painted_line_numbers().empty());
}

TEST(EditorPanel, BannerCloseDropsADeletedNote) {
  AppFixture f;
  f.app->open_note = note("a.txt", "edited", true, true);
  f.app->open_note->external = app::ExternalState::Deleted;
  f.step();
  // The banner's buttons sit in its row; Close is the last of them.
  ImGuiWindow* banner = nullptr;
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    if (std::string_view(window->Name).find("change_banner") != std::string_view::npos) banner = window;
  }
  ASSERT_NE(banner, nullptr);
  const ImRect rect = banner->Rect();
  for (float x = rect.Max.x - 4; x > rect.Min.x && f.app->open_note; x -= 6) {
    f.harness.click(*f.app, ImVec2(x, rect.GetCenter().y));
  }
  EXPECT_FALSE(f.app->open_note);
}

}  // namespace
}  // namespace qmrx::ui

namespace qmrx::ui {
namespace {

// The note's scrolling view: the child window whose name holds the field's scroll id.
ImGuiWindow* note_view() {
  for (ImGuiWindow* window : GImGui->Windows) {
    if (window->ParentWindow != nullptr && window->ParentWindow->Name == std::string_view("central")) return window;
  }
  return nullptr;
}

TEST(EditorPanel, AShortNoteShowsNoScrollBarsAtAnyWindowHeight) {
  // The field used to be a few points taller than the view at most heights (its least height
  // counted rows of another rounding and left out its padding), and the vertical bar then
  // narrowed the view enough to bring the horizontal one along.
  for (int height = 600; height <= 800; height += 13) {
    AppFixture f;
    f.app->open_note = note("a.txt", "Welcome!", false);
    ImGui::GetIO().DisplaySize = ImVec2(1280.0f, static_cast<float>(height));
    for (int i = 0; i < 3; ++i) f.step();
    ImGuiWindow* view = note_view();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->ScrollbarX || view->ScrollbarY) << "height " << height;

    // A click in the field puts the caret there and changes nothing of the layout.
    ImGui::GetIO().AddMousePosEvent(600.0f, 300.0f);
    f.step();
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    f.step();
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    for (int i = 0; i < 3; ++i) f.step();
    view = note_view();
    EXPECT_FALSE(view->ScrollbarX || view->ScrollbarY) << "height " << height << " after a click";
  }
}


TEST(EditorPanel, LeavingEditModeScrollsBackToTheLineStarts) {
  AppFixture f;
  f.app->settings.word_wrap = false;
  const std::string text = "short\n" + std::string(600, 'w') + "\n";
  f.app->open_note = note("wide.txt", text, true);
  f.app->pending_jump = std::make_pair(std::size_t{6 + 600}, std::size_t{0});  // the end of the wide line
  for (int i = 0; i < 4; ++i) f.step();
  ASSERT_NE(note_view(), nullptr);
  ASSERT_GT(note_view()->Scroll.x, 0.0f) << "editing at the end of the wide line";

  f.app->open_note->editing = false;  // as a save ends edit mode
  for (int i = 0; i < 3; ++i) f.step();
  EXPECT_EQ(note_view()->Scroll.x, 0.0f);

  // Scrolled by hand, the read-only view stays where it was put.
  note_view()->Scroll.x = 40.0f;
  for (int i = 0; i < 2; ++i) f.step();
  EXPECT_EQ(note_view()->Scroll.x, 40.0f);
}

// Editing at the end of a long line scrolls the view sideways; the line numbers stay at its
// left edge (they used to scroll away with the text), and the text's first column is not
// hidden under them when the caret comes back.
TEST(EditorPanel, LineNumbersStayInViewOnALongLine) {
  AppFixture f;
  f.app->settings.word_wrap = false;
  f.app->settings.show_line_numbers = true;
  const std::string text = "short\n" + std::string(600, 'w') + "\n";
  f.app->open_note = note("wide.txt", text, true);
  for (int i = 0; i < 2; ++i) f.step();
  ImGuiWindow* view = note_view();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->Scroll.x, 0.0f);
  const EditorField& field = f.app->editor_state->field;
  const float numbers_right = field.line_numbers_right();
  EXPECT_GT(numbers_right, view->InnerRect.Min.x);

  f.app->pending_jump = std::make_pair(std::size_t{6 + 600}, std::size_t{0});  // the end of the wide line
  for (int i = 0; i < 4; ++i) f.step();
  ASSERT_GT(note_view()->Scroll.x, 0.0f);
  ASSERT_EQ(field.painted_line_numbers().size(), 3u);
  EXPECT_EQ(field.line_numbers_right(), numbers_right);

  f.harness.press(*f.app, ImGuiKey_Home);
  for (int i = 0; i < 2; ++i) f.step();
  EXPECT_EQ(note_view()->Scroll.x, 0.0f) << "the first column shows right of the numbers";
}

TEST(EditorPanel, ZoomKeepsTheLineAtTheTopOfTheView) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
  AppFixture f;
  f.app->settings.word_wrap = false;
  f.app->settings.font_size = 18.0f;
  f.app->open_note = note("long.txt", text, false);
  for (int i = 0; i < 3; ++i) f.step();
  ImGuiWindow* view = note_view();
  ASSERT_NE(view, nullptr);
  const auto top_line = [&](float font_size) {
    return static_cast<int>((note_view()->Scroll.y - kFieldPadTop) / std::round(font_size * kRowSpacing));
  };
  view->Scroll.y = kFieldPadTop + 100.0f * std::round(18.0f * kRowSpacing);
  f.step();
  ASSERT_EQ(top_line(18.0f), 100);

  for (const float size : {24.0f, 12.0f}) {
    f.app->settings.font_size = size;
    for (int i = 0; i < 3; ++i) f.step();
    EXPECT_EQ(top_line(size), 100) << size;
  }
}

}  // namespace
}  // namespace qmrx::ui
