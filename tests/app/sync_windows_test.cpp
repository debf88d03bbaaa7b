// The sync label, the sync status window and the settings window in the headless harness.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "app_test_support.h"
#include "support/sync_pass_world.h"
#include "ui/dialogs.h"
#include "sync/worker/worker_handle.h"
#include "ui/status_bar.h"
#include "ui/style.h"
#include "ui/window_buttons.h"

namespace qmrx::app {
namespace {

// The commands the window sent. The watcher's report of the start-up's own write (the Todo
// note) reaches the worker whenever the watcher's thread gets to it: not what these look at.
std::vector<sync::WorkerCommand> sent(const ChannelPtr<sync::WorkerCommand>& commands) {
  // Reading empties the channel, so each call returns only what was sent since the one before. A
  // test that clicks twice has to call this between the clicks to tell the commands apart.
  std::vector<sync::WorkerCommand> out;
  while (auto command = commands->try_recv()) {
    if (!command->is<sync::WorkerCommand::LocalChanged>()) out.push_back(std::move(*command));
  }
  return out;
}

// Returns the first match in the window's button record, or null. The pointer leads into that
// record, which drawing fills again, so look the button up anew after further frames.
const ui::DrawnButton* find(std::string_view window, std::string_view label) {
  for (const auto& b : ui::drawn_buttons(window)) {
    if (b.label == label) return &b;
  }
  return nullptr;
}

// Draws two frames (a window that just opened settles its size in the first), then clicks
// the window's button with that label.
void click(AppFixture& f, std::string_view window, std::string_view label) {
  f.step();
  f.step();
  const auto* button = find(window, label);
  // A failed ASSERT leaves only this helper, and the calling test goes on with its next line. The
  // checks that follow a click therefore have to stand on their own.
  ASSERT_TRUE(button) << label;
  ASSERT_TRUE(button->enabled) << label;
  f.harness.click(*f.app, button->rect.GetCenter());
}

// Every test gets its own App in English, a fake worker whose commands it can read, and a sync
// status set back to its defaults. Tests play the worker's side by writing to sync_status and play
// the user's side by clicking, then look at the drawn buttons and texts, the App's state and the
// commands sent.
class SyncWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    commands = fake_worker(*f.app);
    // Writing a default status makes the starting point signed out, with no client, no account and
    // no log, whatever the App's start had reported.
    f.app->sync_status->write([](sync::SyncStatus& s) { s = sync::SyncStatus{}; });
  }
  AppFixture f{english()};
  ChannelPtr<sync::WorkerCommand> commands;
};

TEST_F(SyncWindows, LabelClickOpensAndClosesTheStatusWindow) {
  f.step();
  // The label is hit at a fixed point, 40 pixels left of x = 1280 and 20 down, so at (1240, 20). A
  // layout that moves the label away from there makes both clicks miss.
  const ImVec2 label(1280.0f - 40.0f, 20.0f);
  f.harness.click(*f.app, label);
  EXPECT_TRUE(f.app->sync_window_open);
  f.step();
  EXPECT_TRUE(find("sync_status", "Resolve conflicts"));
  f.harness.click(*f.app, label);
  EXPECT_FALSE(f.app->sync_window_open);
}

TEST_F(SyncWindows, SignedOutWithoutClientOffersADisabledSignIn) {
  f.app->sync_window_open = true;
  f.step();
  // Without a client the button is still drawn, only disabled, so its place in the window does not
  // depend on the setup.
  const auto* sign_in = find("sync_status", "G  Sign in with Google");
  ASSERT_TRUE(sign_in);
  EXPECT_FALSE(sign_in->enabled);
  // The new status shows up only in the next frame; click draws two before it looks for the
  // button.
  f.app->sync_status->write([](sync::SyncStatus& s) { s.oauth_configured = true; });
  click(f, "sync_status", "G  Sign in with Google");
  const auto commands_sent = sent(commands);
  ASSERT_EQ(commands_sent.size(), 1u);
  EXPECT_TRUE(commands_sent[0].is<sync::WorkerCommand::SignIn>());
}

