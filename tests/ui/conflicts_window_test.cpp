#include "ui/conflicts_window.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/note_test_support.h"
#include "ui/style.h"
#include "ui/toolbar.h"
#include "ui/tree_panel.h"

namespace qmrx::app {
namespace {

using sync::ConflictCopyEntry;
using ui::conflicts_window_layout;

constexpr std::string_view kNote = "Note.txt";
constexpr std::string_view kCopy = "Note_conflict_PC_20240101_120000.txt";
const ConflictCopyEntry kPair{std::string(kCopy), std::string(kNote)};
const ConflictCopyEntry kOrphan{"gone_conflict_PC_1.txt", std::nullopt};

sync::ConflictRecord notice(std::int64_t id, std::string path, std::optional<std::string> detail = std::nullopt) {
  sync::ConflictRecord r;
  r.id = id;
  r.kind = "delete_local_edit_remote";
  r.path = std::move(path);
  r.detail = std::move(detail);
  r.created_at = "not a time";
  return r;
}

class ConflictsWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fixture_ = new NotesFixture(); }
  static void TearDownTestSuite() {
    delete fixture_;
    fixture_ = nullptr;
  }
  void SetUp() override {
    f().reset();
    f().app->sync_status->write([](sync::SyncStatus& s) { s.open_conflicts.clear(); });
  }

  NotesFixture& f() { return *fixture_; }

  // The window open with its listing arrived.
  void open_window(std::vector<ConflictCopyEntry> copies, std::vector<sync::ConflictRecord> records = {}) {
    f().app->sync_status->write([&](sync::SyncStatus& s) { s.open_conflicts = std::move(records); });
    ui::ConflictsWindowState state;
    state.listing = false;
    state.copies = std::move(copies);
    f().app->conflicts_window = std::move(state);
    f().step();
    f().step();
  }

  const ImRect* button(std::string_view caption) {
    for (const auto& [label, rect] : conflicts_window_layout().buttons) {
      if (label == caption) return &rect;
    }
    return nullptr;
  }

  std::vector<std::string> buttons() {
    std::vector<std::string> out;
    for (const auto& b : conflicts_window_layout().buttons) out.push_back(b.first);
    return out;
  }

  void click(std::string_view caption) {
    f().step();
    const ImRect* rect = button(caption);
    ASSERT_TRUE(rect) << caption;
    f().harness.click(*f().app, rect->GetCenter());
  }

  void click_row(std::size_t index) {
    f().step();
    ASSERT_LT(index, conflicts_window_layout().rows.size());
    f().harness.click(*f().app, conflicts_window_layout().rows[index].second.GetCenter());
    // The window takes the size of the chosen pair in the frame after the click.
    f().step();
  }

  std::vector<std::string> diff_texts() {
    std::vector<std::string> out;
    for (const auto& line : conflicts_window_layout().diff_lines) out.push_back(line.first);
    return out;
  }

  static NotesFixture* fixture_;
};

NotesFixture* ConflictsWindow::fixture_ = nullptr;

