/*
 * Puts the app into a state with a dialog open, presses the dialog's buttons or keys, and checks
 * what that did to the open note, the files on disk and the commands sent to the worker. Dialogs
 * are either assigned to the app directly or provoked by a shortcut, a request or a failing save.
 * Buttons are found by their label, so a changed label breaks the tests that click it. The table
 * tests that share one fixture reset it before each row, because a dialog, open note or file left
 * by one row would change the next.
 */
#include <gtest/gtest.h>

#include "app/note_test_support.h"

namespace qmrx::app {
namespace {

using Selection = std::optional<std::pair<std::size_t, std::size_t>>;

// A note on disk ("saved") open with unsaved edits ("edited"), and another note beside it.
void open_with_edits(NotesFixture& f) {
  f.write("a.txt", "saved");
  f.write("b.txt", "other");
  // The folder has to exist for the pending new note that names it.
  std::filesystem::create_directories(f.file("Sub"));
  f.open("a.txt", "edited");
  // The result is dropped on purpose: the call clears what was reported during the setup, so that
  // a later count covers only what the clicked button caused.
  f.local_changes();
}

// Runs all 15 pairs of five actions and three buttons. Save and Don't save both go on to the
// pending action and differ only in which text survives; Cancel drops the action and keeps the
// edits.
TEST(UnsavedChangesDialog, EachChoiceWithEachPendingAction) {
  // What the action leads to once it runs. Cancel has no entry here because its result is the same
  // for all actions and is checked before the switch.
  enum class Outcome { OpenedOther, NewNoteDialog, Quit, Reloaded, Closed };
  struct Action {
    PendingAction action;
    Outcome outcome;
  };
  const Action actions[] = {
      {pending::OpenNote{"b.txt", Selection{{1, 2}}}, Outcome::OpenedOther},
      {pending::NewNote{"Sub"}, Outcome::NewNoteDialog},
      {pending::Quit{}, Outcome::Quit},
      {pending::Reload{}, Outcome::Reloaded},
      {pending::CloseNote{}, Outcome::Closed},
  };
  NotesFixture f;
  for (const auto& a : actions) {
    for (const std::string choice : {"Save", "Don't save", "Cancel"}) {
      SCOPED_TRACE(::testing::Message() << a.action.index() << " " << choice);
      f.reset();
      open_with_edits(f);
      f.app->dialog = Dialog{dialog::UnsavedChanges{a.action}};
      // The frame is kept because closing the window is reported through it, not through the app's
      // state. A missing button ends the whole test, not just this row.
      const auto frame = f.click_dialog_button(choice);
      ASSERT_TRUE(frame);

      const bool saved = choice == "Save";
      EXPECT_EQ(f.read("a.txt"), saved ? "edited" : "saved");
      // One save must be reported once; discarding or cancelling wrote nothing, so there is
      // nothing to report.
      EXPECT_EQ(f.local_changes(), saved ? 1u : 0u);
      if (choice == "Cancel") {
        EXPECT_FALSE(f.app->dialog);
        ASSERT_TRUE(f.app->open_note);
        EXPECT_EQ(f.app->open_note->text, "edited");
        EXPECT_TRUE(f.app->open_note->dirty);
        EXPECT_FALSE(f.app->quit_confirmed);
        EXPECT_FALSE(frame->close);
        continue;
      }
      switch (a.outcome) {
        case Outcome::OpenedOther:
          ASSERT_TRUE(f.app->open_note);
          EXPECT_EQ(f.app->open_note->path, "b.txt");
          // The position travels inside the pending action and must survive the question: {1, 2}
          // goes in with b.txt and comes out as the pending jump.
          EXPECT_EQ(f.app->pending_jump, std::make_pair(std::size_t{1}, std::size_t{2}));
          break;
        // This action ends in a second dialog that takes the place of the question, so the note
        // being edited is still open behind it.
        case Outcome::NewNoteDialog: {
          const auto* name = f.dialog_as<dialog::NameInput>();
          ASSERT_TRUE(name);
          EXPECT_EQ(name->title, "New");
          EXPECT_EQ(name->name, "newfile");
          const auto* kind = std::get_if<name_input::NewNote>(&name->kind);
          ASSERT_TRUE(kind);
          EXPECT_EQ(kind->folder, std::optional<std::string>("Sub"));
          // What stays in the editor is the saved text, no longer unsaved.
          ASSERT_TRUE(f.app->open_note);
          EXPECT_EQ(f.app->open_note->text, saved ? "edited" : "saved");
          EXPECT_FALSE(f.app->open_note->dirty || f.app->open_note->editing);
          break;
        }
        case Outcome::Quit:
          EXPECT_TRUE(f.app->quit_confirmed);
          EXPECT_TRUE(frame->close);
          break;
        // The reload comes after the save, so it reads "edited" back following Save and "saved"
        // following Don't save.
        case Outcome::Reloaded:
          ASSERT_TRUE(f.app->open_note);
          EXPECT_EQ(f.app->open_note->text, saved ? "edited" : "saved");
          EXPECT_FALSE(f.app->open_note->dirty || f.app->open_note->editing);
          break;
        case Outcome::Closed: EXPECT_FALSE(f.app->open_note); break;
      }
    }
  }
}

// The dialog goes from the question to the name input to none, while the note stays open
// throughout. If the editor still held "edited" after that, the next save would write text the
// user had already thrown away.
TEST(UnsavedChangesDialog, DiscardedTextCannotBeSavedAfterACancelledNewNote) {
  NotesFixture f;
  open_with_edits(f);
  f.harness.press(*f.app, ImGuiMod_Ctrl | ImGuiKey_N);
  ASSERT_TRUE(f.dialog_as<dialog::UnsavedChanges>());
  ASSERT_TRUE(f.click_dialog_button("Don't save"));
  ASSERT_TRUE(f.dialog_as<dialog::NameInput>());
  ASSERT_TRUE(f.click_dialog_button("Cancel"));
  EXPECT_FALSE(f.app->dialog);
  EXPECT_EQ(f.app->open_note->text, "saved");
  // Editing again and saving writes only what the user types from now on.
  f.app->begin_editing();
  EXPECT_TRUE(f.app->save_note(false));
  EXPECT_EQ(f.read("a.txt"), "saved");
}

// The third text, "theirs", differs from both the loaded and the edited one, so the save stops and
// a new question replaces the first. Opening b.txt must not go ahead, as the edits of a.txt are
// still undecided.
TEST(UnsavedChangesDialog, SaveAgainstAChangedFileAsksAndForgetsTheAction) {
  NotesFixture f;
  open_with_edits(f);
  f.write("a.txt", "theirs");
  f.app->dialog = Dialog{dialog::UnsavedChanges{pending::OpenNote{"b.txt", std::nullopt}}};
  ASSERT_TRUE(f.click_dialog_button("Save"));
  EXPECT_TRUE(f.dialog_as<dialog::ExternalChange>());
  EXPECT_EQ(f.app->open_note->path, "a.txt");
  EXPECT_EQ(f.read("a.txt"), "theirs");
}

// The first close request is held back while the question is up. Don't save then makes the app ask
// for the close itself, and the request that follows must not be held back again.
TEST(UnsavedChangesDialog, ClosingTheWindowWithoutSaving) {
  NotesFixture f;
  open_with_edits(f);
  ui::Frame close;
  close.close_requested = true;
  EXPECT_TRUE(f.step(close).cancel_close);
  const auto frame = f.click_dialog_button("Don't save");
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->close);
  // The close the window then reports goes through.
  EXPECT_FALSE(f.step(close).cancel_close);
  EXPECT_EQ(f.read("a.txt"), "saved");
}

TEST(ExternalChangeDialog, EachChoice) {
  // The expected disk text is that of a.txt in each row, also when the open note has moved on to
  // the copy.
  struct Case {
    std::string choice;
    std::string path_after;
    std::string text_after;
    std::string disk_after;
    bool dirty_after;
  };
  // Each row starts with "mine" in the editor and "theirs" on disk. Save as copy leaves "theirs"
  // in a.txt and continues in "a (copy 2).txt"; only Cancel leaves the note unsaved.
  const Case cases[] = {
      {"Overwrite", "a.txt", "mine", "mine", false},
      {"Reload", "a.txt", "theirs", "theirs", false},
      {"Save as copy", "a (copy 2).txt", "mine", "theirs", false},
      {"Cancel", "a.txt", "mine", "theirs", true},
  };
  NotesFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    f.reset();
    f.write("a.txt", "v1");
    f.open("a.txt", "mine");
    f.write("a.txt", "theirs");
    // The refused save is what brings up the dialog clicked next.
    EXPECT_FALSE(f.app->save_note(false));
    ASSERT_TRUE(f.click_dialog_button(c.choice));
    EXPECT_FALSE(f.app->dialog);
    ASSERT_TRUE(f.app->open_note);
    EXPECT_EQ(f.app->open_note->path, c.path_after);
    EXPECT_EQ(f.app->open_note->text, c.text_after);
    EXPECT_EQ(f.app->open_note->dirty, c.dirty_after);
    EXPECT_EQ(f.read("a.txt"), c.disk_after);
  }
}