TEST_F(SyncWindows, SignedInButtonsPauseAndSignOut) {
  f.app->sync_window_open = true;
  f.app->sync_status->write([](sync::SyncStatus& s) {
    s.state = sync::SyncState::Connected;
    s.oauth_configured = true;
    s.account_email = "ann@example.com";
  });
  click(f, "sync_status", "Pause");
  // Pausing has two effects: the setting changes at once in the App, and a command tells the
  // worker. The checks below cover the second.
  EXPECT_TRUE(f.app->settings.sync.paused);
  auto commands_sent = sent(commands);
  ASSERT_EQ(commands_sent.size(), 1u);
  ASSERT_TRUE(commands_sent[0].is<sync::WorkerCommand::SetPaused>());
  EXPECT_TRUE(std::get<sync::WorkerCommand::SetPaused>(commands_sent[0].value).paused);
  // One more frame is drawn so that the button record shows the paused state.
  f.step();
  EXPECT_FALSE(find("sync_status", "⟳ Sync Now")->enabled);  // paused

  click(f, "sync_status", "Sign Out");
  ASSERT_TRUE(f.app->dialog);
  const auto* question = std::get_if<dialog::SignOut>(&*f.app->dialog);
  ASSERT_TRUE(question);
  // Signing out opens a question first, and revoking access starts out unticked.
  EXPECT_FALSE(question->revoke);
}

TEST_F(SyncWindows, SignedOutWithASyncErrorOffersSignIn) {
  f.app->sync_window_open = true;
  f.app->sync_status->write([](sync::SyncStatus& s) {
    // The Error state alone does not tell whether someone is signed in. With no account address
    // set, the window has to offer Sign In and leave out Sign Out.
    s.state = sync::SyncState::Error;
    s.oauth_configured = true;
    s.last_error = "The sync database cannot be opened";
  });
  click(f, "sync_status", "G  Sign in with Google");
  const auto commands_sent = sent(commands);
  ASSERT_EQ(commands_sent.size(), 1u);
  EXPECT_TRUE(commands_sent[0].is<sync::WorkerCommand::SignIn>());
  EXPECT_FALSE(find("sync_status", "Sign Out"));
}

// The window the button was drawn in: the innermost one whose name holds `part`.
ImGuiWindow* window_named(std::string_view part) {
  ImGuiWindow* found = nullptr;
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    // A later match replaces an earlier one. ImGui keeps its windows from back to front and puts
    // the parent's name into a child's name, so the last match is the innermost child.
    if (std::string_view(window->Name).find(part) != std::string_view::npos) found = window;
  }
  return found;
}

// A long address wraps within the window, and a pass that waits for the user's permission
// says so under the state, not in red as the recent error.
TEST_F(SyncWindows, TheAccountAndWhatThePassWaitsForStayWithinTheWindowAndOutOfTheErrorRow) {
  const std::string email = "someone.with.a.rather.long.name@a-long-company-domain.example.com";
  const std::string waiting = "12 of 20 notes would be deleted in Drive; allow it?";
  // Both languages are drawn because their captions differ in width, which changes the room left
  // for the address.
  for (const auto language : {config::Language::en, config::Language::zh}) {
    SCOPED_TRACE(static_cast<int>(language));
    // The small screen limits how wide the window can grow, so the long address has to wrap.
    ImGui::GetIO().DisplaySize = ImVec2(720, 420);
    f.app->settings.language = language;
    f.app->sync_window_open = true;
    f.app->sync_status->write([&](sync::SyncStatus& s) {
      s.state = sync::SyncState::NeedsConfirmation;
      s.oauth_configured = true;
      s.account_email = email;
      s.last_error = waiting;
    });
    // An auto-sized window needs a few frames to settle; positions from the first one are not
    // final.
    for (int i = 0; i < 3; ++i) f.step();
    ImGuiWindow* window = window_named("###sync_status");
    ASSERT_TRUE(window);
    const auto& texts = ui::drawn_texts("sync_status");
    const auto drawn = [&](std::string_view text) {
      return std::ranges::find(texts, text, &ui::DrawnText::text);
    };
    ASSERT_NE(drawn(email), texts.end());
    // InnerClipRect is the visible area inside the window, so text whose right edge lies beyond it
    // would be cut off.
    EXPECT_LE(drawn(email)->rect.Max.x, window->InnerClipRect.Max.x);
    ASSERT_NE(drawn(waiting), texts.end());
    EXPECT_NE(drawn(waiting)->color, ui::status_color(ui::kStatusRed));
    // The message is drawn in either case, so only the missing caption shows that it is not in the
    // error row.
    EXPECT_EQ(drawn(f.app->texts()[127]), texts.end()) << "no error row";
    // Waiting for permission can bring up a question; any dialog opened by these frames is closed
    // before the next language.
    f.app->dialog.reset();
  }
}