TEST_F(ConflictsWindow, ShowsWhatThereIs) {
  // While listing, only the spinner, even with notices.
  f().app->sync_status->write([](sync::SyncStatus& s) { s.open_conflicts = {notice(1, "a.txt")}; });
  f().app->conflicts_window = ui::ConflictsWindowState{};
  f().step();
  EXPECT_TRUE(conflicts_window_layout().spinner);
  EXPECT_TRUE(conflicts_window_layout().notices.empty());

  // Nothing at all: the one line.
  open_window({});
  EXPECT_TRUE(conflicts_window_layout().no_conflicts);
  EXPECT_TRUE(conflicts_window_layout().rows.empty());

  // Notices without copies: the header with the count, the notices, an empty list.
  auto copied = notice(3, "c.txt");
  copied.copy_path = "c_conflict_PC_1.txt";
  open_window({}, {notice(1, "a.txt", "deleted here, edited in Drive"), copied, notice(2, "b.txt")});
  EXPECT_FALSE(conflicts_window_layout().no_conflicts);
  EXPECT_EQ(conflicts_window_layout().notices_header, "Sync notices (2)");
  EXPECT_EQ(conflicts_window_layout().notices, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(conflicts_window_layout().rows.empty());

  // Copies without notices: no header, the rows in list order.
  open_window({kPair, kOrphan});
  EXPECT_TRUE(conflicts_window_layout().notices_header.empty());
  ASSERT_EQ(conflicts_window_layout().rows.size(), 2u);
  EXPECT_EQ(conflicts_window_layout().rows[0].first, fmt::format("\u26A0 {}", kCopy));
  EXPECT_EQ(conflicts_window_layout().rows[1].first, "\u26A0 gone_conflict_PC_1.txt");
  // Nothing selected: the right column is blank.
  EXPECT_TRUE(conflicts_window_layout().path_lines.empty());
  EXPECT_TRUE(buttons().empty());
}

TEST_F(ConflictsWindow, RowShowsThePairAndItsDiff) {
  f().write(kNote, "same\r\nmine\nend");
  f().write(kCopy, "same\r\ntheirs\nend\n");
  f().write("gone_conflict_PC_1.txt", "only\nhere\n");
  open_window({kPair, kOrphan});
  click_row(0);
  EXPECT_EQ(f().app->conflicts_window->selected, 0u);
  EXPECT_EQ(conflicts_window_layout().path_lines,
            (std::vector<std::string>{"This device: Note.txt", fmt::format("Other version: {}", kCopy)}));
  EXPECT_EQ(diff_texts(), (std::vector<std::string>{"  same", "- mine", "- end", "+ theirs", "+ end"}));
  const auto& lines = conflicts_window_layout().diff_lines;
  // The diff's red and green, as far toward black or white as they must go to read.
  EXPECT_EQ(lines[1].second, ui::status_color(ui::kDiffRemovedRed));
  EXPECT_EQ(lines[3].second, ui::status_color(ui::kDiffAddedGreen));
  EXPECT_EQ(lines[0].second, ImGui::GetColorU32(ImGuiCol_Text));
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Keep local", "Keep cloud / other", "Keep both", "Merge manually"}));

  // Without its note: the amber line, every line added, no merge.
  click_row(1);
  EXPECT_EQ(conflicts_window_layout().path_lines[0], "Original note no longer exists");
  EXPECT_EQ(diff_texts(), (std::vector<std::string>{"+ only", "+ here"}));
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Keep local", "Keep cloud / other", "Keep both"}));
}

// A pair chosen in a window moved near the main window's edge widens it: it moves back in
// whole, its close button within reach.
TEST_F(ConflictsWindow, AWindowThatGrowsNearTheEdgeStaysWithinTheMainWindow) {
  f().write(kNote, "mine\n");
  f().write(kCopy, "theirs\n");
  open_window({kPair});
  const std::string title = ui::conflicts_window_title(f().app->texts());
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetWindowPos(title.c_str(), ImVec2(display.x - 400.0f, display.y - 300.0f));
  click_row(0);
  f().step();
  const ImGuiWindow* window = ImGui::FindWindowByName(title.c_str());
  ASSERT_TRUE(window);
  EXPECT_GT(window->Size.x, 400.0f);
  EXPECT_GE(window->Pos.x, 0.0f);
  EXPECT_GE(window->Pos.y, 0.0f);
  EXPECT_LE(window->Pos.x + window->Size.x, display.x);
  EXPECT_LE(window->Pos.y + window->Size.y, display.y);
}

TEST_F(ConflictsWindow, ManualMerge) {
  f().write(kNote, "a\nb\n");
  f().write(kCopy, "a\nc\n");
  open_window({kPair});
  click_row(0);
  click("Merge manually");
  ASSERT_TRUE(f().app->conflicts_window->merge_text);
  const std::string start = "a\n<<<<<<< This device\nb\n=======\nc\n>>>>>>> Other version\n";
  EXPECT_EQ(*f().app->conflicts_window->merge_text, start);
  f().step();
  EXPECT_TRUE(conflicts_window_layout().merge_editor);
  EXPECT_TRUE(conflicts_window_layout().diff_lines.empty());
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Save merged result", "Cancel"}));

  // Cancel drops the edits; merging again starts from the marker text.
  f().app->conflicts_window->merge_text = "edited";
  click("Cancel");
  EXPECT_FALSE(f().app->conflicts_window->merge_text);
  f().step();
  EXPECT_FALSE(conflicts_window_layout().diff_lines.empty());
  click("Merge manually");
  EXPECT_EQ(*f().app->conflicts_window->merge_text, start);

  // A click on the selected row reads the files again and leaves merge mode.
  f().write(kCopy, "a\nd\n");
  click_row(0);
  EXPECT_FALSE(f().app->conflicts_window->merge_text);
  EXPECT_EQ(f().app->conflicts_window->loaded->second, "a\nd\n");

  // Saving the merge settles the pair in the same frame.
  click("Merge manually");
  f().app->conflicts_window->merge_text = "a\nmerged\n";
  click("Save merged result");
  EXPECT_EQ(f().read(kNote), "a\nmerged\n");
  EXPECT_FALSE(std::filesystem::exists(f().file(kCopy)));
  EXPECT_TRUE(f().app->conflicts_window->copies.empty());
  EXPECT_FALSE(f().app->conflicts_window->merge_text);
  f().step();
  EXPECT_TRUE(conflicts_window_layout().no_conflicts);
}

TEST_F(ConflictsWindow, ChoiceButtonsAndDismiss) {
  f().write(kNote, "a\n");
  f().write(kCopy, "b\n");
  auto by_copy = notice(5, std::string(kNote));
  by_copy.copy_path = std::string(kCopy);
  open_window({kPair, kOrphan}, {notice(4, "x.txt"), by_copy});
  (void)f().sent();

  click("Dismiss");
  auto sent = f().sent();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].is<sync::WorkerCommand::ResolveConflict>());
  EXPECT_EQ(std::get<sync::WorkerCommand::ResolveConflict>(sent[0].value).id, 4);
  // The notice stays until the worker's status no longer holds it.
  EXPECT_EQ(conflicts_window_layout().notices, std::vector<std::string>{"x.txt"});

  click_row(0);
  click("Keep both");
  EXPECT_EQ(f().read(kNote), "a\n");
  // The copy stays as an ordinary note under a name without the conflict mark.
  EXPECT_FALSE(std::filesystem::exists(f().file(kCopy)));
  EXPECT_EQ(f().read("Note (PC_20240101_120000).txt"), "b\n");
  EXPECT_EQ(f().app->conflicts_window->copies, std::vector<ConflictCopyEntry>{kOrphan});
  EXPECT_FALSE(f().app->conflicts_window->selected);
  sent = f().sent();
  ASSERT_GE(sent.size(), 1u);
  EXPECT_EQ(std::get<sync::WorkerCommand::ResolveConflict>(sent[0].value).id, 5);
  f().step();
  EXPECT_TRUE(conflicts_window_layout().path_lines.empty());
}