TEST(NoteDialogs, CtrlSSavesTheNoteBeingEdited) {
  NotesFixture f;
  f.write("a.txt", "v1");
  f.open("a.txt");
  f.harness.press(*f.app, ImGuiMod_Ctrl | ImGuiKey_E);
  EXPECT_TRUE(f.app->open_note->editing);
  f.app->open_note->text = "v2";
  // The text was set without going through the editor field, so the flag has to be set by hand
  // too.
  f.app->open_note->dirty = true;
  f.harness.press(*f.app, ImGuiMod_Ctrl | ImGuiKey_S);
  EXPECT_EQ(f.read("a.txt"), "v2");
  EXPECT_FALSE(f.app->open_note->editing);
  EXPECT_EQ(f.local_changes(), 1u);
  EXPECT_EQ(f.app->window_title, "Quillmarrowex - a.txt");

  // Ctrl+T opens the Todo note.
  f.harness.press(*f.app, ImGuiMod_Ctrl | ImGuiKey_T);
  EXPECT_EQ(f.app->open_note->path, "start.txt");
}

// The name is typed into the focused field; Enter submits it, and one Escape closes the
// dialog at once (the field does not take it to undo the typing).
TEST(NoteDialogs, NewNoteNameIsTypedThenEnterSubmitsAndOneEscapeCloses) {
  for (const ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_Escape}) {
    SCOPED_TRACE(ImGui::GetKeyName(key));
    // A fresh fixture for each key gives an empty notes folder, which the Escape check relies on.
    NotesFixture f;
    f.harness.press(*f.app, ImGuiMod_Ctrl | ImGuiKey_N);
    ASSERT_TRUE(f.dialog_as<dialog::NameInput>());
    // The field needs frames to take the focus; characters queued before that would not reach it.
    f.step();
    f.step();
    ImGui::GetIO().AddInputCharactersUTF8("Plan");
    f.step();
    // The typed text stands alone, so it replaced the proposed name instead of being added to it.
    ASSERT_EQ(f.dialog_as<dialog::NameInput>()->name, "Plan");
    f.harness.press(*f.app, key);
    EXPECT_FALSE(f.app->dialog);
    if (key == ImGuiKey_Escape) {
      EXPECT_TRUE(std::filesystem::is_empty(f.app->paths.notes_dir));
      continue;
    }
    // Only "Plan" was typed; the extension is added on creation, and the new note opens ready for
    // editing.
    EXPECT_TRUE(std::filesystem::exists(f.file("Plan.txt")));
    ASSERT_TRUE(f.app->open_note);
    EXPECT_EQ(f.app->open_note->path, "Plan.txt");
    EXPECT_TRUE(f.app->open_note->editing);
  }
}

