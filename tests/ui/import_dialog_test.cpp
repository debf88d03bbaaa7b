/*
 * Drives the import of an old data folder through the App's own events and frames, against real
 * files on disk. Each scan writes a small tree, starts the background task and feeds its events to
 * the App until a dialog shows the plan or an error. Import then starts a second task, whose
 * result becomes a report in the error dialog. The tests check dialogs, settings, files and worker
 * commands, and two of them send the App an event directly, with no task before it.
 */
#include <gtest/gtest.h>

#include "app/note_test_support.h"
#include "legacy/legacy_tree.h"

namespace qmrx::app {
namespace {

using legacy::LegacyItemStatus;

// The App with an old data folder beside its notes folder.
struct ImportFixture : NotesFixture {
  // The base is built before this member, so root() can be called here.
  std::filesystem::path old_dir = root() / "old";

  // Starts without an old folder, since files already at that path would be scanned along with
  // those a test makes.
  ImportFixture() { std::filesystem::remove_all(old_dir); }

  // Hands the App every event (a tree listing may come first) until the running task's
  // result has cleared its text.
  void await_task() {
    // One deadline covers the whole loop, not 20 seconds for each event.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The body runs before the first check, so a call with no task running would still wait for an
    // event.
    do {
      auto event = app->events->recv_until(deadline);
      // A failed assertion leaves only this function; the calling test goes on.
      ASSERT_TRUE(event) << "the task thread sent nothing";
      // Receiving took the event off the queue, so it goes back for step() to handle it the way
      // the App does.
      app->events->send(std::move(*event));
      step();
    } while (app->busy_text);
  }

  void scan(const legacy::Tree& old_files) {
    legacy::make_tree(old_dir, old_files);
    app->start_legacy_scan(old_dir);
    // The text is set by the call itself, before any frame, which is what lets await_task() loop
    // on it.
    EXPECT_EQ(app->busy_text, std::optional<std::string>("Import old Larkspurdle…"));
    await_task();
    EXPECT_FALSE(app->busy_text);
  }

  void set_state(sync::SyncState state) {
    app->sync_status->write([&](sync::SyncStatus& s) { s.state = state; });
  }
};

const legacy::Tree kOldFolder{
    {"Notepad/a.txt", "old a"},
    {"Notepad/same.txt", "same"},
    {"Notepad/mine.txt", "old mine"},
    {"start.txt", "old todo"},
    {"Larkspurdle.exe.config",
     "<add key=\"FONT_SIZE\" value=\"6\"/><add key=\"LANGUAGE\" value=\"EN\"/><add key=\"SEARCH\" value=\"a|b|c\"/>"},
};

TEST(ImportDialog, TheScanOpensThePreviewWithBothOptionsTicked) {
  ImportFixture f;
  f.write("same.txt", "same");
  f.write("mine.txt", "mine");
  // A dialog already open does not hold back the preview, which takes its place.
  f.app->dialog = Dialog{dialog::ExternalChange{}};
  f.scan(kOldFolder);
  const auto* d = f.dialog_as<dialog::ImportLegacy>();
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->import_settings);
  EXPECT_TRUE(d->upload_after_import);
  EXPECT_EQ(d->plan.old_dir, f.old_dir);
  // The four text files, with the identical same.txt among them; the config file is held apart in
  // plan.config.
  ASSERT_EQ(d->plan.items.size(), 4u);
  EXPECT_TRUE(d->plan.config);
}

TEST(ImportDialog, AScanErrorOpensTheErrorDialog) {
  ImportFixture f;
  // The folder exists and has a file, but neither of the two entries that mark old data.
  f.scan({{"other/x.txt", "x"}});
  const auto* d = f.dialog_as<dialog::Error>();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->title, "Error");
  EXPECT_EQ(d->message, "no Larkspurdle data found in " + f.old_dir.string() +
                            " (expected a \"Notepad\" folder or start.txt)");
}

TEST(ImportDialog, ImportAppliesTheOldSettingsCopiesTheFilesAndReports) {
  struct Case {
    const char* name;
    sync::SyncState state;
    bool import_settings;
    bool upload;
    bool expect_sync_now;
  };
  const Case cases[] = {
      {"local only: no upload even though ticked", sync::SyncState::LocalOnly, true, true, false},
      {"signed in with upload", sync::SyncState::Synced, true, true, true},
      {"signed in without upload, settings off", sync::SyncState::Synced, false, false, false},
  };
  // One fixture serves all cases, so whatever a case changes has to be put back at the top of the
  // loop.
  ImportFixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.reset();
    std::filesystem::remove_all(f.old_dir);
    f.app->settings.search_history = {"c", "d"};
    f.app->settings_dirty = false;
    f.set_state(c.state);
    f.write("same.txt", "same");
    f.write("mine.txt", "mine");
    f.write("start.txt", "Welcome!");
    f.scan(kOldFolder);
    auto* d = f.dialog_as<dialog::ImportLegacy>();
    ASSERT_TRUE(d);
    d->import_settings = c.import_settings;
    d->upload_after_import = c.upload;
    // Discards the commands sent so far, so that the check at the end sees only what the import
    // causes.
    f.sent();

    ASSERT_TRUE(f.click_dialog_button("Import"));
    EXPECT_EQ(f.app->busy_text, std::optional<std::string>("Import old Larkspurdle…"));
    // Checked before await_task(): the settings change with the click, not with the end of the
    // copying.
    if (c.import_settings) {
      // The old file says 6, which arrives as 8.
      EXPECT_EQ(f.app->settings.font_size, 8.0f);
      EXPECT_EQ(f.app->settings.language, config::Language::en);
      // The old a, b, c come first, then the present c, d, with c kept once.
      EXPECT_EQ(f.app->settings.search_history, (std::vector<std::string>{"a", "b", "c", "d"}));
    } else {
      EXPECT_EQ(f.app->settings.font_size, 18.0f);
      EXPECT_EQ(f.app->settings.search_history, (std::vector<std::string>{"c", "d"}));
    }
    f.await_task();
    EXPECT_FALSE(f.app->busy_text);

    const auto* report = f.dialog_as<dialog::Error>();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->title, "Import old Larkspurdle");
    // The two new ones are a.txt and start.txt, whose "Welcome!" is replaced instead of being kept
    // beside a renamed copy.
    EXPECT_EQ(report->message, "Import finished: 2 new, 1 renamed, 1 skipped.");
    EXPECT_EQ(f.read("a.txt"), "old a");
    EXPECT_EQ(f.read("mine (legacy 2).txt"), "old mine");
    EXPECT_EQ(f.read("start.txt"), "old todo");
    bool sync_now = false;
    // Other commands may be sent as well, so one SyncNow anywhere among them counts.
    for (const auto& command : f.sent()) sync_now |= command.is<sync::WorkerCommand::SyncNow>();
    EXPECT_EQ(sync_now, c.expect_sync_now);
  }
}

