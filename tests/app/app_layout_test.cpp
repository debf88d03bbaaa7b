// The window's layout at the edges: the smallest window, both languages, every button in reach.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app_test_support.h"
#include "ui/editor_panel.h"
#include "ui/panel_fit.h"
#include "ui/toolbar.h"

namespace qmrx::app {
namespace {

constexpr ImVec2 kDefaultWindow(1280, 760);
constexpr ImVec2 kSmallestWindow(720, 420);

config::Settings in_language(config::Language language) {
  config::Settings s;
  s.language = language;
  return s;
}

// A few frames at this display size: the toolbar settles its rows, the panels their widths.
void settle(AppFixture& f, ImVec2 display) {
  ImGui::GetIO().DisplaySize = display;
  for (int i = 0; i < 4; ++i) f.step();
}

float window_width(const char* name) {
  const ImGuiWindow* window = ImGui::FindWindowByName(name);
  return window ? window->Size.x : 0.0f;
}

TEST(PanelFit, SidePanelsGiveWayBeforeTheEditor) {
  struct Case {
    float total, left, right;
    float expected_left, expected_right;
  };
  const Case cases[] = {
      {1280, 260, 320, 260, 320},  // room for all
      {900, 260, 320, 260, 320},   // the editor has exactly its minimum
      {800, 260, 320, 214, 265},   // both give way in proportion to what they have above their minimums
      {720, 260, 320, 178, 221},
      {680, 260, 320, 160, 200},   // down to their minimums
      {600, 260, 320, 160, 200},   // then the editor narrows
      {720, 160, 40, 160, 40},     // a collapsed search strip has nothing to give
      {720, 600, 40, 360, 40},
  };
  for (const auto& c : cases) {
    const auto fit = ui::fit_side_panels(c.total, c.left, 160, c.right, c.right == 40 ? 40 : 200);
    EXPECT_EQ(fit.left, c.expected_left) << c.total << " " << c.left;
    EXPECT_EQ(fit.right, c.expected_right) << c.total << " " << c.right;
  }
}

TEST(WindowLayout, SmallestWindowKeepsTheEditorWideAndEveryButtonInReach) {
  for (const auto language : {config::Language::en, config::Language::zh}) {
    SCOPED_TRACE(language == config::Language::en ? "en" : "zh");
    AppFixture f(in_language(language));
    f.app->settings.show_search_panel = true;
    settle(f, kSmallestWindow);
    EXPECT_GE(window_width("central"), ui::kMinEditorWidth);
    EXPECT_GE(window_width("tree"), 160.0f);
    EXPECT_GE(window_width("search"), 200.0f);

    const auto& buttons = ui::toolbar_layout();
    ASSERT_EQ(buttons.size(), 19u);
    const ImGuiWindow* central = ImGui::FindWindowByName("central");
    ASSERT_TRUE(central);
    for (const auto& button : buttons) {
      EXPECT_LE(button.rect.Max.x, kSmallestWindow.x - 170.0f) << button.label;
      EXPECT_LE(button.rect.Max.y, central->Pos.y) << button.label;
    }
    EXPECT_EQ(buttons.back().label, f.app->text(23));  // About, the last, is there too

    // Widened again, the panels take back the widths they had.
    settle(f, kDefaultWindow);
    EXPECT_EQ(window_width("tree"), 260.0f);
    EXPECT_EQ(window_width("search"), 320.0f);
    EXPECT_EQ(ui::toolbar_rows_height(), 38.0f);
  }
}

TEST(WindowLayout, ChangeBannerWrapsItsButtonsInsteadOfCuttingThem) {
  for (const auto language : {config::Language::en, config::Language::zh}) {
    AppFixture f(in_language(language));
    for (const auto display : {kDefaultWindow, kSmallestWindow}) {
      for (const auto external : {ExternalState::Changed, ExternalState::Deleted}) {
        for (const float font_size : {8.0f, 72.0f}) {
          SCOPED_TRACE(::testing::Message() << (language == config::Language::en ? "en " : "zh ") << display.x << " "
                                            << static_cast<int>(external) << " " << font_size);
          f.app->settings.font_size = font_size;
          f.app->open_note = note("a.txt", "text", true, true);
          f.app->open_note->external = external;
          settle(f, display);
          const auto& banner = ui::change_banner_layout();
          ASSERT_EQ(banner.buttons.size(), external == ExternalState::Changed ? 3u : 2u);
          for (const auto& button : banner.buttons) {
            EXPECT_LE(button.rect.Max.x, banner.rect.Max.x) << button.label;
            EXPECT_GE(button.rect.Min.x, banner.rect.Min.x) << button.label;
            EXPECT_LE(button.rect.Max.y, banner.rect.Max.y) << button.label;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace qmrx::app