// The window takes the height of what it shows: news that makes it taller (an error, an
// opened log) grows it with nothing hidden where the screen has room, and on a low screen it
// stops at the screen's edge and scrolls inside.
TEST_F(SyncWindows, TheStatusWindowRefitsToNewsAndScrollsWhereTheScreenIsLow) {
  // The long error and the 30 log rows together need more height than the low screen has, but fit
  // on the tall one.
  const auto news = [](sync::SyncStatus& s) {
    s.state = sync::SyncState::Error;
    s.oauth_configured = true;
    s.account_email = "ann@example.com";
    s.last_error = "The server answered 503 three times in a row; the next pass tries again in a minute.";
    for (int i = 0; i < 30; ++i) s.recent_log.push_back({"2026-01-01T00:00:00Z", "info", "row " + std::to_string(i)});
  };
  for (const ImVec2 display : {ImVec2(1400, 900), ImVec2(720, 420)}) {
    SCOPED_TRACE(display.y);
    ImGui::GetIO().DisplaySize = display;
    // The status from the round before has to go first. Otherwise the starting height would
    // already include the error, and the log would hold 60 rows instead of 30.
    f.app->sync_status->write([](sync::SyncStatus& s) { s = sync::SyncStatus{}; });
    f.app->sync_window_open = true;
    for (int i = 0; i < 3; ++i) f.step();
    // The lookup needs the exact name. window_named would return the log's child window, whose
    // name also holds this text, once the log is open.
    ImGuiWindow* window = ImGui::FindWindowByName("###sync_status");  // not its log
    ASSERT_TRUE(window);
    // The height before the news is kept as a number, because the window pointer stays the same
    // and its size changes under it.
    const float before = window->Size.y;

    f.app->sync_status->write(news);
    for (int i = 0; i < 3; ++i) f.step();
    click(f, "sync_status", "Sync log");
    for (int i = 0; i < 3; ++i) f.step();
    EXPECT_GT(window->Size.y, before);
    EXPECT_LE(window->Pos.y + window->Size.y, display.y) << "within the screen";
    if (display.y >= 900) {
      // ScrollMax is how far the content reaches beyond the visible height, so zero means that
      // nothing is hidden.
      EXPECT_EQ(window->ScrollMax.y, 0.0f) << "all shown";
    } else {
      EXPECT_GT(window->ScrollMax.y, 0.0f) << "scrolls inside";
    }
    f.app->sync_window_open = false;
    // A frame with the window closed ends this round, so the next screen size opens it anew.
    f.step();
  }
}