TEST(NoteDialogs, ABlankNameKeepsTheDialogOpenAndEscapeCreatesNothing) {
  NotesFixture f;
  f.app->show_new_folder_dialog(std::nullopt);
  std::get<dialog::NameInput>(*f.app->dialog).name = "  ";
  ASSERT_TRUE(f.click_dialog_button("OK"));
  ASSERT_TRUE(f.dialog_as<dialog::NameInput>());
  // The title shows that this is still the same dialog and not an error about the name.
  EXPECT_EQ(f.dialog_as<dialog::NameInput>()->title, "New Folder");

  f.harness.press(*f.app, ImGuiKey_Escape);
  EXPECT_FALSE(f.app->dialog);
  EXPECT_TRUE(std::filesystem::is_empty(f.app->paths.notes_dir));
}

TEST(NoteDialogs, RenameDialogStartsFromTheNameAndFailuresShowTheMessage) {
  NotesFixture f;
  f.write("Folder/x.txt", "x");
  f.app->show_rename_dialog("Folder/x.txt");
  auto* rename = f.dialog_as<dialog::NameInput>();
  ASSERT_TRUE(rename);
  EXPECT_EQ(rename->name, "x.txt");
  EXPECT_EQ(rename->label, "New name:");
  rename->name = "bad|name";
  ASSERT_TRUE(f.click_dialog_button("OK"));
  // The error takes the place of the name input inside the app's dialog, so the earlier rename
  // pointer must not be used after the click.
  const auto* error = f.dialog_as<dialog::Error>();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "invalid name: bad|name");
  ASSERT_TRUE(f.click_dialog_button("OK"));
  EXPECT_FALSE(f.app->dialog);
}

// Typing replaces just the selected part, so the result shows what was selected. For
// "archive.tar.gz" that is "archive.tar", up to the last dot, which gives "old.gz". A folder has
// no extension, so "my.folder" is replaced whole.
TEST(NoteDialogs, RenameSelectsTheNameWithoutItsExtension) {
  struct Case {
    const char* path;
    bool folder;
    const char* typed;
    const char* expected;
  };
  const Case cases[] = {
      {"Folder/plan.txt", false, "idea", "idea.txt"},
      {"archive.tar.gz", false, "old", "old.gz"},
      {"README", false, "notes", "notes"},
      {"my.folder", true, "Work", "Work"},
  };
  NotesFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    f.reset();
    if (c.folder) {
      std::filesystem::create_directories(f.file(c.path));
    } else {
      f.write(c.path, "x");
    }
    f.app->show_rename_dialog(c.path);
    for (int i = 0; i < 3; ++i) f.step();
    ImGui::GetIO().AddInputCharactersUTF8(c.typed);
    f.step();
    const auto* rename = f.dialog_as<dialog::NameInput>();
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->name, c.expected);
    f.harness.press(*f.app, ImGuiKey_Escape);
  }
}

