/*
 * Checks the words, colours, buttons and settings rules that the sync and settings UI derives from
 * plain values, without opening a window. Most tests are tables: a row holds the inputs and the
 * exact result, and one loop feeds the rows to the function under test. Strings are compared
 * letter for letter, so a reworded label or three dots in place of "…" fails here. No state passes
 * from one test to the next.
 */
#include <gtest/gtest.h>

#include "sync/db/records.h"
#include "ui/account_row.h"
#include "ui/settings_window.h"
#include "ui/style.h"
#include "ui/sync_state_look.h"
#include "ui/sync_status_window.h"

namespace qmrx::ui {
namespace {

using config::Language;
using sync::SyncState;

// Handed in by the caller, so a row that expects this value shows that the colour comes from the
// accent argument and not from one of the fixed status colours.
constexpr std::uint32_t kAccent = 0x1272C0;

// One state with the look it must get. Both languages sit in one row, so a state cannot be listed
// with words in only one of them.
struct LookCase {
  SyncState state;
  Icon icon;
  std::uint32_t color;
  const char* english;
  const char* chinese;
};

TEST(SyncStateLook, EveryStateHasItsIconColourAndWords) {
  // The loop checks only what is listed, so a state added to SyncState needs its own row here.
  const LookCase cases[] = {
      {SyncState::LocalOnly, Icon::Computer, kStatusGrey, "Local Only", "僅本機"},
      {SyncState::SigningIn, Icon::Cloud, kAccent, "Signing in…", "登入中…"},
      {SyncState::Connected, Icon::Cloud, kAccent, "Google Drive Connected", "已連線 Google Drive"},
      {SyncState::Syncing, Icon::Cloud, kAccent, "Syncing…", "同步中…"},
      {SyncState::Synced, Icon::Cloud, kStatusGreen, "Synced", "已同步"},
      {SyncState::Offline, Icon::Cloud, kStatusGrey, "Offline", "離線"},
      {SyncState::Paused, Icon::Cloud, kStatusAmber, "Sync Paused", "同步已暫停"},
      {SyncState::Conflict, Icon::Warning, kStatusAmber, "Conflict", "有衝突"},
      {SyncState::AuthRequired, Icon::Warning, kStatusRed, "Authentication Required", "需要重新登入"},
      {SyncState::Error, Icon::Warning, kStatusRed, "Sync Error", "同步錯誤"},
      {SyncState::NeedsConfirmation, Icon::Warning, kStatusAmber, "Needs Confirmation", "等待確認"},
  };
  for (const auto& c : cases) {
    // Icon and colour are compared for the English look only; the Chinese call checks just its
    // words.
    const auto en = sync_state_look(c.state, Language::en, kAccent);
    EXPECT_EQ(en.icon, c.icon) << c.english;
    EXPECT_EQ(en.color, c.color) << c.english;
    EXPECT_EQ(en.text, c.english);
    EXPECT_EQ(sync_state_look(c.state, Language::zh, kAccent).text, c.chinese);
  }
  // The accent follows the colour scheme.
  EXPECT_EQ(sync_state_look(SyncState::Connected, Language::en, accent_of_scheme(1)).color, 0xB8424Fu);
  EXPECT_EQ(sync_state_look(SyncState::Syncing, Language::en, accent_of_scheme(2)).color, 0x4A5563u);
}

// The label is the state's words with up to one decoration. A pending count above zero is appended
// for Offline, Paused and Error, so 3 gives "Offline (3)" and 0 gives plain "Offline". Synced,
// Conflict, Syncing and SigningIn ignore the count, and the last two get the U+27F3 arrow in front
// instead.
TEST(SyncStateLook, LabelTextDecoration) {
  struct Case {
    SyncState state;
    std::uint64_t pending;
    Language language;
    const char* text;
  };
  const Case cases[] = {
      {SyncState::Offline, 3, Language::en, "Offline (3)"},
      {SyncState::Offline, 0, Language::en, "Offline"},
      {SyncState::Paused, 12, Language::zh, "同步已暫停 (12)"},
      {SyncState::Error, 1, Language::en, "Sync Error (1)"},
      {SyncState::Synced, 5, Language::en, "Synced"},
      {SyncState::Conflict, 5, Language::en, "Conflict"},
      {SyncState::Syncing, 4, Language::en, "\u27F3 Syncing…"},
      {SyncState::Syncing, 0, Language::zh, "\u27F3 同步中…"},
      {SyncState::SigningIn, 2, Language::en, "\u27F3 Signing in…"},
  };
  for (const auto& c : cases) EXPECT_EQ(sync_label_text(c.state, c.pending, c.language), c.text);
}

// Folds the enabled flag into the text as " (off)", so one vector comparison checks the buttons'
// order, wording and enabled state together.
std::vector<std::string> labels(const std::vector<AccountButton>& buttons) {
  std::vector<std::string> out;
  for (const auto& b : buttons) out.push_back(b.label + (b.enabled ? "" : " (off)"));
  return out;
}

TEST(AccountRow, ButtonsPerState) {
  struct Case {
    SyncState state;
    bool signed_in;
    bool paused;
    bool oauth;
    std::vector<std::string> expected;
  };
  // Sync Now is off while paused or already syncing, and the paused flag turns Pause into Resume
  // even when the state is Synced. Switch account appears only in the Connected and Synced rows.
  // Without oauth the signed-out sign-in button is off, but the one offered for AuthRequired stays
  // on.
  const Case cases[] = {
      {SyncState::LocalOnly, false, false, true, {"G  Sign in with Google"}},
      {SyncState::LocalOnly, false, false, false, {"G  Sign in with Google (off)"}},
      {SyncState::SigningIn, false, false, true, {"Cancel sign-in"}},
      {SyncState::Connected, true, false, true, {"⟳ Sync Now", "Pause", "Switch account", "Sign Out"}},
      {SyncState::Synced, true, true, true, {"⟳ Sync Now (off)", "Resume", "Switch account", "Sign Out"}},
      {SyncState::Syncing, true, false, true, {"⟳ Sync Now (off)", "Pause", "Sign Out"}},
      {SyncState::Offline, true, false, true, {"⟳ Sync Now", "Pause", "Sign Out"}},
      {SyncState::Paused, true, true, true, {"⟳ Sync Now (off)", "Resume", "Sign Out"}},
      {SyncState::Conflict, true, false, true, {"⟳ Sync Now", "Pause", "Sign Out"}},
      {SyncState::AuthRequired, true, false, false, {"⟳ Sync Now", "Pause", "Sign in with Google", "Sign Out"}},
      {SyncState::Error, true, false, true, {"⟳ Sync Now", "Pause", "Sign Out"}},
      {SyncState::NeedsConfirmation, true, false, true, {"⟳ Sync Now", "Pause", "Sign Out"}},
      // Signed out with a sync database that cannot be opened: signing in is offered.
      {SyncState::Error, false, false, true, {"G  Sign in with Google"}},
      {SyncState::Error, false, true, false, {"G  Sign in with Google (off)"}},
  };
  for (const auto& c : cases) {
    // The failure message is the state's number. Several rows share a state, so tell those apart
    // by the expected labels.
    EXPECT_EQ(labels(account_buttons(c.state, c.signed_in, c.paused, c.oauth, Language::en)), c.expected)
        << static_cast<int>(c.state);
  }
  EXPECT_EQ(labels(account_buttons(SyncState::LocalOnly, false, false, true, Language::zh)),
            std::vector<std::string>{"G  使用 Google 登入"});
}

// For Error the stored account decides: none means signed out, one means signed in. Synced counts
// as signed in even when no account is given.
TEST(AccountRow, AnErrorWithoutAnAccountIsSignedOut) {
  const std::optional<std::string> none;
  const std::optional<std::string> ann = "ann@example.com";
  EXPECT_FALSE(account_signed_in(SyncState::Error, none));
  EXPECT_TRUE(account_signed_in(SyncState::Error, ann));
  EXPECT_FALSE(account_signed_in(SyncState::LocalOnly, none));
  EXPECT_TRUE(account_signed_in(SyncState::Synced, none));
  EXPECT_TRUE(account_signed_in(SyncState::AuthRequired, ann));
}

TEST(SyncStatusWindow, LogListsTheNewestFiftyAsTimeAndMessage) {
  std::vector<sync::SyncLogLine> rows;
  // The times cannot be read as times, which shows that such text is passed through as it stands,
  // followed by two spaces and the message.
  for (int i = 0; i < 100; ++i) rows.push_back({"not a time " + std::to_string(i), "info", "row " + std::to_string(i)});
  const auto texts = sync_log_row_texts(rows);
  // The first 50 of the 100 rows are kept in the order given, rows 0 to 49, so the caller has to
  // hand over the newest first.
  ASSERT_EQ(texts.size(), 50u);
  EXPECT_EQ(texts.front(), "not a time 0  row 0");
  EXPECT_EQ(texts.back(), "not a time 49  row 49");
}

TEST(SettingsWindow, PageColumnAndScopeRules) {
  EXPECT_EQ(settings_page(0), SettingsPage::Appearance);
  EXPECT_EQ(settings_page(3), SettingsPage::CloudSync);
  // An index that names no page falls back to the first one.
  EXPECT_EQ(settings_page(9), SettingsPage::Appearance);
  // Small, middle and large inputs: 200 gives 160, 400 gives 230 and 2000 only 340, so the column
  // does not grow in step with the window.
  EXPECT_EQ(settings_column_height(200.0f), 160.0f);
  EXPECT_EQ(settings_column_height(400.0f), 230.0f);
  EXPECT_EQ(settings_column_height(2000.0f), 340.0f);
  // Spaces around the word are ignored.
  EXPECT_TRUE(full_drive_scope("  drive "));
  EXPECT_FALSE(full_drive_scope("https://www.googleapis.com/auth/drive"));
  EXPECT_FALSE(full_drive_scope(""));
}

TEST(SettingsWindow, ResetToDefaultsTouchesOnlyItsEightValues) {
  config::Settings s;
  s.font_size = 30;
  s.word_wrap = true;
  s.show_line_numbers = false;
  s.startup_open = config::StartupOpen::last_note;
  s.use_os_trash = false;
  s.theme = config::ThemeChoice::dark;
  s.color_scheme = config::ColorScheme::gray;
  s.delete_protection = config::DeleteProtection::none;
  s.language = config::Language::en;
  s.notes_dir = "/somewhere";
  s.sync.interval_minutes = 30;
  // Longer than a short string's inline buffer: GCC 12 at -O3 takes copying a short literal
  // into this default-built string for a read of uninitialised bytes.
  s.google.client_id = "a client id of its own";
  // Copied before the reset, so language, notes folder, sync interval and client id keep their
  // changed values in the expected result.
  config::Settings expected = s;
  reset_to_defaults(s);
  const config::Settings defaults;
  // Only the eight reset values are taken from the defaults. Comparing whole structs then catches
  // a value that was not reset as well as one that was touched by mistake. A value added to
  // reset_to_defaults must be added here and be given a changed value above.
  expected.font_size = defaults.font_size;
  expected.word_wrap = defaults.word_wrap;
  expected.show_line_numbers = defaults.show_line_numbers;
  expected.startup_open = defaults.startup_open;
  expected.use_os_trash = defaults.use_os_trash;
  expected.theme = defaults.theme;
  expected.color_scheme = defaults.color_scheme;
  expected.delete_protection = defaults.delete_protection;
  EXPECT_EQ(s, expected);
}

}  // namespace
}  // namespace qmrx::ui