// Either file changed between the click on the row and the choice (a save from the editor,
// a download): nothing is carried out, the user is told, and the row shows the pair as it
// is now; chosen again, it is settled.
TEST_F(ConflictsWindow, AChangeAfterTheRowWasShownStopsTheChoice) {
  struct Case {
    std::string_view button;
    std::string_view changed;
  };
  const Case cases[] = {
      {"Keep local", kNote},          {"Keep local", kCopy},          {"Keep cloud / other", kNote},
      {"Keep cloud / other", kCopy},  {"Keep both", kNote},           {"Keep both", kCopy},
      {"Save merged result", kNote},  {"Save merged result", kCopy},
  };
  const std::string_view message =
      "The note or its conflict copy changed after it was shown; nothing was changed. The pair is shown again as it "
      "is now: please choose again.";
  for (const auto& c : cases) {
    const std::string label = fmt::format("{} after {} changed", c.button, c.changed);
    f().reset();
    f().write(kNote, "a\nmine\n");
    f().write(kCopy, "a\ntheirs\n");
    auto record = notice(5, std::string(kNote));
    record.copy_path = std::string(kCopy);
    open_window({kPair}, {record});
    (void)f().sent();
    click_row(0);
    const bool merge = c.button == "Save merged result";
    if (merge) click("Merge manually");
    f().write(c.changed, "a\nwritten since\n");
    const std::string note_now = f().read(kNote);
    const std::string copy_now = f().read(kCopy);

    click(c.button);

    auto* error = f().dialog_as<dialog::Error>();
    ASSERT_TRUE(error) << label;
    EXPECT_EQ(error->message, message) << label;
    EXPECT_EQ(f().read(kNote), note_now) << label;
    EXPECT_EQ(f().read(kCopy), copy_now) << label;
    EXPECT_TRUE(f().sent().empty()) << label;
    const auto& window = *f().app->conflicts_window;
    EXPECT_EQ(window.copies, std::vector<ConflictCopyEntry>{kPair}) << label;
    EXPECT_EQ(window.selected, 0u) << label;
    ASSERT_TRUE(window.loaded) << label;
    EXPECT_EQ(*window.loaded, std::make_pair(note_now, copy_now)) << label;
    EXPECT_FALSE(window.merge_text) << label;
    f().app->dialog.reset();
    f().step();
    const std::vector<std::string> diff_now =
        c.changed == kNote ? std::vector<std::string>{"  a", "- written since", "+ theirs"}
                           : std::vector<std::string>{"  a", "- mine", "+ written since"};
    EXPECT_EQ(diff_texts(), diff_now) << label;

    // Chosen again on what is shown now: carried out.
    if (merge) click("Merge manually");
    click(c.button);
    EXPECT_FALSE(f().app->dialog) << label;
    EXPECT_TRUE(f().app->conflicts_window->copies.empty()) << label;
    EXPECT_FALSE(f().sent().empty()) << label;
  }
}