TEST(NoteDialogs, ConfirmDeleteByTypingTheExactName) {
  config::Settings settings = note_test_settings();
  // The protection mode is set before the fixture is built from these settings.
  settings.delete_protection = config::DeleteProtection::type_name;
  NotesFixture f(settings);
  f.write("dir/Note.txt", "x");
  f.app->request_delete("dir/Note.txt", false);
  struct Typed {
    std::string text;
    bool enabled;
  };
  // Letter case and extension must match, blanks around the name are ignored, and the folder is
  // not part of it. The accepted text has to come last, since the click below uses what the loop
  // left in the field.
  for (const auto& t : {Typed{"", false}, Typed{"note.txt", false}, Typed{"Note", false}, Typed{"  Note.txt ", true}}) {
    f.dialog_as<dialog::ConfirmDelete>()->typed = t.text;
    EXPECT_EQ(f.dialog_button_enabled("Delete"), t.enabled) << t.text;
  }
  ASSERT_TRUE(f.click_dialog_button("Delete"));
  EXPECT_FALSE(std::filesystem::exists(f.file("dir/Note.txt")));
  EXPECT_EQ(f.notice(), "Deleted.");
}

TEST(NoteDialogs, MoveToTheSelectedFolder) {
  NotesFixture f;
  f.write("a.txt", "a");
  std::filesystem::create_directories(f.file("Dest"));
  // The last value is an index into the folder list, so 0 selects "Dest".
  f.app->dialog = Dialog{dialog::MoveTo{"a.txt", {"Dest"}, std::size_t{0}}};
  ASSERT_TRUE(f.click_dialog_button("Move"));
  EXPECT_TRUE(std::filesystem::exists(f.file("Dest/a.txt")));
  EXPECT_EQ(f.notice(), "Moved.");
}

TEST(PromptDialogs, WorkerCommandsOnlyFromTheCommittingButtons) {
  // The expected revoke flag is that of the command sent, not of the dialog: cancelling a dialog
  // that holds true sends nothing and so expects false.
  struct Case {
    Dialog dialog;
    std::string choice;
    std::size_t sign_outs;
    bool revoke;
    std::size_t allowed;
  };
  const Case cases[] = {
      {dialog::SignOut{true}, "Sign Out", 1, true, 0},
      {dialog::SignOut{false}, "Sign Out", 1, false, 0},
      {dialog::SignOut{true}, "Cancel", 0, false, 0},
      {dialog::ConfirmMassDelete{12, 20, {}}, "Allow and sync", 0, false, 1},
      {dialog::ConfirmMassDelete{12, 20, {}}, "Not now", 0, false, 0},
  };
  NotesFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    f.reset();
    f.app->dialog = c.dialog;
    ASSERT_TRUE(f.click_dialog_button(c.choice));
    EXPECT_FALSE(f.app->dialog);
    std::size_t sign_outs = 0;
    std::size_t allowed = 0;
    bool revoke = false;
    for (const auto& command : f.sent()) {
      if (const auto* out = std::get_if<sync::WorkerCommand::SignOut>(&command.value)) {
        ++sign_outs;
        revoke = out->revoke;
      }
      allowed += command.is<sync::WorkerCommand::AllowDeletion>() ? 1 : 0;
    }
    EXPECT_EQ(sign_outs, c.sign_outs);
    EXPECT_EQ(revoke, c.revoke);
    EXPECT_EQ(allowed, c.allowed);
  }
}

TEST(PromptDialogs, ButtonsStandFromTheRightInListOrder) {
  NotesFixture f;
  f.app->dialog = Dialog{dialog::ExternalChange{}};
  // The layout is read only after the dialog has been through some frames, as the buttons have no
  // positions before that.
  f.step();
  f.step();
  std::vector<std::pair<float, std::string>> by_x;
  for (const auto& button : ui::dialog_button_layout()) by_x.emplace_back(button.rect.Min.x, button.label);
  // Pairs compare by their first member, so this orders the labels by left edge, from left to
  // right, and Cancel comes out rightmost.
  std::sort(by_x.begin(), by_x.end());
  std::vector<std::string> labels;
  for (auto& [x, label] : by_x) labels.push_back(label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Overwrite", "Save as copy", "Reload", "Cancel"}));
}

}  // namespace
}  // namespace qmrx::app