TEST(ImportDialog, TheReportListsEachFailureOnItsOwnLine) {
  ImportFixture f;
  BackgroundEvent::ImportFinished finished;
  finished.report.created = 3;
  finished.report.errors = {"/old/Notepad/x.txt: Permission denied", "Sub: File exists"};
  // The finished event is made by hand, so the failures need no real unreadable files.
  f.app->events->send(BackgroundEvent{std::move(finished)});
  f.step();
  const auto* report = f.dialog_as<dialog::Error>();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->message,
            "Import finished: 3 new, 0 renamed, 0 skipped.\n\u2022 /old/Notepad/x.txt: Permission denied\n\u2022 Sub: "
            "File exists");
}

// Old notes the notes folder cannot take are counted after the finishing line and listed
// with their reasons after the failures, in the configured language.
TEST(ImportDialog, TheReportCountsAndListsTheNotesNotImported) {
  ImportFixture f;
  f.scan({{"Notepad/ok.txt", "ok"}, {"Notepad/CON.txt", "reserved"}, {"Notepad/" + std::string(201, 'n') + ".txt", "long"}});
  const auto* preview = f.dialog_as<dialog::ImportLegacy>();
  ASSERT_TRUE(preview);
  // Both names are refused by the scan already, before Import is clicked.
  ASSERT_EQ(preview->plan.refused.size(), 2u);
  ASSERT_TRUE(f.click_dialog_button("Import"));
  f.await_task();
  const auto* report = f.dialog_as<dialog::Error>();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->message, "Import finished: 1 new, 0 renamed, 0 skipped. 2 not imported.\n\u2022 CON.txt (name not allowed)\n\u2022 " +
                                 std::string(201, 'n') + ".txt (name too long)");
  EXPECT_EQ(f.read("ok.txt"), "ok");
}

TEST(ImportDialog, CancelChangesNothing) {
  ImportFixture f;
  f.scan(kOldFolder);
  ASSERT_TRUE(f.dialog_as<dialog::ImportLegacy>());
  ASSERT_TRUE(f.click_dialog_button("Cancel"));
  EXPECT_FALSE(f.app->dialog);
  EXPECT_FALSE(f.app->busy_text);
  EXPECT_FALSE(f.app->settings_dirty);
  EXPECT_FALSE(std::filesystem::exists(f.file("a.txt")));
}

TEST(ImportDialog, ATypedFolderStartsTheScan) {
  ImportFixture f;
  legacy::make_tree(f.old_dir, {{"start.txt", "t"}});
  // The picker's result has three forms: an error, which opens the dialog for typing a path, an
  // empty optional, which is a cancelled chooser, and a path.
  f.app->events->send(
      BackgroundEvent{BackgroundEvent::LegacyFolderPicked{std::unexpected(std::string("no folder picker"))}});
  f.step();
  auto* d = f.dialog_as<dialog::LegacyFolderPath>();
  ASSERT_TRUE(d);
  EXPECT_FALSE(f.dialog_button_enabled("OK"));
  // The field has the keyboard focus: the path is typed into it.
  ImGui::GetIO().AddInputCharactersUTF8(("  " + f.old_dir.string() + " ").c_str());
  // The queued characters reach the field only in a frame. The spaces typed around the path do not
  // keep the folder from being found.
  f.step();
  EXPECT_TRUE(f.dialog_button_enabled("OK"));
  ASSERT_TRUE(f.click_dialog_button("OK"));
  EXPECT_TRUE(f.app->busy_text);
  f.await_task();
  EXPECT_TRUE(f.dialog_as<dialog::ImportLegacy>());

  // A cancelled chooser does nothing.
  f.app->dialog.reset();
  f.app->events->send(BackgroundEvent{BackgroundEvent::LegacyFolderPicked{std::optional<std::filesystem::path>()}});
  f.step();
  EXPECT_FALSE(f.app->dialog);
  EXPECT_FALSE(f.app->busy_text);
}

}  // namespace
}  // namespace qmrx::app
