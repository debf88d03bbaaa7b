/*
 * Checks the texts the status bar builds from the app's state, how long a notice stays up, and
 * some services of the App itself: saving settings, the error dialog, the worker's settings and
 * shutdown. Plain formatting functions are called directly. The other tests change the App inside
 * an AppFixture in place and read the result back, without drawing unless a frame is part of the
 * check.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app_test_support.h"
#include "ui/status_bar.h"

namespace qmrx::app {
namespace {

TEST(StatusBar, RightPartTexts) {
  // Rounded to the nearest whole number: 17.6 gives 18, where cutting off the fraction would give
  // 17.
  EXPECT_EQ(ui::font_size_text(17.6f), "18px");
  EXPECT_EQ(ui::font_size_text(18.0f), "18px");

  AppFixture f;
  f.app->open_note = note("a.txt", "ab中文");
  f.app->editor_view.line = 3;
  f.app->editor_view.column = 14;
  // Characters are counted, not bytes: the four characters take eight bytes in UTF-8.
  EXPECT_EQ(ui::char_count_text(*f.app), "4 字元");
  EXPECT_EQ(ui::position_text(*f.app), "行 3, 欄 14");
  f.app->settings.language = config::Language::en;
  EXPECT_EQ(ui::char_count_text(*f.app), "4 chars");
  EXPECT_EQ(ui::position_text(*f.app), "Ln 3, Col 14");

  EXPECT_EQ(ui::encoding_text(*f.app), "UTF-8");
  f.app->open_note->had_bom = true;
  EXPECT_EQ(ui::encoding_text(*f.app), "UTF-8 BOM");
  // had_bom is still set here, so the lossy mark takes precedence over the BOM text.
  f.app->open_note->lossy = true;
  EXPECT_EQ(ui::encoding_text(*f.app), "\u2260UTF-8");
  f.step();  // draws with a note open
}

TEST(StatusBar, NoticeShowsForThreeSecondsAndAsksForARepaint) {
  // The end is exclusive: shown at 2.9 seconds, gone at exactly 3.0.
  EXPECT_TRUE(ui::notice_visible(10.0, 12.9));
  EXPECT_FALSE(ui::notice_visible(10.0, 13.0));

  AppFixture f;
  (void)f.app->ui->take_repaint_deadline();
  f.app->show_notice("first");
  f.app->show_notice("second");
  ASSERT_TRUE(f.app->notice);
  EXPECT_EQ(f.app->notice->text, "second");
  const auto deadline = f.app->ui->take_repaint_deadline();
  ASSERT_TRUE(deadline);
  // The lower bound leaves half a second for a slow run between the notice and this check.
  EXPECT_GT(*deadline - ui::UiContext::Clock::now(), std::chrono::milliseconds(2500));
}

TEST(StatusBar, LocalTimes) {
  const char* old_tz = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string saved = old_tz ? old_tz : "";
  setenv("TZ", "Asia/Taipei", 1);
  tzset();
  // Taipei is eight hours ahead of UTC, so 08:05:09 becomes 16:05:09; text that is no timestamp
  // comes back unchanged.
  EXPECT_EQ(ui::format_local_time("2025-03-01T08:05:09Z"), "2025-03-01 16:05:09");
  EXPECT_EQ(ui::format_local_time("never"), "never");
  if (old_tz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(AppServices, SettingsDirtyIsClearedEvenWhenSavingFails) {
  AppFixture f;
  // /dev/null is not a folder, so no file can be created below it and the save has to fail.
  f.app->paths.config_file = "/dev/null/config.toml";
  f.app->settings_dirty = true;
  f.app->save_settings();
  EXPECT_FALSE(f.app->settings_dirty);
}

TEST(AppServices, ErrorDialogReplacesTheOpenDialog) {
  AppFixture f;
  f.app->dialog = Dialog{dialog::UnsavedChanges{pending::Quit{}}};
  f.app->show_error_dialog("disk full");
  ASSERT_TRUE(f.app->dialog);
  const auto* error = std::get_if<dialog::Error>(&*f.app->dialog);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->title, "錯誤");
  EXPECT_EQ(error->message, "disk full");
}

TEST(AppServices, WorkerSettingsFollowTheSettings) {
  config::Settings settings;
  // A blank name falls back to "Linux"; 5 MB becomes 5 * 1024 * 1024 = 5242880 bytes and 1 minute
  // 60 seconds.
  settings.sync.device_name = "  ";
  settings.sync.max_file_mb = 5;
  settings.sync.interval_minutes = 1;
  AppFixture f(settings);
  const auto snapshot = f.app->worker_settings();
  EXPECT_EQ(snapshot.device_name, "Linux");
  EXPECT_EQ(snapshot.max_file_bytes, 5'242'880u);
  EXPECT_EQ(snapshot.interval, std::chrono::seconds(60));
  EXPECT_EQ(snapshot.notes_dir, f.app->paths.notes_dir);
  EXPECT_EQ(snapshot.trash_dir, f.app->paths.internal_dir / "Trash");
}

TEST(AppServices, ExitStopsTheWorkerWithinItsBound) {
  AppFixture f;
  ASSERT_TRUE(f.app->worker);
  const auto start = std::chrono::steady_clock::now();
  // The fixture's destructor calls on_exit again, so a second call has to work too.
  f.app->on_exit();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3) + std::chrono::milliseconds(500));
  EXPECT_FALSE(f.app->worker->holds_thread());
  // Commands after the end are dropped silently.
  f.app->send_to_worker(sync::WorkerCommand::LocalChanged{});
}

}  // namespace
}  // namespace qmrx::app
