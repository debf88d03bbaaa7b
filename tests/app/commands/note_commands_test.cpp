/*
 * Tests the App's note commands against real files in a temporary notes folder: opening, saving,
 * copying, reloading, deleting, renaming, moving and creating. A test writes files, opens a note,
 * often with replaced text that counts as unsaved edits, runs a command, and then compares the
 * disk, the open note, the dialog or notice, and the number of changes reported to the worker.
 * Much of it guards the user's text: the hash of the content last read tells whether a file
 * changed on disk, and unsaved edits lead to a question, a save or a copy.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <latch>
#include <thread>

#include "app/note_test_support.h"
#include "notes/files.h"
#include "notes/paths.h"

namespace qmrx::app {
namespace {

using Selection = std::optional<std::pair<std::size_t, std::size_t>>;

TEST(NoteCommands, OpenReadsTheNoteAndShowsItsFolders) {
  NotesFixture f;
  // The first three bytes are a UTF-8 byte order mark. It is taken off the text and remembered in
  // had_bom, while the hash covers the file's raw bytes with the mark.
  f.write("Work/Plans/a.txt", "\xEF\xBB\xBFhello");
  // Leftovers of an earlier note: a pending insert or an old cursor must not be applied to the
  // note being opened.
  f.app->pending_insert = "x";
  f.app->editor_view.cursor = 7;
  f.app->load_note("Work/Plans/a.txt");
  ASSERT_TRUE(f.app->open_note);
  const LoadedNote& note = *f.app->open_note;
  EXPECT_EQ(note.text, "hello");
  EXPECT_TRUE(note.had_bom);
  EXPECT_EQ(note.disk_sha256, sha256_hex("\xEF\xBB\xBFhello"));
  EXPECT_FALSE(note.editing || note.dirty || note.lossy || note.large);
  EXPECT_FALSE(f.app->pending_insert);
  EXPECT_EQ(f.app->editor_view.cursor, 0u);
  // Expanded folders are stored in lower case, with an entry for each folder above the note.
  EXPECT_EQ(f.app->expanded_folders, (std::set<std::string>{"work", "work/plans"}));
  EXPECT_EQ(f.app->settings.last_opened, "Work/Plans/a.txt");

  // A failed read leaves the open note as it was; a FIFO is refused, not waited on.
  ASSERT_EQ(::mkfifo(f.file("pipe.txt").c_str(), 0600), 0);
  for (const char* failing : {"missing.txt", "pipe.txt"}) {
    f.app->notice.reset();
    f.app->load_note(failing);
    EXPECT_EQ(f.app->open_note->path, "Work/Plans/a.txt");
    EXPECT_TRUE(f.notice().starts_with("Error: ")) << f.notice();
  }
}

TEST(NoteCommands, LargeNotesAreMarkedAboveTwoMebibytes) {
  NotesFixture f;
  // The limit itself still counts as normal; one byte more makes the note large.
  for (const auto& [size, large] : {std::pair{kLargeNoteBytes, false}, std::pair{kLargeNoteBytes + 1, true}}) {
    f.app->notice.reset();
    f.write("big.txt", std::string(size, 'x'));
    f.app->load_note("big.txt");
    ASSERT_TRUE(f.app->open_note);
    EXPECT_EQ(f.app->open_note->large, large) << size;
    EXPECT_EQ(f.notice(), large ? "Large file: editing may be slow." : "") << size;
  }
}

TEST(NoteCommands, InvalidUtf8IsEditedOnlyAfterConfirmationAndSavedClean) {
  NotesFixture f;
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // escape.
  f.write("bad.txt", "a\xFF" "b");
  f.open("bad.txt");
  EXPECT_TRUE(f.app->open_note->lossy);
  f.app->begin_editing();
  EXPECT_FALSE(f.app->open_note->editing);
  EXPECT_TRUE(f.dialog_as<dialog::InvalidUtf8>());
  // Nothing is rewritten unasked.
  EXPECT_TRUE(f.app->save_note(false));
  EXPECT_EQ(f.read("bad.txt"), "a\xFF" "b");

  ASSERT_TRUE(f.click_dialog_button("Edit anyway"));
  EXPECT_FALSE(f.app->dialog);
  EXPECT_TRUE(f.app->open_note->editing);
  EXPECT_TRUE(f.app->open_note->lossy_confirmed);
  EXPECT_TRUE(f.app->save_note(false));
  // The invalid byte was replaced by U+FFFD in the buffer, and this is what gets written. The file
  // is valid UTF-8 from then on, so lossy is cleared.
  EXPECT_EQ(f.read("bad.txt"), "a\uFFFD" "b");
  EXPECT_FALSE(f.app->open_note->lossy);

  // Opened again, it asks again only when it is still lossy.
  f.write("bad.txt", "\xC0");
  // The byte 0xC0 never occurs in valid UTF-8. The earlier confirmation belonged to the note as
  // loaded then and does not carry over to a new load.
  f.app->load_note("bad.txt");
  f.app->begin_editing();
  EXPECT_TRUE(f.dialog_as<dialog::InvalidUtf8>());
}

TEST(NoteCommands, SaveWritesAtomicallyAndTellsTheWorker) {
  NotesFixture f;
  f.write("a.txt", "old");
  f.open("a.txt");
  // Reading the count also empties it, so this call throws away what was reported before and the
  // next one sees only the save.
  f.local_changes();
  // Neither editing nor changed: nothing to write.
  EXPECT_TRUE(f.app->save_note(false));
  EXPECT_EQ(f.local_changes(), 0u);

  f.open("a.txt", "new text");
  EXPECT_TRUE(f.app->save_note(false));
  EXPECT_EQ(f.read("a.txt"), "new text");
  const LoadedNote& note = *f.app->open_note;
  EXPECT_FALSE(note.editing || note.dirty);
  EXPECT_EQ(note.disk_sha256, sha256_hex("new text"));
  EXPECT_EQ(f.notice(), "Saved.");
  EXPECT_EQ(f.local_changes(), 1u);
  // An atomic write goes through a temporary file beside the note; none may be left behind.
  for (const auto& entry : std::filesystem::directory_iterator(f.app->paths.notes_dir)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(notes::kTempPrefix));
  }
}

TEST(NoteCommands, SaveNeverOverwritesAFileChangedOnDiskUnasked) {
  NotesFixture f;
  f.write("a.txt", "v1");
  f.open("a.txt", "mine");
  f.write("a.txt", "theirs");
  // The file no longer has the content the note was read from, so the save stops and asks; passing
  // true overwrites.
  EXPECT_FALSE(f.app->save_note(false));
  EXPECT_TRUE(f.dialog_as<dialog::ExternalChange>());
  EXPECT_EQ(f.read("a.txt"), "theirs");
  EXPECT_TRUE(f.app->open_note->dirty);
  EXPECT_EQ(f.local_changes(), 0u);

  EXPECT_TRUE(f.app->save_note(true));
  EXPECT_EQ(f.read("a.txt"), "mine");

  // A file deleted meanwhile is simply written again.
  f.app->open_note->dirty = true;
  std::filesystem::remove(f.file("a.txt"));
  EXPECT_TRUE(f.app->save_note(false));
  EXPECT_EQ(f.read("a.txt"), "mine");
}

TEST(NoteCommands, SaveChecksAndWritesInOneHoldOfTheFileLock) {
  NotesFixture f;
  f.write("a.txt", "v1");
  f.open("a.txt", "mine");
  // A sync download holds the file lock and lands as soon as the save has read the file.
  // The save must not read before it holds the lock, nor let go of it before it writes.
  const int events = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(events, 0);
  // This event comes when a file opened only for reading is closed, so it shows that the save has
  // read the note.
  ASSERT_GE(::inotify_add_watch(events, f.app->paths.notes_dir.c_str(), IN_CLOSE_NOWRITE), 0);
  // Makes sure that the other thread holds the lock before the save starts; otherwise the save
  // could win the race and the test would prove nothing.
  std::latch holding(1);
  std::thread download([&] {
    std::lock_guard guard(*f.app->notes->lock());
    holding.count_down();
    // With the right order the save is waiting for the lock, no read is seen, and the poll runs
    // its full 500 ms. A save that read too early would wake it at once, and "theirs" would land
    // between its check and its write.
    pollfd read_seen{events, POLLIN, 0};
    ::poll(&read_seen, 1, 500);
    ASSERT_TRUE(notes::atomic_write(f.file("a.txt"), "theirs"));
  });
  holding.wait();
  const bool saved = f.app->save_note(false);
  download.join();
  ::close(events);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(f.dialog_as<dialog::ExternalChange>());
  EXPECT_EQ(f.read("a.txt"), "theirs");
}

TEST(NoteCommands, ASignalKeepsUnsavedEditsInACopyWithoutAsking) {
  NotesFixture f;
  f.write("Work/a.txt", "on disk");
  // Takes the name with number 2 in another letter case, so the copy has to use number 3.
  f.write("Work/A (Copy 2).txt", "taken");
  f.open("Work/a.txt", "edited");
  // The close button's question is open when the signal comes; it is not waited on.
  ui::Frame closing;
  closing.close_requested = true;
  // An ordinary close request with unsaved edits is held back while the question is shown.
  ASSERT_TRUE(f.step(closing).cancel_close);
  ASSERT_TRUE(f.dialog_as<dialog::UnsavedChanges>());

  ui::Frame signalled;
  signalled.close_requested = true;
  signalled.close_signalled = true;
  const ui::Frame after = f.step(signalled);
  // After a signal the close goes ahead: the question is dropped, the edits go to a copy, and the
  // file itself stays as it was.
  EXPECT_FALSE(after.cancel_close);
  EXPECT_FALSE(f.app->dialog);
  EXPECT_TRUE(f.app->quit_confirmed);
  EXPECT_EQ(f.read("Work/a.txt"), "on disk");
  EXPECT_EQ(f.read("Work/a (copy 3).txt"), "edited");

  // Nothing unsaved: no copy.
  f.reset();
  f.write("b.txt", "same");
  f.open("b.txt");
  f.app->keep_edits_on_signal();
  EXPECT_FALSE(std::filesystem::exists(f.file("b (copy 2).txt")));
}

TEST(NoteCommands, AFailingWriteShowsTheErrorAndKeepsTheText) {
  NotesFixture f;
  f.write("dir/a.txt", "v1");
  f.open("dir/a.txt", "precious");
  std::filesystem::remove_all(f.file("dir"));
  // The folder is now a file: the note cannot be written below it.
  f.write("dir", "blocker");
  EXPECT_FALSE(f.app->save_note(false));
  const auto* error = f.dialog_as<dialog::Error>();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->title, "Error");
  EXPECT_FALSE(error->message.empty());
  // The edits now exist only in the buffer, so a failed save must neither drop them nor mark them
  // as saved.
  EXPECT_EQ(f.app->open_note->text, "precious");
  EXPECT_TRUE(f.app->open_note->dirty);
}

TEST(NoteCommands, SaveAsCopyTakesTheFirstFreeNameIgnoringCase) {
  // A name in taken that ends with a slash is created as a folder, since a folder blocks a name
  // just as a file does.
  struct Case {
    std::string note;
    std::vector<std::string> taken;
    std::string copy;
  };
  // The number goes before the last extension only, so "x.tar.gz" becomes "x.tar (copy 2).gz". A
  // leading dot does not start an extension, so ".hidden" gets it at the end.
  const Case cases[] = {
      {"a/note.txt", {}, "a/note (copy 2).txt"},
      {"x.tar.gz", {}, "x.tar (copy 2).gz"},
      {".hidden", {}, ".hidden (copy 2)"},
      {"plain", {}, "plain (copy 2)"},
      {"a/note.txt", {"a/NOTE (Copy 2).TXT"}, "a/note (copy 3).txt"},
      {"a/note.txt", {"a/note (copy 2).txt/", "a/note (copy 3).txt"}, "a/note (copy 4).txt"},
  };
  NotesFixture f;
  for (const auto& c : cases) {
    f.reset();
    f.write(c.note, "\xEF\xBB\xBFsaved");
    for (const auto& taken : c.taken) {
      if (taken.ends_with('/')) {
        std::filesystem::create_directories(f.file(taken.substr(0, taken.size() - 1)));
      } else {
        f.write(taken, "other");
      }
    }
    f.open(c.note, "edited");
    f.local_changes();
    f.app->save_as_copy();
    ASSERT_TRUE(f.app->open_note) << c.copy;
    EXPECT_EQ(f.app->open_note->path, c.copy);
    EXPECT_EQ(f.app->open_note->text, "edited");
    EXPECT_FALSE(f.app->open_note->dirty);
    // The copy gets the byte order mark back, although the text in the buffer does not contain it.
    EXPECT_EQ(f.read(c.copy), "\xEF\xBB\xBF" "edited") << c.copy;
    EXPECT_EQ(f.read(c.note), "\xEF\xBB\xBFsaved");
    for (const auto& taken : c.taken) {
      if (!taken.ends_with('/')) {
        EXPECT_EQ(f.read(taken), "other");
      }
    }
    EXPECT_EQ(f.local_changes(), 1u);
  }
}

TEST(NoteCommands, ReloadReadsAgainOrClosesAGoneNote) {
  NotesFixture f;
  f.write("a.txt", "disk");
  f.open("a.txt", "edits");
  // Reloading drops the edits without asking.
  f.app->reload_note();
  EXPECT_EQ(f.app->open_note->text, "disk");
  EXPECT_FALSE(f.app->open_note->editing || f.app->open_note->dirty);
  std::filesystem::remove(f.file("a.txt"));
  f.app->reload_note();
  EXPECT_FALSE(f.app->open_note);
}

TEST(NoteCommands, ExternalChangesAreFollowed) {
  NotesFixture f;
  f.write("a.txt", "one\ntwo");
  f.open("a.txt");

  // Changed with no edits: read again silently, keeping edit mode and the cursor.
  f.app->open_note->editing = true;
  f.app->editor_view.cursor = 5;
  f.write("a.txt", "one\ntwo\nthree");
  f.app->check_external_change();
  EXPECT_EQ(f.app->open_note->text, "one\ntwo\nthree");
  EXPECT_TRUE(f.app->open_note->editing);
  // Offset 5 lies within "two" and is still valid in the longer text, so the cursor is put back
  // there through a pending jump.
  EXPECT_EQ(f.app->pending_jump, std::make_pair(std::size_t{5}, std::size_t{0}));

  // Changed under edits: marked, the buffer stays.
  f.app->open_note->text = "mine";
  f.app->open_note->dirty = true;
  f.write("a.txt", "theirs");
  f.app->check_external_change();
  EXPECT_EQ(f.app->open_note->external, ExternalState::Changed);
  EXPECT_EQ(f.app->open_note->text, "mine");

  // Gone, then back with the content last read.
  f.app->open_note->external = ExternalState::Unchanged;
  // Set by hand as if "theirs" had been read, so that the file coming back with that content
  // matches the hash and clears the Deleted state.
  f.app->open_note->disk_sha256 = sha256_hex("theirs");
  std::filesystem::remove(f.file("a.txt"));
  f.app->check_external_change();
  EXPECT_EQ(f.app->open_note->external, ExternalState::Deleted);
  f.write("a.txt", "theirs");
  f.app->check_external_change();
  EXPECT_EQ(f.app->open_note->external, ExternalState::Unchanged);
}

TEST(NoteCommands, WatcherBatchAndRefreshCheckTheOpenNote) {
  NotesFixture f;
  f.write("Folder/a.txt", "v1");
  f.open("Folder/a.txt");
  f.write("Folder/a.txt", "v2");
  // The event names only the folder, and in lower case, yet it must reach the open note below
  // "Folder".
  f.app->events->send({BackgroundEvent::FilesChanged{{"folder"}}});
  f.step();
  EXPECT_EQ(f.app->open_note->text, "v2");
  EXPECT_GE(f.local_changes(), 1u);

  f.write("Folder/a.txt", "v3");
  f.harness.press(*f.app, ImGuiKey_F5);
  EXPECT_EQ(f.app->open_note->text, "v3");
}

TEST(NoteCommands, RequestOpenNoteMovesWithinTheOpenNoteWithoutReading) {
  NotesFixture f;
  f.write("a.txt", "text");
  f.write("b.txt", "other");
  f.open("a.txt");
  // Makes a new read visible: if the request read the file again, the text would no longer be
  // "text".
  f.write("a.txt", "changed on disk");
  f.app->request_open_note("a.txt", Selection{{2, 1}});
  EXPECT_EQ(f.app->open_note->text, "text");
  EXPECT_EQ(f.app->pending_jump, std::make_pair(std::size_t{2}, std::size_t{1}));

  f.app->request_open_note("b.txt", Selection{{1, 2}});
  EXPECT_EQ(f.app->open_note->path, "b.txt");
  EXPECT_EQ(f.app->pending_jump, std::make_pair(std::size_t{1}, std::size_t{2}));

  // With unsaved edits the request is not carried out. It is stored in the question, together with
  // its position, so that it can be resumed after the answer.
  f.app->open_note->dirty = true;
  f.app->request_open_note("a.txt", Selection{{3, 0}});
  EXPECT_EQ(f.app->open_note->path, "b.txt");
  const auto* question = f.dialog_as<dialog::UnsavedChanges>();
  ASSERT_TRUE(question);
  const auto* open = std::get_if<pending::OpenNote>(&question->action);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->path, "a.txt");
  EXPECT_EQ(open->position, Selection({3, 0}));
}

TEST(NoteCommands, StartupNoteFallsBackToTheTodoNote) {
  struct Case {
    config::StartupOpen startup;
    std::string last_opened;
    std::string expected;
  };
  // The last note is opened only if it is a regular file inside the notes folder. A missing path,
  // one that leads outside, a folder and a FIFO all fall back to start.txt.
  const Case cases[] = {
      {config::StartupOpen::last_note, "sub/last.txt", "sub/last.txt"},
      {config::StartupOpen::last_note, "sub/missing.txt", "start.txt"},
      {config::StartupOpen::last_note, "../outside.txt", "start.txt"},
      {config::StartupOpen::last_note, "sub", "start.txt"},
      // A FIFO would hold the window before it ever appears.
      {config::StartupOpen::last_note, "sub/pipe.txt", "start.txt"},
      {config::StartupOpen::todo, "sub/last.txt", "start.txt"},
  };
  NotesFixture f;
  for (const auto& c : cases) {
    // Empties the notes folder between cases; mkfifo would fail on a name that still exists.
    f.reset();
    f.write("sub/last.txt", "last");
    ASSERT_EQ(::mkfifo(f.file("sub/pipe.txt").c_str(), 0600), 0);
    f.app->settings.startup_open = c.startup;
    f.app->settings.last_opened = c.last_opened;
    f.app->open_startup_note();
    ASSERT_TRUE(f.app->open_note) << c.last_opened;
    EXPECT_EQ(f.app->open_note->path, c.expected) << c.last_opened;
  }
}

TEST(NoteCommands, DeleteClosesTheOpenNoteOnlyWhenItGoes) {
  NotesFixture f;
  f.write("Keep/other.txt", "x");
  f.write("Folder/sub/open.txt", "y");
  f.open("Folder/sub/open.txt");
  f.local_changes();

  // Deleting something unrelated must leave the open note alone; deleting a folder two levels
  // above it must close it.
  f.app->delete_item("Keep/other.txt");
  EXPECT_TRUE(f.app->open_note);
  EXPECT_EQ(f.notice(), "Deleted.");
  EXPECT_EQ(f.local_changes(), 1u);

  f.app->delete_item("Folder");
  EXPECT_FALSE(f.app->open_note);
  EXPECT_FALSE(std::filesystem::exists(f.file("Folder")));
  // Into the program's trash folder, since the recycle bin is not asked for.
  EXPECT_FALSE(std::filesystem::is_empty(f.app->paths.trash_dir()));
}

TEST(NoteCommands, DeleteUsesTheRecycleBinWhenAsked) {
  NotesFixture f;
  std::vector<std::filesystem::path> binned;
  // Builds the manager again on the same folders and lock, with a callback in place of the real
  // recycle bin. The callback records the path and removes the file itself.
  f.app->notes = std::make_unique<notes::NotesManager>(
      f.app->paths.notes_dir, f.app->paths.trash_dir(), f.app->file_lock, nullptr,
      [&](const std::filesystem::path& path) -> Result<void> {
        binned.push_back(path);
        std::filesystem::remove(path);
        return {};
      });
  f.write("a.txt", "x");
  // Without this setting the item would go to the program's own trash folder and the callback
  // would not run.
  f.app->settings.use_os_trash = true;
  f.app->delete_item("a.txt");
  ASSERT_EQ(binned.size(), 1u);
  EXPECT_EQ(binned[0].filename(), "a.txt");
}

TEST(NoteCommands, DeleteProtectionDecidesWhetherToAsk) {
  struct Case {
    config::DeleteProtection protection;
    bool asks;
  };
  NotesFixture f;
  for (const auto& c : {Case{config::DeleteProtection::none, false}, Case{config::DeleteProtection::confirm, true},
                        Case{config::DeleteProtection::type_name, true}}) {
    f.reset();
    f.app->settings.delete_protection = c.protection;
    f.write("d/a.txt", "x");
    f.app->request_delete("d", true);
    // Without protection the folder is gone at once; otherwise it is still there while the dialog
    // waits for an answer.
    EXPECT_EQ(std::filesystem::exists(f.file("d")), c.asks);
    const auto* question = f.dialog_as<dialog::ConfirmDelete>();
    EXPECT_EQ(question != nullptr, c.asks);
    if (question) {
      EXPECT_EQ(question->path, "d");
      EXPECT_TRUE(question->is_folder);
    }
  }
}

TEST(NoteCommands, RenameFollowsTheOpenNoteAndSavesItFirst) {
  NotesFixture f;
  f.write("Old/a.txt", "v1");
  f.open("Old/a.txt", "unsaved");
  f.local_changes();
  // The spaces around the name are trimmed. The unsaved text is written before the folder moves,
  // so it is found below "New", and the open note's path and last_opened change with it.
  EXPECT_TRUE(f.app->submit_name(name_input::Rename{"Old"}, "  New  "));
  EXPECT_FALSE(f.app->dialog);
  EXPECT_EQ(f.read("New/a.txt"), "unsaved");
  ASSERT_TRUE(f.app->open_note);
  EXPECT_EQ(f.app->open_note->path, "New/a.txt");
  EXPECT_FALSE(f.app->open_note->dirty);
  EXPECT_EQ(f.app->settings.last_opened, "New/a.txt");
  EXPECT_EQ(f.notice(), "Renamed.");
  EXPECT_GE(f.local_changes(), 1u);

  // A letter-case change of the same item is one rename.
  EXPECT_TRUE(f.app->submit_name(name_input::Rename{"New/a.txt"}, "A.txt"));
  EXPECT_EQ(f.app->open_note->path, "New/A.txt");
  EXPECT_TRUE(std::filesystem::exists(f.file("New/A.txt")));
}

TEST(NoteCommands, RenameAndMoveRefuseClashesInAnotherLetterCase) {
  NotesFixture f;
  f.write("a.txt", "a");
  f.write("B.txt", "b");
  f.write("Dest/A.TXT", "clash");
  // True does not mean that the rename worked: the clash of "b.txt" with "B.txt" is reported by an
  // error dialog.
  EXPECT_TRUE(f.app->submit_name(name_input::Rename{"a.txt"}, "b.txt"));
  ASSERT_TRUE(f.dialog_as<dialog::Error>());
  EXPECT_NE(f.dialog_as<dialog::Error>()->message.find("already exists"), std::string::npos);
  EXPECT_EQ(f.read("a.txt"), "a");

  // Cleared so that the next check cannot pass on the error left by the previous step.
  f.app->dialog.reset();
  f.app->move_item_to("a.txt", "Dest");
  ASSERT_TRUE(f.dialog_as<dialog::Error>());
  EXPECT_EQ(f.read("a.txt"), "a");
  EXPECT_EQ(f.read("Dest/A.TXT"), "clash");

  f.app->dialog.reset();
  // No destination means the top folder, where a.txt already is.
  f.app->move_item_to("a.txt", std::nullopt);
  ASSERT_TRUE(f.dialog_as<dialog::Error>());
  EXPECT_EQ(f.dialog_as<dialog::Error>()->message, "source and destination are the same");
}

TEST(NoteCommands, MoveFollowsTheOpenNoteWithOrWithoutAWorker) {
  NotesFixture f;
  for (const bool with_worker : {true, false}) {
    f.reset();
    // Without a worker the move must still succeed; there is just nobody to tell, so the count
    // stays 0.
    if (!with_worker) f.app->worker.reset();
    f.write("a.txt", "a");
    std::filesystem::create_directories(f.file("Dest"));
    f.open("a.txt");
    f.app->move_item_to("a.txt", "Dest");
    EXPECT_FALSE(f.app->dialog);
    EXPECT_EQ(f.app->open_note->path, "Dest/a.txt");
    EXPECT_EQ(f.notice(), "Moved.");
    EXPECT_EQ(f.local_changes(), with_worker ? 1u : 0u);
  }
}

TEST(NoteCommands, MoveDialogOffersEveryFolderButTheItemAndItsSubfolders) {
  NotesFixture f;
  auto folder = [](std::string path, std::vector<notes::TreeNode> children = {}) {
    notes::TreeNode node;
    // The name is taken before the next line moves path away; the other way round it would be read
    // from a moved-from string.
    node.name = notes::path_file_name(path);
    node.path = std::move(path);
    node.is_folder = true;
    node.children = std::move(children);
    return node;
  };
  f.app->tree = {folder("A", {folder("A/Sub", {folder("A/Sub/Deep")})}), folder("B")};
  // "a/sub" matches "A/Sub" regardless of case, which rules out that folder and "A/Sub/Deep". The
  // parent "A" is still offered.
  f.app->show_move_dialog("a/sub");
  const auto* move = f.dialog_as<dialog::MoveTo>();
  ASSERT_TRUE(move);
  EXPECT_EQ(move->folders, (std::vector<std::string>{"A", "B"}));
  EXPECT_FALSE(move->selected);
}

TEST(NoteCommands, NewNotesAndFoldersFromTheNameDialog) {
  NotesFixture f;
  std::filesystem::create_directories(f.file("Sub"));
  // A name of spaces only is refused with false, and nothing is created.
  EXPECT_FALSE(f.app->submit_name(name_input::NewNote{}, "   "));
  EXPECT_TRUE(f.app->submit_name(name_input::NewNote{"Sub"}, "  My note  "));
  ASSERT_TRUE(f.app->open_note);
  // The name is trimmed and gets ".txt" added, and the new note opens ready for typing.
  EXPECT_EQ(f.app->open_note->path, "Sub/My note.txt");
  EXPECT_TRUE(f.app->open_note->editing);
  EXPECT_TRUE(f.app->focus_editor);
  EXPECT_EQ(f.notice(), "Created.");
  EXPECT_TRUE(std::filesystem::exists(f.file("Sub/My note.txt")));
  EXPECT_EQ(f.local_changes(), 1u);

  EXPECT_TRUE(f.app->submit_name(name_input::NewFolder{}, "Folder"));
  EXPECT_TRUE(std::filesystem::is_directory(f.file("Folder")));
  // Again 1, not 2, because the check after the new note emptied the count.
  EXPECT_EQ(f.local_changes(), 1u);

  EXPECT_TRUE(f.app->submit_name(name_input::NewNote{}, "bad:name"));
  ASSERT_TRUE(f.dialog_as<dialog::Error>());
  // The extension is added before the name is checked, so the message shows it as well.
  EXPECT_EQ(f.dialog_as<dialog::Error>()->message, "invalid name: bad:name.txt");
}

}  // namespace
}  // namespace qmrx::app
