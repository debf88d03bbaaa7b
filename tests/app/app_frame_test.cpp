#include <gtest/gtest.h>

#include <fstream>

#include "app_test_support.h"
#include "config/settings.h"

namespace qmrx::app {
namespace {

ui::Frame closing() {
  ui::Frame frame;
  frame.close_requested = true;
  return frame;
}

notes::SearchHit hit(std::string path) {
  notes::SearchHit h;
  h.path = std::move(path);
  return h;
}

TEST(AppFrame, TitleFollowsTheOpenNote) {
  AppFixture f;
  // The Todo note opens at start.
  EXPECT_EQ(f.app->window_title, "Quillmarrowex - start.txt");
  f.app->open_note.reset();
  f.step();
  EXPECT_EQ(f.app->window_title, "Quillmarrowex v2.0.5");
  f.app->open_note = note("folder/note.txt", "text", true, true);
  auto frame = f.step();
  ASSERT_TRUE(frame.title);
  EXPECT_EQ(*frame.title, "Quillmarrowex - folder/note.txt \u2022");
  f.app->open_note->dirty = false;
  EXPECT_EQ(f.step().title.value_or(""), "Quillmarrowex - folder/note.txt");
  // Sent only when it changes.
  EXPECT_FALSE(f.step().title);
}

TEST(AppFrame, CloseWithUnsavedChangesAsksFirst) {
  AppFixture f;
  f.app->open_note = note("a.txt", "x", true, true);
  auto frame = f.step(closing());
  EXPECT_TRUE(frame.cancel_close);
  ASSERT_TRUE(f.app->dialog);
  const auto* question = std::get_if<dialog::UnsavedChanges>(&*f.app->dialog);
  ASSERT_TRUE(question);
  EXPECT_TRUE(std::holds_alternative<pending::Quit>(question->action));
  EXPECT_FALSE(f.app->quit_confirmed);

  f.app->open_note->dirty = false;
  f.app->dialog.reset();
  frame = f.step(closing());
  EXPECT_FALSE(frame.cancel_close);
  EXPECT_TRUE(f.app->quit_confirmed);
}

TEST(AppFrame, ShortcutsZoomWithinBounds) {
  AppFixture f;
  struct Case {
    float start;
    ImGuiKeyChord chord;
    float expected;
  };
  const Case cases[] = {
      {18.0f, ImGuiMod_Ctrl | ImGuiKey_Equal, 20.0f},
      {72.0f, ImGuiMod_Ctrl | ImGuiKey_KeypadAdd, 72.0f},
      {71.0f, ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Equal, 72.0f},  // Ctrl + "+" on a US keyboard
      {8.0f, ImGuiMod_Ctrl | ImGuiKey_Minus, 8.0f},
      {18.0f, ImGuiMod_Ctrl | ImGuiKey_KeypadSubtract, 16.0f},
  };
  for (const auto& c : cases) {
    f.app->settings.font_size = c.start;
    f.harness.press(*f.app, c.chord);
    EXPECT_EQ(f.app->settings.font_size, c.expected) << c.start;
  }
  // Each change was written at the end of its frame.
  EXPECT_FALSE(f.app->settings_dirty);
  EXPECT_TRUE(std::filesystem::exists(f.root() / "config.toml"));
}

TEST(AppFrame, ShortcutsWaitWhileADialogIsOpen) {
  AppFixture f;
  f.app->show_error_dialog("boom");
  f.app->settings.font_size = 18.0f;
  f.harness.press(*f.app, ImGuiMod_Ctrl | ImGuiKey_Equal);
  EXPECT_EQ(f.app->settings.font_size, 18.0f);
  ASSERT_TRUE(f.app->dialog);
  // Escape closes the dialog without acting; shortcuts work again afterwards.
  f.harness.press(*f.app, ImGuiKey_Escape);
  EXPECT_FALSE(f.app->dialog);
  f.harness.press(*f.app, ImGuiMod_Ctrl | ImGuiKey_Equal);
  EXPECT_EQ(f.app->settings.font_size, 20.0f);
}

TEST(AppFrame, CtrlNWithUnsavedChangesAsksFirst) {
  AppFixture f;
  f.app->open_note = note("a.txt", "x", true, true);
  f.harness.press(*f.app, ImGuiMod_Ctrl | ImGuiKey_N);
  ASSERT_TRUE(f.app->dialog);
  const auto* question = std::get_if<dialog::UnsavedChanges>(&*f.app->dialog);
  ASSERT_TRUE(question);
  EXPECT_TRUE(std::holds_alternative<pending::NewNote>(question->action));
}

TEST(AppFrame, CtrlWheelZoomsByWholeLines) {
  AppFixture f;
  f.app->settings.font_size = 18.0f;
  f.harness.set_ctrl(true);
  f.harness.wheel(0.5f);
  f.step();
  EXPECT_EQ(f.app->settings.font_size, 18.0f);
  f.harness.wheel(0.5f);
  f.step();
  EXPECT_EQ(f.app->settings.font_size, 19.0f);
  f.harness.wheel(-1.0f);
  f.step();
  EXPECT_EQ(f.app->settings.font_size, 18.0f);
  f.harness.set_ctrl(false);
  f.harness.wheel(3.0f);
  f.step();
  EXPECT_EQ(f.app->settings.font_size, 18.0f);
}

TEST(AppFrame, SearchFocusTakesAShortSingleLineSelection) {
  AppFixture f;
  f.app->settings.show_search_panel = false;
  f.app->open_note = note("a.txt", "ab中文\nnext line");
  f.app->search.query = "old";
  // A right-to-left selection of characters 1..4.
  f.app->editor_view.selection = std::make_pair(std::size_t{4}, std::size_t{1});
  f.harness.press(*f.app, ImGuiMod_Ctrl | ImGuiKey_F);
  EXPECT_TRUE(f.app->settings.show_search_panel);
  EXPECT_FALSE(f.app->search.focus_request);  // the keyword field took the focus in the same frame
  EXPECT_EQ(f.app->search.query, "b中文");
  // Across a line end the keyword stays.
  f.app->editor_view.selection = std::make_pair(std::size_t{0}, std::size_t{8});
  f.harness.press(*f.app, ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_F);
  EXPECT_EQ(f.app->search.query, "b中文");
}

TEST(AppFrame, SearchMessagesOfOtherSearchesAreDropped) {
  AppFixture f;
  f.app->search.current_id = 2;
  f.app->search.running = notes::SearchHandle{std::make_shared<std::atomic<bool>>(false), 2};
  f.app->search_messages->send({notes::SearchMsg::Batch{1, {hit("old.txt")}}});
  f.app->search_messages->send({notes::SearchMsg::Done{1, 1, 1, false, false}});
  f.app->search_messages->send({notes::SearchMsg::Batch{2, {hit("new.txt")}}});
  f.step();
  ASSERT_EQ(f.app->search.hits.size(), 1u);
  EXPECT_EQ(f.app->search.hits[0].path, "new.txt");
  EXPECT_TRUE(f.app->search.running);

  f.app->settings.language = config::Language::en;
  f.app->search_messages->send({notes::SearchMsg::Done{2, 7, 3, true, true}});
  f.step();
  EXPECT_FALSE(f.app->search.running);
  EXPECT_EQ(f.app->search_status_line(), "Search cancelled (7 results).");
  ASSERT_TRUE(f.app->notice);
  EXPECT_EQ(f.app->notice->text, "Search cancelled (7 results).");
  // The line follows the language it is shown in, not the one it was made in.
  f.app->toggle_language();
  EXPECT_EQ(f.app->search_status_line(), "搜尋已取消（7 筆）");
}

TEST(AppFrame, LargeDeletionIsAskedOncePerStop) {
  AppFixture f;
  // The real worker writes the status as it starts; the test sets every state itself.
  (void)fake_worker(*f.app);
  // A pass that stops to wait for permission, as the worker records it.
  auto stop = [&](sync::LargeDeletion pending) {
    f.app->sync_status->write([&](sync::SyncStatus& s) {
      s.state = sync::SyncState::NeedsConfirmation;
      s.large_deletion = pending;
      ++s.confirmation_requests;
    });
  };
  stop({12, 20});
  (void)f.app->ui->take_repaint_deadline();  // the status write's own frame
  f.step();
  ASSERT_TRUE(f.app->dialog);
  // The question is drawn by a frame of its own, with no input to bring one.
  EXPECT_TRUE(f.app->ui->take_repaint_deadline());
  const auto* question = std::get_if<dialog::ConfirmMassDelete>(&*f.app->dialog);
  ASSERT_TRUE(question);
  EXPECT_EQ(question->deletions, 12u);
  EXPECT_EQ(question->total, 20u);
  EXPECT_TRUE(question->doubt.empty()) << "only the count asked";
  // Dismissed: not asked again while the worker waits.
  f.app->dialog.reset();
  f.step();
  EXPECT_FALSE(f.app->dialog);
  // Another pass stopped there, with no frame drawn in another state: asked again.
  stop({13, 20});
  f.step();
  ASSERT_TRUE(f.app->dialog);
  EXPECT_EQ(std::get<dialog::ConfirmMassDelete>(*f.app->dialog).deletions, 13u);
  // A stop while another dialog is open is asked once that dialog is gone.
  f.app->dialog = Dialog{dialog::Error{"Error", "busy"}};
  stop({14, 20});
  f.step();
  EXPECT_TRUE(std::holds_alternative<dialog::Error>(*f.app->dialog));
  f.app->dialog.reset();
  f.step();
  ASSERT_TRUE(f.app->dialog);
  EXPECT_EQ(std::get<dialog::ConfirmMassDelete>(*f.app->dialog).deletions, 14u);
  // A notes folder that does not look like the synced one: the question says so.
  f.app->dialog.reset();
  stop({1, 20, sync::DeletionDoubt::NotesGone});
  f.step();
  ASSERT_TRUE(f.app->dialog);
  EXPECT_EQ(std::get<dialog::ConfirmMassDelete>(*f.app->dialog).doubt,
            sync::msg_deletion_doubt(f.app->settings.language, sync::DeletionDoubt::NotesGone));
}

TEST(AppFrame, BusyStatesAskForFramesWithinAQuarterSecond) {
  AppFixture f;
  (void)fake_worker(*f.app);
  (void)f.app->ui->take_repaint_deadline();
  // Once the start-up's news (the first tree listing, the watcher's report) is in, a quiet
  // window asks for no frame.
  EXPECT_TRUE(f.step_until([&] { return !f.app->ui->take_repaint_deadline(); }));
  f.app->sync_status->write([](sync::SyncStatus& s) { s.state = sync::SyncState::Syncing; });
  f.step();
  const auto deadline = f.app->ui->take_repaint_deadline();
  ASSERT_TRUE(deadline);
  EXPECT_LE(*deadline - ui::UiContext::Clock::now(), std::chrono::milliseconds(250));
}

// The watcher is not needed for the first frame and starts after it, yet it reports what
// changed since the notes were first read: here the open note, changed before that frame,
// is read again.
TEST(AppFrame, WatcherStartsAfterTheFirstFrameAndSeesWhatChangedBefore) {
  AppFixture f({}, false);
  EXPECT_FALSE(f.app->watcher);
  ASSERT_TRUE(f.app->open_note);
  const std::string path = f.app->open_note->path;
  std::ofstream(f.app->paths.notes_dir / path) << "changed before the first frame";
  f.step();
  EXPECT_TRUE(f.app->watcher);
  EXPECT_TRUE(f.step_until([&] {
    return f.app->open_note && f.app->open_note->path == path && f.app->open_note->text == "changed before the first frame";
  }));
}

// The first frame shows the notes folder as it is at the start: the listing is read while
// the application is made, not by a scan that may still be running when that frame is drawn.
TEST(AppFrame, TheTreeHoldsTheNotesFolderBeforeTheFirstFrame) {
  AppFixture f({}, false);
  const auto dir = f.app->paths.notes_dir;
  std::filesystem::create_directories(dir / "folder");
  std::ofstream(dir / "folder" / "inside.txt") << "here before the start";
  std::ofstream(dir / "first.txt") << "here before the start";
  f.app->on_exit();
  auto creation = f.harness.creation();
  f.app = std::make_unique<App>(creation, f.app->paths, f.app->settings);
  const auto expected = notes::scan_notes_tree(dir, dir, 0);
  ASSERT_EQ(expected.size(), 2u);
  EXPECT_EQ(f.app->tree, expected);
}

TEST(AppFrame, WatcherBatchesReachTheTreeAndTheWorker) {
  EXPECT_TRUE(batch_touches_note({}, "a/b.txt"));
  EXPECT_TRUE(batch_touches_note({"a/b.txt"}, "a/b.txt"));
  EXPECT_TRUE(batch_touches_note({"A"}, "a/b.txt"));
  EXPECT_FALSE(batch_touches_note({"a/c.txt", "ab"}, "a/b.txt"));

  AppFixture f;
  std::ofstream(f.app->paths.notes_dir / "new.txt") << "hello";
  f.app->events->send({BackgroundEvent::FilesChanged{{"new.txt"}}});
  // The scan it starts reports back on the same channel.
  for (int i = 0; i < 500 && f.app->tree.empty(); ++i) {
    f.step();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(f.app->tree.empty());
  EXPECT_EQ(f.app->tree[0].name, "new.txt");
}

}  // namespace
}  // namespace qmrx::app