TEST_F(SyncWindows, EveryAccountButtonIsWholeAndClickableAtEveryWidth) {
  struct Place {
    const char* window;       // for the button record
    const char* clip_window;  // the window whose visible area must hold the buttons
  };
  const std::string email = "someone.with.a.rather.long.name@a-long-company-domain.example.com";
  for (const auto language : {config::Language::en, config::Language::zh}) {
    for (const ImVec2 display : {ImVec2(720, 420), ImVec2(1400, 900)}) {
      // The settings window records its buttons under "settings" but draws them in the scrolling
      // child "page_body", so the record and the visible area go by different names. The status
      // window needs no such split.
      for (const Place place : {Place{"settings", "page_body"}, Place{"sync_status", "###sync_status"}}) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(language) << " " << display.x << " " << place.window);
        ImGui::GetIO().DisplaySize = display;
        f.app->settings.language = language;
        f.app->dialog.reset();
        f.app->sync_status->write([&](sync::SyncStatus& s) {
          s.state = sync::SyncState::Synced;
          s.oauth_configured = true;
          s.account_email = email;
        });
        const bool settings = std::string_view(place.window) == "settings";
        // Only one of the two windows is open in a round, so neither can cover the other's
        // buttons.
        f.app->sync_window_open = !settings;
        // Page 3 is the cloud page, which holds the same account buttons as the status window.
        if (settings) f.app->settings_edit = SettingsEdit{f.app->settings.clone(), 3};
        for (int i = 0; i < 3; ++i) f.step();

        const auto& texts = f.app->texts();
        // The captions come from the App's texts for the current language, so the same checks
        // serve both. Sign Out is last because the click below takes the last label.
        const std::vector<std::string> labels = {fmt::format("\u27F3 {}", texts[128]), std::string(texts[129]),
                                                 std::string(texts[133]), std::string(texts[132])};
        ImGuiWindow* clip = window_named(place.clip_window);
        ASSERT_TRUE(clip);
        for (const auto& label : labels) {
          const auto* button = find(place.window, label);
          ASSERT_TRUE(button) << label;
          // Only the left and right edges are checked for all buttons; a button below the visible
          // part can be scrolled to, but one cut off at the side cannot.
          EXPECT_GE(button->rect.Min.x, clip->InnerClipRect.Min.x) << label;
          EXPECT_LE(button->rect.Max.x, clip->InnerClipRect.Max.x) << label;
        }
        // The last one, Sign Out, answers a click, once scrolled into view where the window
        // is too low to show it.
        const float below = find(place.window, labels.back())->rect.Max.y - clip->InnerClipRect.Max.y;
        if (below > 0.0f) {
          ImGui::SetScrollY(clip, clip->Scroll.y + below);
          // ImGui takes up a new scroll position when the window is next begun, so frames have to
          // be drawn before the button's place is right.
          f.step();
          f.step();
        }
        // Looked up again because scrolling moved the button; the earlier rectangle would send the
        // click to the old place.
        const auto* sign_out = find(place.window, labels.back());
        ASSERT_TRUE(sign_out);
        EXPECT_GE(sign_out->rect.Min.y, clip->InnerClipRect.Min.y);
        EXPECT_LE(sign_out->rect.Max.y, clip->InnerClipRect.Max.y);
        f.harness.click(*f.app, sign_out->rect.GetCenter());
        ASSERT_TRUE(f.app->dialog) << "Sign Out";
        EXPECT_TRUE(std::holds_alternative<dialog::SignOut>(*f.app->dialog));
        // All three are cleared so that the next round starts with no dialog and neither window
        // open.
        f.app->dialog.reset();
        f.app->settings_edit.reset();
        f.app->sync_window_open = false;
      }
    }
  }
}

// Returns copies, in the order drawn, so a test can compare a run of labels and values and keep
// the list while more frames are drawn.
std::vector<std::string> status_texts(AppFixture& f) {
  f.step();
  f.step();
  std::vector<std::string> out;
  for (const auto& t : ui::drawn_texts("sync_status")) out.push_back(t.text);
  return out;
}

// Reads the latest drawn frame and draws none itself, so call it after status_texts. Text that was
// not drawn gives 0, which is fully transparent and fails a comparison with a visible status
// colour.
ImU32 color_of(std::string_view text) {
  for (const auto& t : ui::drawn_texts("sync_status")) {
    if (t.text == text) return t.color;
  }
  return 0;
}

// Matches a whole text, not a part of one: "4" is not found in "14".
bool has(const std::vector<std::string>& texts, std::string_view text) {
  return std::ranges::find(texts, text) != texts.end();
}

