/*
 * Drives the notes tree through a running app: mouse and key events are fed in, frames are
 * stepped, and tree_panel_layout() tells which rows, menu items and areas the panel drew. Clicks
 * aim at rectangles from an earlier frame, and their effect is read from the app's state or, after
 * another step, from the new layout. The fixture writes a small notes folder, and rescan waits
 * until the app lists it. Files added later need another rescan before their rows can be looked
 * up.
 */
#include "ui/tree_panel.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <imgui_internal.h>

#include <fstream>

#include "../app/app_test_support.h"
#include "ui/tree_panel_actions.h"

namespace qmrx::app {
namespace {

using ui::tree_panel_layout;

// Creates the parent folders first, as a file stream does not. The stream is a temporary, so the
// file is closed and complete when the statement ends, before any scan reads it.
void write(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Scans the notes folder again and steps frames until its listing is shown.
void rescan(AppFixture& f) {
  const auto& dir = f.app->paths.notes_dir;
  // Scanned here directly to have a listing to wait for, since the app's own refresh may land some
  // frames later.
  const auto expected = notes::scan_notes_tree(dir, dir, 0);
  f.app->refresh_tree();
  f.step_until([&] { return f.app->tree == expected; });
  // An ASSERT in a helper ends only the helper; the calling test goes on after the failure is
  // noted.
  ASSERT_EQ(f.app->tree, expected);
  // One more frame lets the panel draw the new tree, so that its layout holds the new rows.
  f.step();
}

// Null means the row was not drawn: it may be missing, inside a closed folder, or scrolled out of
// view. The pointer leads into the layout's own list, so look the row up again after stepping a
// frame.
const ui::TreeRowInfo* row(std::string_view path) {
  for (const auto& r : tree_panel_layout().rows) {
    if (r.path == path) return &r;
  }
  return nullptr;
}

std::vector<std::string> row_paths() {
  std::vector<std::string> out;
  for (const auto& r : tree_panel_layout().rows) out.push_back(r.path);
  return out;
}

// Moving, pressing and releasing each get a frame of their own, so the panel sees them one after
// the other. The last step gives the menu a frame to be laid out, after which menu_item can find
// its entries.
void right_click(AppFixture& f, ImVec2 pos) {
  ImGuiIO& io = ImGui::GetIO();
  io.AddMousePosEvent(pos.x, pos.y);
  f.step();
  io.AddMouseButtonEvent(ImGuiMouseButton_Right, true);
  f.step();
  io.AddMouseButtonEvent(ImGuiMouseButton_Right, false);
  f.step();
  f.step();
}

// Gives the point to click, or nothing when no drawn menu item has exactly this label.
std::optional<ImVec2> menu_item(std::string_view label) {
  for (const auto& [text, rect] : tree_panel_layout().menu_items) {
    if (text == label) return rect.GetCenter();
  }
  return std::nullopt;
}

std::vector<std::string> menu_labels() {
  std::vector<std::string> out;
  for (const auto& item : tree_panel_layout().menu_items) out.push_back(item.first);
  return out;
}

class TreePanel : public ::testing::Test {
 protected:
  // The files cover the kinds of row the tests need: a note at the top, folders two deep, an empty
  // folder and a conflict copy.
  void SetUp() override {
    const auto& dir = f.app->paths.notes_dir;
    write(dir / "start.txt", "todo");  // shown by the Todo button, not in the tree
    write(dir / "Note.txt", "n");
    write(dir / "Work/plan.txt", "p");
    write(dir / "Work/Deep/inner.txt", "i");
    std::filesystem::create_directories(dir / "Empty");
    write(dir / "plan_conflict_PC_20250302_140509.txt", "c");
    rescan(f);
  }
  // GoogleTest builds a new fixture object for each test, so neither the app nor its open folders
  // carry over. The labels are compared in English, hence the language.
  AppFixture f{english()};
};

TEST_F(TreePanel, FoldersOpenAndCloseOnClick) {
  // Folders come before notes.
  EXPECT_EQ(row_paths(), (std::vector<std::string>{"Empty", "Work", "Note.txt",
                                                   "plan_conflict_PC_20250302_140509.txt"}));
  f.harness.click(*f.app, row("Work")->rect.GetCenter());
  // Open folders are remembered by their path in lower case, so "Work" is found as "work".
  EXPECT_TRUE(f.app->expanded_folders.contains("work"));
  f.step();
  EXPECT_TRUE(row("Work")->open);
  EXPECT_TRUE(row("Work/plan.txt"));
  EXPECT_TRUE(row("Work/Deep"));
  // Opening a folder shows its direct children only; Deep is still closed.
  EXPECT_FALSE(row("Work/Deep/inner.txt"));
  // Children are indented one level: their rows stand right below the folder's.
  EXPECT_EQ(row("Work/Deep")->rect.Min.y, row("Work")->rect.Max.y);

  f.harness.click(*f.app, row("Empty")->rect.GetCenter());
  f.step();
  // An open folder with nothing in it is reported in its own list, not among the rows.
  EXPECT_EQ(tree_panel_layout().empty_rows, std::vector<std::string>{"Empty"});

  f.harness.click(*f.app, row("Work")->rect.GetCenter());
  f.step();
  EXPECT_FALSE(f.app->expanded_folders.contains("work"));
  EXPECT_FALSE(row("Work/plan.txt"));
}

TEST_F(TreePanel, FolderStaysOpenWhenOnlyItsLetterCaseChanges) {
  f.app->expanded_folders.insert("work");
  // Only the case changes, so the lower case key "work" still fits the folder's new name.
  std::filesystem::rename(f.app->paths.notes_dir / "Work", f.app->paths.notes_dir / "WORK");
  rescan(f);
  ASSERT_TRUE(row("WORK"));
  EXPECT_TRUE(row("WORK")->open);
  EXPECT_TRUE(row("WORK/plan.txt"));
}

TEST_F(TreePanel, OpenNoteAndConflictCopiesAreMarked) {
  // Set directly, without loading from disk; the mark follows the open note's path on the next
  // frame.
  f.app->open_note = note("Note.txt", "n");
  f.step();
  EXPECT_TRUE(row("Note.txt")->selected);
  EXPECT_FALSE(row("plan_conflict_PC_20250302_140509.txt")->selected);
  EXPECT_TRUE(row("plan_conflict_PC_20250302_140509.txt")->conflict);
  EXPECT_FALSE(row("Note.txt")->conflict);
  // The mark needs the exact letter case.
  f.app->open_note = note("note.txt", "n");
  f.step();
  EXPECT_FALSE(row("Note.txt")->selected);
}

TEST_F(TreePanel, ANoteOpenedFromElsewhereIsScrolledIntoView) {
  const auto& dir = f.app->paths.notes_dir;
  // Sixty notes make the list taller than its view, so both targets below start out of sight.
  for (int i = 0; i < 60; ++i) write(dir / "Deep" / fmt::format("n{:02}.txt", i), "x");
  // A folder that lies far below the view, after the open folder's notes.
  write(dir / "Zed" / "far.txt", "x");
  f.app->expanded_folders.insert("deep");
  f.app->expanded_folders.insert("zed");
  rescan(f);
  ImGuiWindow* list = nullptr;
  for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
    // ImGui builds a child window's full name from its parent's name, its own and an id, so it is
    // found by a part of it.
    if (std::string_view(window->Name).find("tree_scroll") != std::string_view::npos) list = window;
  }
  ASSERT_TRUE(list);
  for (const std::string_view path : {"Deep/n57.txt", "Zed/far.txt"}) {
    SCOPED_TRACE(path);
    // Back to the top before each round, so that the next row is out of view and only opening the
    // note can bring it in.
    ImGui::SetScrollY(list, 0.0f);
    f.step();
    ASSERT_FALSE(row(path));
    // As at start or from a search hit: the note is opened, not clicked in the tree.
    f.app->load_note(std::string(path));
    // ImGui applies a scroll request in a later frame, so a single step would not be enough to see
    // the row in place.
    for (int i = 0; i < 3; ++i) f.step();
    const auto* opened = row(path);
    ASSERT_TRUE(opened);
    // The whole row must lie inside the visible area, not just touch its edge.
    EXPECT_GE(opened->rect.Min.y, list->InnerRect.Min.y);
    EXPECT_LE(opened->rect.Max.y, list->InnerRect.Max.y);
  }

  // Scrolled back by the user, the list stays where the user put it.
  list->Scroll.y = 0.0f;
  ImGui::SetScrollY(list, 0.0f);
  // As many frames as the scrolling had above; a panel that kept pulling the open note into view
  // would have moved the list by then.
  for (int i = 0; i < 3; ++i) f.step();
  EXPECT_EQ(list->Scroll.y, 0.0f);
}

TEST_F(TreePanel, OnlyTheRowsInViewAreDrawnAndTheRestAreReachedByScrolling) {
  // Written to the notes folder rather than set by hand: the app's own listing replaces
  // a tree set by hand whenever it lands.
  const auto& dir = f.app->paths.notes_dir;
  for (int i = 0; i < 3000; ++i) write(dir / "Big" / fmt::format("n{:04}.txt", i), "");
  std::filesystem::create_directories(dir / "Zed");
  rescan(f);
  f.app->expanded_folders.insert("big");
  f.step();
  f.step();
  // About 20 rows fit the list at this window size; none of the thousands below are drawn.
  EXPECT_LT(tree_panel_layout().rows.size(), 40u);
  EXPECT_TRUE(row("Big/n0000.txt"));
  EXPECT_FALSE(row("Big/n2999.txt"));
  EXPECT_FALSE(row("Zed"));

  // Scrolled to the end, the last rows are there and answer clicks.
  const ImVec2 inside = row("Big/n0000.txt")->rect.GetCenter();
  // ImGui sends the wheel to the window under the mouse. The point is taken before scrolling,
  // because this row is no longer drawn afterwards.
  f.harness.move_mouse(inside);
  // The bound makes a list that does not scroll end in the ASSERT below instead of looping
  // forever.
  for (int i = 0; i < 40 && !row("Zed"); ++i) {
    f.harness.wheel(-200.0f);
    f.step();
    f.step();
  }
  ASSERT_TRUE(row("Zed"));
  EXPECT_TRUE(row("Big/n2999.txt"));
  EXPECT_FALSE(row("Big/n0000.txt"));
  f.harness.click(*f.app, row("Zed")->rect.GetCenter());
  EXPECT_TRUE(f.app->expanded_folders.contains("zed"));
  f.step();
  EXPECT_EQ(tree_panel_layout().empty_rows, std::vector<std::string>{"Zed"});
}

TEST(TreePanelRules, ConflictCopyNames) {
  struct Case {
    std::string_view name;
    bool conflict;
  };
  // The cases fit a rule that looks for "_conflict_" in the name without its extension. In
  // "a._conflict_" the mark is the extension, so it does not count; "._conflict_" starts with its
  // only dot, has no extension and does count.
  const Case cases[] = {
      {"plan_conflict_PC_20250302_140509.txt", true}, {"x_conflict_.md", true}, {"a._conflict_", false},
      {"._conflict_", true}, {"plain.txt", false}, {"a_conflict_b", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::is_conflict_copy(c.name), c.conflict) << c.name;
}

TEST_F(TreePanel, ContextMenusOfferTheirItems) {
  right_click(f, row("Note.txt")->rect.GetCenter());
  EXPECT_EQ(menu_labels(), (std::vector<std::string>{"Open", "Rename", "Move To\u2026", "Delete",
                                                     "Show in file manager"}));
  // Escape closes the menu before the next right click. Press and release get a frame each, so the
  // key is not still held when the next menu opens.
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
  f.step();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, false);
  f.step();

  right_click(f, row("Work")->rect.GetCenter());
  EXPECT_EQ(menu_labels(), (std::vector<std::string>{"New note here", "New folder here", "Rename", "Move To\u2026",
                                                     "Delete", "Show in file manager"}));
  // A right click opens a menu and toggles nothing.
  EXPECT_FALSE(f.app->expanded_folders.contains("work"));
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
  f.step();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, false);
  f.step();