TEST_F(ConflictsWindow, FollowsTheLanguageAndClosesWithItsButton) {
  f().write("gone_conflict_PC_1.txt", "x\n");
  open_window({kOrphan});
  EXPECT_EQ(ui::conflicts_window_title(ui::UiTexts(config::Language::en)), "\u26A0 Resolve conflicts###conflicts");
  EXPECT_EQ(ui::conflicts_window_title(ui::UiTexts(config::Language::zh)), "\u26A0 衝突處理###conflicts");
  click_row(0);
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Keep local", "Keep cloud / other", "Keep both"}));
  f().app->settings.language = config::Language::zh;
  f().step();
  EXPECT_EQ(buttons(), (std::vector<std::string>{"保留本機版本", "保留雲端/另一版本", "兩者都保留"}));
  EXPECT_EQ(conflicts_window_layout().path_lines[0], "原始筆記已不存在");
  f().app->settings.language = config::Language::en;
  ImGuiWindow* window = ImGui::FindWindowByName("###conflicts");
  ASSERT_TRUE(window);

  // The title bar's close button drops the state.
  f().step();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float button = ImGui::GetFontSize();
  const ImVec2 close(window->Pos.x + window->Size.x - style.FramePadding.x - button * 0.5f,
                     window->Pos.y + window->TitleBarHeight * 0.5f);
  f().harness.click(*f().app, close);
  EXPECT_FALSE(f().app->conflicts_window);
}

TEST_F(ConflictsWindow, OpensFromTheToolbarAndTheTreeMark) {
  f().app->sync_status->write([](sync::SyncStatus& s) { s.open_conflicts = {notice(1, "a.txt")}; });
  f().step();
  const ui::ToolbarButtonInfo* conflicts = nullptr;
  for (const auto& b : ui::toolbar_layout()) {
    if (b.label == "Conflicts (1)") conflicts = &b;
  }
  ASSERT_TRUE(conflicts);
  f().harness.click(*f().app, conflicts->rect.GetCenter());
  ASSERT_TRUE(f().app->conflicts_window);
  EXPECT_FALSE(f().app->conflicts_window->select_on_listing);
  f().app->conflicts_window.reset();

  // The mark of a copy in the tree opens the window for that copy; the rest of the row
  // opens the copy as a note.
  // The app's own refresh, so a listing an earlier test started cannot replace the tree later.
  f().write(kCopy, "b\n");
  f().app->refresh_tree();
  const auto copy_row = []() -> const ui::TreeRowInfo* {
    for (const auto& r : ui::tree_panel_layout().rows) {
      if (r.path == kCopy) return &r;
    }
    return nullptr;
  };
  f().step();  // the rows of a frame drawn after the refresh, never an earlier one's
  ASSERT_TRUE(f().step_until([&] { return copy_row() != nullptr; }));
  // One more frame once the listing is in, so the rows stand where the click will find them.
  f().step();
  const ui::TreeRowInfo* row = copy_row();
  ASSERT_TRUE(row && row->conflict);
  const ImVec2 name(row->rect.Max.x - 20.0f, row->rect.GetCenter().y);
  const ImVec2 mark = row->mark.GetCenter();
  f().harness.click(*f().app, name);
  EXPECT_FALSE(f().app->conflicts_window);
  ASSERT_TRUE(f().app->open_note);
  EXPECT_EQ(f().app->open_note->path, kCopy);
  f().step();  // the opened note is brought into view in the tree first
  f().harness.click(*f().app, mark);
  ASSERT_TRUE(f().app->conflicts_window);
  EXPECT_EQ(f().app->conflicts_window->select_on_listing, std::string(kCopy));
}

}  // namespace
}  // namespace qmrx::app