TEST_F(SyncWindows, StatusWindowOfAFreshSignedOutSystem) {
  f.app->sync_window_open = true;
  const auto texts = status_texts(f);
  // Labels and values alternate in drawing order, so comparing the run also checks that each value
  // stands beside its own label.
  const std::vector<std::string> grid{"Status:",        "Local Only", "Google account", "—", "Last successful sync",
                                      "Never",          "Pending changes", "0",          "Conflicts", "0"};
  // Checked with ASSERT because the next line steps ten places into the list, which would run past
  // the end of a shorter one.
  ASSERT_GE(texts.size(), grid.size());
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + grid.size()), grid);
  EXPECT_EQ(color_of("Local Only"), ui::status_color(ui::kStatusGrey));
  // The error row and the log are left out while they have nothing to show, unlike the rows above,
  // which show a dash, "Never" or 0.
  EXPECT_FALSE(has(texts, "Recent error"));
  EXPECT_FALSE(has(texts, "Sync log"));
  EXPECT_TRUE(has(texts, "Google OAuth Client ID is not configured; see docs/GOOGLE_DRIVE_SETUP.md."));
  EXPECT_TRUE(has(texts, "No system credential store found; sign-in will not be remembered."));
  EXPECT_TRUE(texts.back().starts_with("Notes are stored on this computer"));

  // The conflicts button is there with no conflict too, and opens the conflicts window.
  click(f, "sync_status", "Resolve conflicts");
  EXPECT_TRUE(f.app->conflicts_window);
}

TEST_F(SyncWindows, StatusWindowRowsFollowTheStatus) {
  f.app->sync_window_open = true;
  f.app->sync_status->write([](sync::SyncStatus& s) {
    s.state = sync::SyncState::SigningIn;
    s.oauth_configured = true;
    s.credential_store_available = true;
    s.account_email = "ann@example.com";
    // A time that cannot be parsed is shown as it is and not replaced by "Never".
    s.last_sync_at = "not a time";
    s.pending_count = 4;
    s.last_error = "it broke";
    // The log holds 100 rows, twice what the window lists. Row 0 is a warning and row 1 an error,
    // and both sit at the front, so they are among the rows that are shown.
    for (int i = 0; i < 100; ++i) {
      const char* level = i == 0 ? "warn" : i == 1 ? "error" : "info";
      s.recent_log.push_back({"2026-01-01T00:00:00Z", level, "row " + std::to_string(i)});
    }
  });
  auto texts = status_texts(f);
  EXPECT_TRUE(has(texts, "Signing in…"));
  EXPECT_TRUE(has(texts, "ann@example.com"));
  EXPECT_TRUE(has(texts, "not a time"));
  EXPECT_TRUE(has(texts, "4"));
  EXPECT_EQ(color_of("it broke"), ui::status_color(ui::kStatusRed));
  EXPECT_TRUE(has(texts, "A Google sign-in page was opened in your browser; this window updates when you finish."));
  EXPECT_FALSE(has(texts, "Google OAuth Client ID is not configured; see docs/GOOGLE_DRIVE_SETUP.md."));
  EXPECT_FALSE(has(texts, "No system credential store found; sign-in will not be remembered."));
  ASSERT_TRUE(has(texts, "Sync log"));
  // Two spaces stand between time and message in a log line, so this pattern counts log rows and
  // nothing else. While the log is closed there are none.
  EXPECT_EQ(std::ranges::count_if(texts, [](const std::string& t) { return t.find("  row ") != std::string::npos; }), 0);

  // Opened, the log lists the newest 50 rows, coloured by level.
  click(f, "sync_status", "Sync log");
  texts = status_texts(f);
  const auto rows = std::ranges::count_if(texts, [](const std::string& t) { return t.find("  row ") != std::string::npos; });
  EXPECT_EQ(rows, 50);
  // The expected time goes through the same formatter as the window, so the test does not depend
  // on the machine's time zone.
  const std::string first = ui::format_local_time("2026-01-01T00:00:00Z") + "  row ";
  EXPECT_EQ(color_of(first + "0"), ui::status_color(ui::kStatusAmber));
  EXPECT_EQ(color_of(first + "1"), ui::status_color(ui::kStatusRed));
  // The front of the list counts as newest: rows 0 to 49 make the 50 shown, and row 50 is the
  // first one left out.
  EXPECT_TRUE(has(texts, first + "49"));
  EXPECT_FALSE(has(texts, first + "50"));
}

