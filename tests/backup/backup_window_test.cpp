// The backup and restore as the window runs them: the running-task text, the threads'
// results and the dialogs they open.

#include <gtest/gtest.h>

#include <chrono>

#include "app/backup_tasks.h"
#include "app/note_test_support.h"
#include "support/unreadable.h"
#include "ui/toolbar.h"
#include "zip_fixtures.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qmrx::app {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Hands the App every event until the running task's result has cleared its text.
void await_task(NotesFixture& f) {
  ASSERT_TRUE(f.app->busy_text);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (f.app->busy_text) {
    auto event = f.app->events->recv_until(deadline);
    ASSERT_TRUE(event) << "the task sent nothing";
    f.app->events->send(std::move(*event));
    f.step();
  }
}

std::size_t archives_in(const stdfs::path& folder) {
  std::size_t n = 0;
  for (const auto& item : stdfs::directory_iterator(folder)) n += item.path().extension() == ".zip";
  return n;
}

TEST(BackupWindow, PreviewDialogThenRestoreReportsAndTellsTheWorker) {
  NotesFixture f;
  f.write("b.txt", "mine");
  const stdfs::path archive = f.root() / "in.zip";
  testing::write_file(archive, testing::build_zip({{.name = "a.txt", .data = "A"},
                                                   {.name = "b.txt", .data = "theirs"},
                                                   {.name = "../evil.txt", .data = "x"}}));

  start_restore_preview(*f.app, archive);
  EXPECT_EQ(f.app->busy_text, "Restore from backup…");
  await_task(f);
  auto* restore = f.dialog_as<dialog::RestoreBackup>();
  ASSERT_NE(restore, nullptr);
  EXPECT_FALSE(restore->overwrite);
  EXPECT_EQ(restore->preview.files,
            (std::vector<backup::PreviewFile>{{"a.txt", "a.txt", 1, backup::PreviewStatus::New},
                                              {"b.txt", "b.txt", 6, backup::PreviewStatus::Differs}}));
  EXPECT_EQ(restore->preview.skipped, std::vector<std::string>{"../evil.txt"});

  (void)f.local_changes();
  ASSERT_TRUE(f.click_dialog_button("Restore"));
  await_task(f);
  auto* finished = f.dialog_as<dialog::RestoreFinished>();
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->report, (backup::RestoreReport{1, 1}));
  EXPECT_TRUE(f.click_dialog_button("OK"));
  EXPECT_FALSE(f.app->dialog);
  EXPECT_EQ(f.read("a.txt"), "A");
  EXPECT_EQ(f.read("b.txt"), "mine");
  EXPECT_EQ(f.local_changes(), 1u);
  EXPECT_EQ(archives_in(f.app->paths.backups_dir), 1u);
}

// The backup task names what it could not read; its message closes with OK.
TEST(BackupWindow, TheBackupTaskNamesWhatItLeftOut) {
  NotesFixture f;
  f.write("a.txt", "A");
  f.write("locked.txt", "B");
  testing::Unreadable locked(f.file("locked.txt"));
  BackgroundEvent event = [&] {
    testing::ReadingByModes as_a_user;
    return backup_thread(f.app->paths.notes_dir, f.app->paths.backups_dir);
  }();
  auto* done = std::get_if<BackgroundEvent::BackupFinished>(&event.value);
  ASSERT_NE(done, nullptr);
  ASSERT_TRUE(done->result) << done->result.error();
  EXPECT_EQ(done->result->left_out, (std::vector<backup::UnreadableItem>{{"locked.txt", "Permission denied"}}));
  EXPECT_EQ(archives_in(f.app->paths.backups_dir), 1u);

  f.app->dialog = Dialog{dialog::BackupCreated{std::move(*done->result)}};
  EXPECT_TRUE(f.click_dialog_button("OK"));
  EXPECT_FALSE(f.app->dialog);
}

// What the file-open dialog answered: a cancel changes nothing, a file starts the preview,
// no chooser at all is reported.
TEST(BackupWindow, PickedArchiveStartsThePreview) {
  NotesFixture f;
  const stdfs::path archive = f.root() / "in.zip";
  testing::write_file(archive, testing::build_zip({{.name = "a.txt", .data = "A"}}));
  // Handed to the App's handler as a frame would, but alone: a frame drains every queued
  // event, so a quick preview thread's result could clear the running-task text in the
  // very frame that set it.
  const auto deliver = [&](std::expected<std::optional<stdfs::path>, std::string> result) {
    BackgroundEvent event{BackgroundEvent::BackupFilePicked{std::move(result)}};
    EXPECT_TRUE(handle_backup_event(*f.app, event));
  };

  deliver(std::optional<stdfs::path>());
  EXPECT_FALSE(f.app->busy_text);
  EXPECT_FALSE(f.app->dialog);

  deliver(std::unexpected(std::string("no file chooser: neither zenity nor kdialog is installed")));
  auto* error = f.dialog_as<dialog::Error>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->message, "no file chooser: neither zenity nor kdialog is installed");

  f.app->dialog.reset();
  deliver(std::optional<stdfs::path>(archive));
  EXPECT_EQ(f.app->busy_text, "Restore from backup…");
  await_task(f);
  auto* restore = f.dialog_as<dialog::RestoreBackup>();
  ASSERT_NE(restore, nullptr);
  EXPECT_EQ(restore->preview.zip_path, archive);
}

TEST(BackupWindow, FailuresOpenTheErrorDialog) {
  NotesFixture f;
  const stdfs::path archive = f.root() / "notes.zip";
  testing::write_file(archive, "not an archive");
  start_restore_preview(*f.app, archive);
  await_task(f);
  auto* error = f.dialog_as<dialog::Error>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->title, "Error");
  EXPECT_EQ(error->message, "not a valid ZIP file: Not a zip archive");

  // The toolbar's Backup button, with a backups folder that cannot be created.
  f.app->dialog.reset();
  testing::write_file(f.root() / "blocker", "");
  f.app->paths.backups_dir = f.root() / "blocker" / "Backups";
  f.step();
  for (const auto& button : ui::toolbar_layout()) {
    if (button.label == "Backup") f.harness.click(*f.app, button.rect.GetCenter());
  }
  EXPECT_EQ(f.app->busy_text, "Backup…");
  await_task(f);
  error = f.dialog_as<dialog::Error>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->title, "Error");
  EXPECT_EQ(error->message, "Backup failed: Not a directory");
}

}  // namespace
}  // namespace qmrx::app