  right_click(f, tree_panel_layout().background.GetCenter());
  EXPECT_EQ(menu_labels(), (std::vector<std::string>{"New", "New Folder"}));
}

TEST_F(TreePanel, NewNoteHereAsksAboutUnsavedChangesFirst) {
  f.app->open_note = note("Note.txt", "edited", true, true);
  right_click(f, row("Work")->rect.GetCenter());
  const auto item = menu_item("New note here");
  ASSERT_TRUE(item);
  f.harness.click(*f.app, *item);
  ASSERT_TRUE(f.app->dialog);
  // The dialog is an optional holding a variant; get_if takes the variant's address and gives null
  // when another kind of dialog is open.
  const auto* question = std::get_if<dialog::UnsavedChanges>(&*f.app->dialog);
  ASSERT_TRUE(question);
  // The question carries the command it held up, with its folder, so the new note can still go
  // into Work after the answer.
  const auto* pending_new = std::get_if<pending::NewNote>(&question->action);
  ASSERT_TRUE(pending_new);
  EXPECT_EQ(pending_new->folder, std::optional<std::string>("Work"));
}

TEST_F(TreePanel, ToggleFolderActionFlipsTheSet) {
  // No such folder exists in the tree: the action only adds the path to the set or takes it out.
  ui::carry_out_tree_action(*f.app, ui::tree_action::ToggleFolder{"a/b"});
  EXPECT_TRUE(f.app->expanded_folders.contains("a/b"));
  ui::carry_out_tree_action(*f.app, ui::tree_action::ToggleFolder{"a/b"});
  EXPECT_FALSE(f.app->expanded_folders.contains("a/b"));
}

// The row must be in the current layout, since it is used without a null check: open its folder
// and step a frame first. On success the menu item has been clicked when this returns.
void choose(AppFixture& f, std::string_view path, std::string_view item) {
  right_click(f, row(path)->rect.GetCenter());
  const auto at = menu_item(item);
  ASSERT_TRUE(at) << item;
  f.harness.click(*f.app, *at);
}

TEST_F(TreePanel, ClicksAndMenuItemsReachTheNoteCommands) {
  f.harness.click(*f.app, row("Note.txt")->rect.GetCenter());
  ASSERT_TRUE(f.app->open_note);
  EXPECT_EQ(f.app->open_note->path, "Note.txt");
  EXPECT_EQ(f.app->open_note->text, "n");

  choose(f, "Work", "Rename");
  ASSERT_TRUE(f.app->dialog);
  const auto* rename = std::get_if<dialog::NameInput>(&*f.app->dialog);
  ASSERT_TRUE(rename);
  EXPECT_TRUE(std::holds_alternative<name_input::Rename>(rename->kind));
  EXPECT_EQ(rename->name, "Work");
  EXPECT_EQ(rename->title, "Rename");
  EXPECT_EQ(rename->label, "New name:");
  // Cleared so that the next check can only find a dialog opened by the next command.
  f.app->dialog.reset();

  // Move To… on a folder offers every folder but itself and those inside it.
  f.app->expanded_folders.insert("work");
  // Draws the opened folder, so that the row of Work/plan.txt exists when it is chosen below.
  f.step();
  choose(f, "Work", "Move To\u2026");
  ASSERT_TRUE(f.app->dialog);
  const auto* move = std::get_if<dialog::MoveTo>(&*f.app->dialog);
  ASSERT_TRUE(move);
  // Work and Work/Deep are left out, which leaves only Empty.
  EXPECT_EQ(move->folders, std::vector<std::string>{"Empty"});
  f.app->dialog.reset();
  choose(f, "Work/plan.txt", "Move To\u2026");
  move = std::get_if<dialog::MoveTo>(&*f.app->dialog);
  ASSERT_TRUE(move);
  // A note has no folders inside it to rule out, so all three are offered, even Work, where it
  // already lies.
  EXPECT_EQ(move->folders, (std::vector<std::string>{"Empty", "Work", "Work/Deep"}));
  f.app->dialog.reset();

  choose(f, "Work", "New folder here");
  const auto* new_folder = std::get_if<dialog::NameInput>(&*f.app->dialog);
  ASSERT_TRUE(new_folder);
  const auto* kind = std::get_if<name_input::NewFolder>(&new_folder->kind);
  ASSERT_TRUE(kind);
  EXPECT_EQ(kind->folder, std::optional<std::string>("Work"));
  f.app->dialog.reset();
  f.step();

  // The button opens start.txt, the note that has no row in the tree.
  f.harness.click(*f.app, tree_panel_layout().todo_button.GetCenter());
  ASSERT_TRUE(f.app->open_note);
  EXPECT_EQ(f.app->open_note->path, "start.txt");
}

TEST_F(TreePanel, DeleteFollowsTheProtectionSetting) {
  struct Case {
    config::DeleteProtection protection;
    bool asks;
  };
  // The row without protection has to stay last: it really deletes Note.txt, which the other rows
  // need for their right click.
  const Case cases[] = {
      {config::DeleteProtection::confirm, true},
      {config::DeleteProtection::type_name, true},
      {config::DeleteProtection::none, false},
  };
  for (const auto& c : cases) {
    f.app->settings.delete_protection = c.protection;
    // Takes away the question left by the row before, so it is not mistaken for this row's.
    f.app->dialog.reset();
    choose(f, "Note.txt", "Delete");
    // Looked up right after the click: without protection the file is already gone, and with it
    // the file stays until the question is answered.
    const bool gone = !std::filesystem::exists(f.app->paths.notes_dir / "Note.txt");
    EXPECT_EQ(gone, !c.asks);
    if (c.asks) {
      ASSERT_TRUE(f.app->dialog);
      const auto* confirm = std::get_if<dialog::ConfirmDelete>(&*f.app->dialog);
      ASSERT_TRUE(confirm);
      EXPECT_EQ(confirm->path, "Note.txt");
      EXPECT_FALSE(confirm->is_folder);
      EXPECT_TRUE(confirm->typed.empty());
    }
  }
}

}  // namespace
}  // namespace qmrx::app