TEST_F(SyncWindows, SettingsCancelDropsAndOkAppliesTheCopy) {
  // Filling settings_edit is what opens the settings window. It holds a copy of the settings and
  // the page to show, and the running settings stay untouched until OK.
  f.app->settings_edit = SettingsEdit{f.app->settings.clone(), 0};
  f.app->settings_edit->settings.font_size = 30.0f;
  click(f, "settings", "Cancel");
  EXPECT_FALSE(f.app->settings_edit);
  EXPECT_EQ(f.app->settings.font_size, 18.0f);
  // Cancel tells the worker nothing. The call also empties the channel, so the single command
  // counted after OK comes from OK.
  EXPECT_TRUE(sent(commands).empty());

  f.app->settings_edit = SettingsEdit{f.app->settings.clone(), 3};
  f.app->settings_edit->settings.font_size = 30.0f;
  f.app->settings_edit->settings.sync.interval_minutes = 15;
  click(f, "settings", "OK");
  EXPECT_FALSE(f.app->settings_edit);
  EXPECT_EQ(f.app->settings.font_size, 30.0f);
  const auto commands_sent = sent(commands);
  ASSERT_EQ(commands_sent.size(), 1u);
  ASSERT_TRUE(commands_sent[0].is<sync::WorkerCommand::UpdateSettings>());
  // The setting is a plain count of minutes, while the worker gets a duration.
  EXPECT_EQ(std::get<sync::WorkerCommand::UpdateSettings>(commands_sent[0].value).settings.interval,
            std::chrono::minutes(15));
}

TEST_F(SyncWindows, PausingOnTheCloudPageSurvivesOkAndCancel) {
  f.app->sync_status->write([](sync::SyncStatus& s) { s.state = sync::SyncState::Synced; });
  for (const char* ending : {"OK", "Cancel"}) {
    // Each ending starts unpaused; otherwise the first round's pause would make the second one
    // pass without any effect of its own.
    f.app->settings.sync.paused = false;
    // The copy is taken before the click and so says "not paused". OK would undo the pause if this
    // field were taken from the copy; the running value has to win.
    f.app->settings_edit = SettingsEdit{f.app->settings.clone(), 3};
    click(f, "settings", "Pause");
    click(f, "settings", ending);
    EXPECT_FALSE(f.app->settings_edit);
    EXPECT_TRUE(f.app->settings.sync.paused) << ending;
  }
}

