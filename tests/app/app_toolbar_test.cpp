/*
 * Drives the toolbar as a user would: frames are drawn in the headless harness, a button is looked
 * up by its label in the layout of the last frame, and the mouse is clicked at its centre. The
 * results are read from the App's state, from ImGui or from the settings file. Order within a
 * frame matters: the toolbar is drawn before the editor, so a click can be served by the editor in
 * the same frame, while a selection made in the editor reaches the toolbar one frame later.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app_test_support.h"
#include "ui/style.h"
#include "ui/sync_state_label.h"
#include "ui/text.h"
#include "ui/toolbar.h"

namespace qmrx::app {
namespace {

// Labels are those of the last frame drawn, in its language, so a state change needs a step before
// its effect can be found here. Returns null when no button has the label.
const ui::ToolbarButtonInfo* find(std::string_view label) {
  for (const auto& button : ui::toolbar_layout()) {
    if (button.label == label) return &button;
  }
  return nullptr;
}

// Draws a frame first, so that the button's place and enabled state reflect what the test has just
// set. A missing label ends only this helper; the calling test runs on with a recorded failure.
void click(AppFixture& f, std::string_view label) {
  f.step();
  const auto* button = find(label);
  ASSERT_TRUE(button) << label;
  f.harness.click(*f.app, button->rect.GetCenter());
}

std::vector<bool> enabled_of(std::initializer_list<std::string_view> labels) {
  std::vector<bool> out;
  // A missing button counts as disabled, so a misspelt label would pass wherever false is
  // expected.
  for (auto label : labels) out.push_back(find(label) && find(label)->enabled);
  return out;
}

// The label's room grows with its words: the longest state was cut to "Authentication
// Require…" at 1280 points; the buttons wrap to a second row instead.
TEST(Toolbar, TheSyncLabelKeepsRoomForItsWholeWords) {
  for (const auto language : {config::Language::en, config::Language::zh}) {
    for (const float width : {720.0f, 1280.0f, 1400.0f}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(language) << " " << width);
      AppFixture f;
      (void)fake_worker(*f.app);
      f.app->settings.language = language;
      f.app->sync_status->write([](sync::SyncStatus& s) {
        s.state = sync::SyncState::AuthRequired;
        s.pending_count = 12;
      });
      ImGui::GetIO().DisplaySize = ImVec2(width, 760.0f);
      // Repeated frames let the layout settle at the new display size before the label is
      // measured.
      for (int i = 0; i < 3; ++i) f.step();
      const ImGuiWindow* label = nullptr;
      for (const ImGuiWindow* window : GImGui->Windows) {
        // ImGui builds a child window's name from its parent's name, its own and an id, hence the
        // search for a part of it.
        if (std::string_view(window->Name).find("/sync_label") != std::string_view::npos) label = window;
      }
      ASSERT_TRUE(label);
      EXPECT_GE(label->Size.x, ui::sync_state_label_width(*f.app));
    }
  }
}

TEST(Toolbar, ButtonsFollowTheOpenNote) {
  AppFixture f(english());
  const std::initializer_list<std::string_view> editing_buttons = {"Edit", "Save", "Cancel", "----", "====", "Copy"};
  struct Case {
    std::optional<LoadedNote> note;
    std::vector<bool> expected;
  };
  // The flags are in the order of editing_buttons. Copy stays off even while editing, because
  // nothing is selected.
  const Case cases[] = {
      {std::nullopt, {false, false, false, false, false, false}},
      {note("a.txt", "text", false), {true, false, false, false, false, false}},
      {note("a.txt", "text", true), {false, true, true, true, true, false}},
  };
  for (const auto& c : cases) {
    f.app->open_note = c.note;
    f.step();
    EXPECT_EQ(enabled_of(editing_buttons), c.expected);
  }
  // 19 buttons without open conflicts, each 38 high and at least 42 wide.
  ASSERT_EQ(ui::toolbar_layout().size(), 19u);
  for (const auto& button : ui::toolbar_layout()) {
    EXPECT_EQ(button.rect.GetHeight(), 38.0f) << button.label;
    EXPECT_GE(button.rect.GetWidth(), 42.0f) << button.label;
  }
  EXPECT_EQ(find("OK"), nullptr);
}

TEST(Toolbar, CopyTakesTheOrderedSelection) {
  AppFixture f(english());
  f.app->open_note = note("a.txt", "ab中文cd", true);
  // The editor panel reports its selection into editor_view every frame.
  f.app->pending_selection = std::make_pair(std::size_t{3}, std::size_t{3});
  f.step();
  // The first frame lets the editor take the empty selection; the second draws the toolbar with
  // it.
  f.step();
  EXPECT_FALSE(find("Copy")->enabled);
  // Given backwards on purpose: 4 to 1 must be put in order as 1 to 4. The offsets count
  // characters, so in "ab中文cd" they cover "b中文".
  f.app->pending_selection = std::make_pair(std::size_t{4}, std::size_t{1});
  f.step();
  click(f, "Copy");
  EXPECT_STREQ(ImGui::GetClipboardText(), "b中文");
  // The editor, drawn after the toolbar, takes the request in the same frame.
  EXPECT_FALSE(f.app->pending_selection);
  EXPECT_EQ(f.app->editor_view.selection, std::make_pair(std::size_t{1}, std::size_t{4}));
  ASSERT_TRUE(f.app->notice);
  EXPECT_EQ(f.app->notice->text, "Copied");
}

TEST(Toolbar, ZoomWrapAndInsertButtons) {
  AppFixture f(english());
  // One point below the upper limit: the first click reaches 72 and the second must stay there.
  // The same is tried at the lower limit, 8.
  f.app->settings.font_size = 71.0f;
  click(f, "Zoom In");
  EXPECT_EQ(f.app->settings.font_size, 72.0f);
  click(f, "Zoom In");
  EXPECT_EQ(f.app->settings.font_size, 72.0f);
  f.app->settings.font_size = 8.0f;
  click(f, "Zoom Out");
  EXPECT_EQ(f.app->settings.font_size, 8.0f);

  const bool wrap = f.app->settings.word_wrap;
  click(f, "Wrap");
  EXPECT_EQ(f.app->settings.word_wrap, !wrap);
  f.step();
  // The button's pressed look comes from the layout, which follows the setting only after another
  // frame.
  EXPECT_EQ(find("Wrap")->selected, !wrap);

  // The editor panel, drawn after the toolbar, inserts at the caret in the same frame.
  f.app->open_note = note("a.txt", "", true);
  click(f, "====");
  EXPECT_FALSE(f.app->pending_insert);
  EXPECT_EQ(f.app->open_note->text, std::string(32, '='));
  click(f, "----");
  // The caret moved behind the first line inserted, so the second one lands after it.
  EXPECT_EQ(f.app->open_note->text, std::string(32, '=') + std::string(32, '-'));
}

TEST(Toolbar, LanguageSwitchRelabelsTheNextFrame) {
  AppFixture f(english());
  click(f, "En/中");
  EXPECT_EQ(f.app->settings.language, config::Language::zh);
  f.step();
  EXPECT_TRUE(find("中/En"));
  EXPECT_TRUE(find("關於"));
  // Written to the settings file at the end of the frame.
  EXPECT_FALSE(f.app->settings_dirty);
  EXPECT_EQ(config::load_settings(f.app->paths.config_file).language, config::Language::zh);
}

TEST(Toolbar, SettingsAndAboutOpenTheirWindows) {
  AppFixture f(english());
  // A leftover edit with another section and font size: the click must replace it with a fresh
  // copy of the current settings, at section 0.
  f.app->settings_edit = SettingsEdit{f.app->settings.clone(), 3};
  f.app->settings_edit->settings.font_size = 40.0f;
  click(f, "Settings");
  ASSERT_TRUE(f.app->settings_edit);
  EXPECT_EQ(f.app->settings_edit->section, 0u);
  EXPECT_EQ(f.app->settings_edit->settings, f.app->settings);
  click(f, "About");
  EXPECT_TRUE(f.app->about_open);
}

TEST(Toolbar, ConflictsButtonAppearsWithOpenConflicts) {
  AppFixture f(english());
  // The real worker would refresh the open conflicts from its database as it starts.
  (void)fake_worker(*f.app);
  // Two default entries are enough, since the button's label shows only their number.
  f.app->sync_status->write([](sync::SyncStatus& s) { s.open_conflicts.resize(2); });
  f.step();
  ASSERT_EQ(ui::toolbar_layout().size(), 20u);
  const auto& layout = ui::toolbar_layout();
  const auto at = std::find_if(layout.begin(), layout.end(), [](const auto& b) { return b.label == "Conflicts (2)"; });
  ASSERT_NE(at, layout.end());
  EXPECT_EQ(std::prev(at)->label, "Restore");
  EXPECT_EQ(std::next(at)->label, "En/中");
}

TEST(Toolbar, ThemeMenuOpensAndItsRowsApply) {
  AppFixture f(english());
  click(f, "Theme");
  // With this flag ImGui ignores the name and reports whether any popup is open at the current
  // level.
  EXPECT_TRUE(ImGui::IsPopupOpen("theme_menu", ImGuiPopupFlags_AnyPopupId));
  click(f, "Theme");
  EXPECT_FALSE(ImGui::IsPopupOpen("theme_menu", ImGuiPopupFlags_AnyPopupId));

  ui::choose_color_scheme(*f.app, config::ColorScheme::red);
  EXPECT_EQ(ui::current_color_scheme(), 1);
  EXPECT_TRUE(f.app->settings_dirty);
  // The end of the frame writes the settings and clears the dirty flag, so the check after the
  // second choice proves that the choice set it again.
  f.step();
  EXPECT_EQ(config::load_settings(f.app->paths.config_file).color_scheme, config::ColorScheme::red);
  // The same scheme again still counts as a change.
  ui::choose_color_scheme(*f.app, config::ColorScheme::red);
  EXPECT_TRUE(f.app->settings_dirty);

  ui::choose_theme(*f.app, config::ThemeChoice::dark);
  EXPECT_TRUE(f.app->ui->dark_style());
  f.app->ui->set_system_prefers_dark(true);
  ui::choose_theme(*f.app, config::ThemeChoice::system);
  EXPECT_TRUE(f.app->ui->dark_style());
  // The style follows the system's preference without a new call to choose_theme; with no
  // preference known, it is light.
  f.app->ui->set_system_prefers_dark(std::nullopt);
  EXPECT_FALSE(f.app->ui->dark_style());
}

// The theme menu called the schemes "Light blue", "Light red" and "Light grey" in the dark
// theme as well.
TEST(Toolbar, SchemeNamesFollowTheThemeShown) {
  struct Case {
    config::Language language;
    config::ThemeChoice theme;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {config::Language::en, config::ThemeChoice::light, {"Light blue", "Light red", "Light grey"}},
      {config::Language::en, config::ThemeChoice::dark, {"Dark blue", "Dark red", "Dark grey"}},
      {config::Language::zh, config::ThemeChoice::light, {"淡藍色", "淡紅色", "淡灰色"}},
      {config::Language::zh, config::ThemeChoice::dark, {"深藍色", "深紅色", "深灰色"}},
  };
  AppFixture f(english());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.language) << " " << static_cast<int>(c.theme));
    f.app->settings.language = c.language;
    ui::choose_theme(*f.app, c.theme);
    f.step();
    // Text 21 is the label of the theme button in either language.
    click(f, ui::ui_text(c.language, 21));
    ASSERT_TRUE(ImGui::IsPopupOpen("theme_menu", ImGuiPopupFlags_AnyPopupId));
    EXPECT_EQ(ui::theme_menu_scheme_names(), c.names);
    // A second click closes the menu; left open, it would be closed instead of opened by the next
    // case's click.
    click(f, ui::ui_text(c.language, 21));
  }
}

}  // namespace
}  // namespace qmrx::app