TEST_F(SyncWindows, OkWithAnotherFolderAsksAboutUnsavedEditsFirst) {
  std::ofstream(f.app->paths.notes_dir / "a.txt") << "disk";
  f.app->load_note("a.txt");
  // Editing is begun through the App after loading from disk, so the note is in the state a user's
  // edit would leave it in.
  f.app->begin_editing();
  ASSERT_TRUE(f.app->open_note);
  f.app->open_note->text = "edited";
  f.app->open_note->dirty = true;
  const auto new_dir = f.root() / "other-notes";
  f.app->settings_edit = SettingsEdit{f.app->settings.clone(), 2};
  // Only the copy names the other folder, so the App goes on using the old one until the question
  // is answered.
  f.app->settings_edit->settings.notes_dir = new_dir.string();
  click(f, "settings", "OK");

  // Nothing moved yet; the window waits behind the question.
  EXPECT_NE(f.app->paths.notes_dir, new_dir);
  ASSERT_TRUE(f.app->settings_edit);
  ASSERT_TRUE(f.app->dialog);
  const auto* question = std::get_if<dialog::UnsavedChanges>(&*f.app->dialog);
  ASSERT_TRUE(question);
  // The question carries the settings change as its pending action, so the change can go ahead
  // once the user has answered.
  ASSERT_TRUE(std::holds_alternative<pending::ApplySettings>(question->action));

  // Stands for choosing to save. The order matters: the note is written while the old folder is
  // still in use, and only then does the folder change, since a switch drops unsaved edits.
  f.app->save_then_run(question->action);
  // Read from the old folder by its full path, because notes_dir now names the new one.
  std::ifstream saved(f.root() / "Notes" / "a.txt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(saved)), {}), "edited");
  EXPECT_EQ(f.app->paths.notes_dir, new_dir);
  EXPECT_FALSE(f.app->settings_edit);
}

TEST_F(SyncWindows, FoldersOfTheProgramItselfAreRefused) {
  const auto before = f.app->paths.notes_dir;
  // The refusal covers the program's own folders and also a folder inside one, here Trash.
  for (const auto& folder : {f.app->paths.data_dir, f.app->paths.internal_dir / "Trash", f.app->paths.internal_dir}) {
    config::Settings edited = f.app->settings.clone();
    edited.notes_dir = folder.string();
    // Cleared in each round so that the error found below belongs to this folder and not to the
    // one before.
    f.app->dialog.reset();
    f.app->apply_settings(edited);
    ASSERT_TRUE(f.app->dialog) << folder;
    const auto* error = std::get_if<dialog::Error>(&*f.app->dialog);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message.starts_with("Cannot use this Notepad folder: " + folder.string() + ": "))
        << error->message;
    EXPECT_EQ(f.app->paths.notes_dir, before);
  }
  // A file in place of the folder.
  const auto file = f.root() / "plain-file";
  std::ofstream(file) << "x";
  config::Settings edited = f.app->settings.clone();
  edited.notes_dir = file.string();
  f.app->dialog.reset();
  f.app->apply_settings(edited);
  ASSERT_TRUE(f.app->dialog);
  // A refusal must leave the folder in use as it was, and this also holds for a path that exists
  // but is a file.
  EXPECT_EQ(f.app->paths.notes_dir, before);
}

// The worker could not be started: both places that would say that no OAuth client is
// configured say instead that sync could not start, and why, in either language.
TEST_F(SyncWindows, AWorkerThatCouldNotStartIsNamedAsTheReason) {
  // The fake worker from SetUp is removed first, so the App is left with no worker at all once the
  // failed start is handed in.
  f.app->worker.reset();
  // context puts its text in front of the error, giving "spawn sync worker: Resource temporarily
  // unavailable", which is the tail of both expected sentences.
  f.app->take_spawned_worker(fail(Error("Resource temporarily unavailable").context("spawn sync worker")));
  EXPECT_FALSE(f.app->worker);
  const std::string no_client = "Google OAuth Client ID is not configured; see docs/GOOGLE_DRIVE_SETUP.md.";
  struct Case {
    config::Language language;
    std::string said;
  };
  // Only the opening words are translated; the reason stays as the system gave it.
  const Case cases[] = {
      {config::Language::en, "Sync could not start: spawn sync worker: Resource temporarily unavailable"},
      {config::Language::zh, "無法啟動同步：spawn sync worker: Resource temporarily unavailable"},
  };
  for (const auto& c : cases) {
    f.app->settings.language = c.language;
    f.app->sync_window_open = true;
    // The status still says that no client is configured, which would normally bring up the other
    // sentence, so its absence shows that the failed start takes its place.
    auto texts = status_texts(f);
    EXPECT_TRUE(has(texts, c.said));
    EXPECT_EQ(color_of(c.said), ui::status_color(ui::kStatusRed));
    EXPECT_FALSE(has(texts, no_client));
    // The status window is closed before the settings window opens, so the two are checked one at
    // a time.
    f.app->sync_window_open = false;

    f.app->settings_edit = SettingsEdit{f.app->settings.clone(), 3};
    f.step();
    f.step();
    texts.clear();
    // The settings window keeps its own text record, so status_texts, which reads the status
    // window's, cannot be used here.
    for (const auto& t : ui::drawn_texts("settings")) texts.push_back(t.text);
    EXPECT_TRUE(has(texts, c.said));
    EXPECT_FALSE(has(texts, no_client));
    f.app->settings_edit.reset();
  }
}

// A pass of the real worker against the fake Google server stops before deleting ten of
// nineteen notes. After "Not now", Sync Now runs a pass that stops there again before any
// frame is drawn: the question comes back all the same, and allowing goes ahead.
TEST_F(SyncWindows, EveryPassThatStopsForPermissionAsksAgain) {
  testing::PassWorld w(true);
  // The real worker writes to the App's own status object. This link lets the App see where a pass
  // stopped, though the passes run on the test's thread.
  w.worker.status = {f.app->sync_status, {}};
  w.seed_drive({});
  const auto name = [](int i) { return "n" + std::to_string(i) + ".txt"; };
  for (int i = 0; i < 19; ++i) w.write_note(name(i), "note");
  // The first pass uploads all 19 notes, so the later removals count as deletions of notes that
  // both sides know.
  w.run_pass();
  ASSERT_EQ(w.drive_notes().size(), 19u);
  // Removing n0 to n9 locally leaves 9 notes, so the next pass would have to delete 10 of 19 in
  // Drive, and it stops to ask.
  for (int i = 0; i < 10; ++i) std::filesystem::remove(w.notes() / name(i));
  // The worker carries out what the window sent.
  const auto worker_runs = [&] {
    // Commands are handled one after another on this thread, with no frame drawn between them. The
    // App therefore sees only the state left at the end, not those passed through on the way.
    for (auto& command : sent(commands)) sync::handle_worker_command(w.worker, *commands, std::move(command));
  };
  // Gives the open question, or null if there is no dialog or one of another kind. The dialog is
  // looked up on each call, so the result is never left over from a closed one.
  const auto asked = [&]() -> const dialog::ConfirmMassDelete* {
    return f.app->dialog ? std::get_if<dialog::ConfirmMassDelete>(&*f.app->dialog) : nullptr;
  };
  const auto click_dialog = [&](std::string_view caption) {
    // The dialog sizes itself over its first frames, so the button's place is read only after it
    // has settled.
    for (int i = 0; i < 4; ++i) f.step();
    for (const auto& button : ui::dialog_button_layout()) {
      if (button.label != caption) continue;
      f.harness.click(*f.app, button.rect.GetCenter());
      return;
    }
    // Reached only when no button has the caption, since a click returns from inside the loop.
    ADD_FAILURE() << caption;
  };

  w.run_pass();  // the timer's pass
  f.step();
  ASSERT_TRUE(asked());
  EXPECT_EQ(asked()->deletions, 10u);
  EXPECT_EQ(asked()->total, 19u);
  click_dialog("Not now");
  ASSERT_FALSE(f.app->dialog);
  // Whatever "Not now" sent is carried out before the next frame, so the check below also covers
  // the worker's reaction to it.
  worker_runs();
  f.step();
  EXPECT_FALSE(f.app->dialog) << "asked once per stop";

  // The first round declines again and the second allows, so the question has to come back after
  // each refusal.
  for (int round = 0; round < 2; ++round) {
    f.app->sync_window_open = true;
    click(f, "sync_status", "⟳ Sync Now");
    // Closed without drawing a frame, so the App's next look at the status comes after the whole
    // pass.
    f.app->sync_window_open = false;
    worker_runs();
    // The state is the same as before the click, so a change of state alone could not tell the App
    // that a new pass had stopped.
    EXPECT_EQ(f.app->sync_status->state(), sync::SyncState::NeedsConfirmation);
    f.step();
    ASSERT_TRUE(asked()) << round;
    click_dialog(round == 0 ? "Not now" : "Allow and sync");
    worker_runs();
  }
  EXPECT_EQ(f.app->sync_status->state(), sync::SyncState::Synced);
  // 19 uploaded less the 10 allowed deletions leaves 9.
  EXPECT_EQ(w.drive_notes().size(), 9u);
  // A last frame after the finished pass shows that no question is left over once permission was
  // given.
  f.step();
  EXPECT_FALSE(f.app->dialog);
}

}  // namespace
}  // namespace qmrx::app
