/*
 * Drives the search panel inside a whole app fixture with simulated clicks, keys and typed text,
 * then checks the app state, the settings and the layout the panel reports. Clicks aim at
 * rectangles from search_panel_layout(), so a frame has to be stepped after a state change before
 * its new widgets can be hit. A search reports through search_messages, and stepping frames
 * applies those messages to app->search until running is cleared. Some tests place hits, a running
 * handle or messages by hand, which removes timing from the result. Row text and the choice made
 * by Enter are also checked by direct calls.
 */
#include "ui/search_panel.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <fstream>

#include "../app/app_test_support.h"
#include "app/search_start.h"
#include "ui/edit_menu.h"
#include "util/utf8.h"

namespace qmrx::app {
namespace {

using ui::search_panel_layout;

// Steps frames until the running search has reported its end.
bool finish_search(AppFixture& f) {
  // Bounds the wait, so a search that never reports its end fails the test instead of hanging it.
  // With no search running the loop is skipped and the result is true.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (f.app->search.running) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Sleeps until a message arrives or 200 ms pass. The result of poll is ignored because a frame
    // is stepped either way and the loop checks the state and the deadline again.
    pollfd fd{f.app->search_messages->wait_fd(), POLLIN, 0};
    ::poll(&fd, 1, 200);
    f.step();
  }
  return true;
}

void write(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  // Binary mode keeps line ends byte for byte. The temporary stream closes at the end of the
  // statement, so the text is on disk before a search starts.
  std::ofstream(file, std::ios::binary) << text;
}

// The first frame gives the field a rectangle to click, the click gives it the focus, and the last
// frame lets it take the queued characters.
void type_query(AppFixture& f, std::string_view text) {
  f.step();
  f.harness.click(*f.app, search_panel_layout().keyword_field.GetCenter());
  ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
  f.step();
}

TEST(SearchPanel, FolderSearchFromTheButtonFillsHitsStatusAndHistory) {
  AppFixture f(english());
  write(f.app->paths.notes_dir / "a.txt", "alpha beta\nbeta\n");
  write(f.app->paths.notes_dir / "sub/b.txt", "no match\n");
  f.app->settings.search_history = {"older"};
  type_query(f, "beta");
  EXPECT_EQ(f.app->search.query, "beta");
  f.harness.click(*f.app, search_panel_layout().search_folder.GetCenter());
  ASSERT_TRUE(finish_search(f));

  // Both hits come from a.txt, one on each of its lines; sub/b.txt has none.
  ASSERT_EQ(f.app->search.hits.size(), 2u);
  EXPECT_EQ(f.app->search.hits[0].path, "a.txt");
  EXPECT_EQ(f.app->search_status_line(), "Search completed. Found 2 results.");
  EXPECT_EQ(f.app->settings.search_history, (std::vector<std::string>{"beta", "older"}));
  ASSERT_TRUE(f.app->search.highlight);
  EXPECT_EQ(f.app->search.highlight->term, "beta");
  EXPECT_EQ(f.app->search.current_id, 1u);
  // One more frame, so the rows are read from a frame that began with every hit in place.
  f.step();
  EXPECT_EQ(search_panel_layout().rows.size(), 2u);
}

TEST(SearchPanel, EmptyKeywordStartsNothing) {
  AppFixture f(english());
  f.app->settings.search_history = {"kept"};
  // Leftovers of an earlier search. They must survive the click, since an empty keyword has to be
  // turned down before status, hits, id or history are touched.
  f.app->search.status = app::SearchOutcome{83, 5};
  f.app->search.hits = {notes::SearchHit{"x.txt", "x", 1, 1, 0, 1}};
  f.step();
  f.harness.click(*f.app, search_panel_layout().search_folder.GetCenter());
  EXPECT_FALSE(f.app->search.running);
  EXPECT_EQ(f.app->search.current_id, 0u);
  EXPECT_EQ(f.app->settings.search_history, std::vector<std::string>{"kept"});
  EXPECT_EQ(f.app->search.status, (app::SearchOutcome{83, 5}));
  EXPECT_EQ(f.app->search.hits.size(), 1u);
}

TEST(SearchPanel, EnterSearchesTheOpenNoteOrTheFolder) {
  EXPECT_EQ(enter_action(true, false), SearchAction::File);
  EXPECT_EQ(enter_action(true, true), SearchAction::Folder);
  EXPECT_EQ(enter_action(false, false), SearchAction::Folder);

  AppFixture f(english());
  write(f.app->paths.notes_dir / "disk.txt", "word on disk\n");
  // Without an open note only the folder can be searched, so the file button is disabled and Enter
  // falls back to the folder.
  f.app->open_note.reset();
  f.step();
  EXPECT_FALSE(search_panel_layout().search_file_enabled);
  EXPECT_TRUE(search_panel_layout().search_folder_enabled);
  type_query(f, "word");
  f.harness.press(*f.app, ImGuiKey_Enter);
  ASSERT_TRUE(finish_search(f));
  ASSERT_EQ(f.app->search.hits.size(), 1u);
  EXPECT_EQ(f.app->search.hits[0].path, "disk.txt");

  // With a note open, Enter searches its editor text, unsaved edits included.
  f.app->open_note = note("disk.txt", "word word (edited)", true, true);
  f.step();
  EXPECT_TRUE(search_panel_layout().search_file_enabled);
  // The field still holds "word" from the first search; the click only gives it the focus so that
  // Enter reaches it.
  f.harness.click(*f.app, search_panel_layout().keyword_field.GetCenter());
  f.harness.press(*f.app, ImGuiKey_Enter);
  ASSERT_TRUE(finish_search(f));
  // The file on disk has one match and the editor text has two, so two hits show which text was
  // read.
  EXPECT_EQ(f.app->search.hits.size(), 2u);
  EXPECT_EQ(f.app->search.current_id, 2u);
}

TEST(SearchPanel, FolderSearchReadsUnsavedEditsOfTheOpenNote) {
  AppFixture f(english());
  write(f.app->paths.notes_dir / "open.txt", "nothing\n");
  write(f.app->paths.notes_dir / "other.txt", "needle\n");
  f.app->open_note = note("open.txt", "needle in the edit", true, true);
  // On disk open.txt says "nothing", so a hit in it can only come from the unsaved text.
  f.app->search.query = "needle";
  ASSERT_TRUE(start_search(*f.app, SearchAction::Folder));
  ASSERT_TRUE(finish_search(f));
  std::vector<std::string> paths;
  for (const auto& h : f.app->search.hits) paths.push_back(h.path);
  // Sorted because the test doesn't depend on the order in which files are searched.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"open.txt", "other.txt"}));
}

TEST(SearchPanel, NewSearchCancelsTheRunningOne) {
  AppFixture f(english());
  auto old_cancel = std::make_shared<std::atomic<bool>>(false);
  // A handle with no worker behind it. The test shares ownership of the flag, so it can still read
  // it after the new search has replaced the handle.
  f.app->search.running = notes::SearchHandle{old_cancel, 7};
  f.app->search.current_id = 7;
  f.app->search.hits = {notes::SearchHit{"old.txt", "x", 1, 1, 0, 1}};
  f.app->search.query = "zzz";
  ASSERT_TRUE(start_search(*f.app, SearchAction::Folder));
  EXPECT_TRUE(old_cancel->load());
  EXPECT_EQ(f.app->search.current_id, 8u);
  EXPECT_TRUE(f.app->search.hits.empty());
  // A late batch of the replaced search is dropped.
  f.app->search_messages->send({notes::SearchMsg::Batch{7, {notes::SearchHit{"late.txt", "x", 1, 1, 0, 1}}}});
  ASSERT_TRUE(finish_search(f));
  EXPECT_TRUE(f.app->search.hits.empty());
  EXPECT_EQ(f.app->search_status_line(), "Search completed. Found 0 results.");
}

TEST(SearchPanel, StopSetsTheCancelFlagAndKeepsTheRowUntilDone) {
  AppFixture f(english());
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // No worker answers this handle, so the state between the click on Stop and the Done message
  // stays put and can be checked.
  f.app->search.running = notes::SearchHandle{cancel, 1};
  f.app->search.current_id = 1;
  f.step();
  ASSERT_TRUE(search_panel_layout().stop);
  EXPECT_FALSE(search_panel_layout().search_folder_enabled);
  f.harness.click(*f.app, search_panel_layout().stop->GetCenter());
  EXPECT_TRUE(cancel->load());
  EXPECT_TRUE(f.app->search.running);
  EXPECT_TRUE(search_panel_layout().stop);

  // Done carries id 1, the same as current_id, and its count of 3 appears in the status line.
  f.app->search_messages->send({notes::SearchMsg::Done{1, 3, 2, true, true}});
  f.step();
  EXPECT_FALSE(f.app->search.running);
  EXPECT_EQ(f.app->search_status_line(), "Search cancelled (3 results).");
  f.step();
  EXPECT_FALSE(search_panel_layout().stop);
}

TEST(SearchPanel, HistoryKeepsThirtyNewestWithoutRepeats) {
  AppFixture f(english());
  // The 31 terms overflow the limit of 30 by one, which pushes out term0. ABC and abc then count
  // as two terms and push out term1 and term2. Searching term30 again moves it to the front,
  // leaving term30, abc, ABC and term29 down to term3: 1 + 2 + 27 = 30.
  for (int i = 0; i < 31; ++i) {
    f.app->search.query = "term" + std::to_string(i);
    ASSERT_TRUE(start_search(*f.app, SearchAction::Folder));
  }
  f.app->search.query = "ABC";
  start_search(*f.app, SearchAction::Folder);
  f.app->search.query = "abc";
  start_search(*f.app, SearchAction::Folder);
  f.app->search.query = "term30";
  start_search(*f.app, SearchAction::Folder);
  const auto& history = f.app->settings.search_history;
  ASSERT_EQ(history.size(), 30u);
  EXPECT_EQ(history[0], "term30");
  EXPECT_EQ(history[1], "abc");
  EXPECT_EQ(history[2], "ABC");
  EXPECT_EQ(std::count(history.begin(), history.end(), "term30"), 1);
  EXPECT_EQ(std::find(history.begin(), history.end(), "term0"), history.end());
  EXPECT_TRUE(f.app->settings_dirty);
  ASSERT_TRUE(finish_search(f));
}

TEST(SearchPanel, HistoryMenuFillsTheFieldOrClearsTheList) {
  AppFixture f(english());
  f.app->settings.search_history = {"first", "second"};
  f.app->search.hits = {notes::SearchHit{"x.txt", "x", 1, 1, 0, 1}};
  f.step();
  f.harness.click(*f.app, search_panel_layout().history_button.GetCenter());
  f.step();
  // Looks in the layout of the latest frame, so the menu must be open and drawn before the call. A
  // missing label records a failure and yields (-1, -1), and the test goes on.
  auto item = [&](std::string_view label) {
    for (const auto& [text, rect] : search_panel_layout().history_items) {
      if (text == label) return rect.GetCenter();
    }
    ADD_FAILURE() << label;
    return ImVec2(-1, -1);
  };
  f.harness.click(*f.app, item("second"));
  EXPECT_EQ(f.app->search.query, "second");
  EXPECT_EQ(f.app->settings.search_history, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(f.app->search.hits.size(), 1u);
  EXPECT_FALSE(f.app->search.running);

  f.harness.click(*f.app, search_panel_layout().history_button.GetCenter());
  f.step();
  f.harness.click(*f.app, item("Clear history"));
  EXPECT_TRUE(f.app->settings.search_history.empty());
  f.harness.click(*f.app, search_panel_layout().history_button.GetCenter());
  f.step();
  // With the history cleared, the menu still opens and shows a placeholder entry.
  EXPECT_NE(item("No results").x, -1.0f);
}

TEST(SearchPanel, CollapseAndExpand) {
  AppFixture f(english());
  f.step();
  f.harness.click(*f.app, search_panel_layout().hide_button.GetCenter());
  EXPECT_FALSE(f.app->settings.show_search_panel);
  f.step();
  f.harness.click(*f.app, search_panel_layout().strip_expand.GetCenter());
  EXPECT_TRUE(f.app->settings.show_search_panel);

  f.app->settings.show_search_panel = false;
  f.step();
  f.harness.click(*f.app, search_panel_layout().strip_search.GetCenter());
  EXPECT_TRUE(f.app->settings.show_search_panel);

  // Ctrl+F on the strip expands the panel and focuses the keyword field.
  f.app->settings.show_search_panel = false;
  f.harness.press(*f.app, ImGuiMod_Ctrl | ImGuiKey_F);
  f.step();
  EXPECT_TRUE(f.app->settings.show_search_panel);
  // The request is used up once the field has the focus; the text typed next arrives without a
  // click.
  EXPECT_FALSE(f.app->search.focus_request);
  ImGui::GetIO().AddInputCharactersUTF8("typed");
  f.step();
  EXPECT_EQ(f.app->search.query, "typed");
}

TEST(SearchPanel, OnlyVisibleRowsAreDrawn) {
  AppFixture f(english());
  for (std::uint64_t i = 0; i < 10'000; ++i) {
    f.app->search.hits.push_back(notes::SearchHit{"n.txt", "line", i + 1, 1, i, 1});
  }
  f.step();
  const auto& rows = search_panel_layout().rows;
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(rows.size(), 60u);
  // Each row pairs a hit's index with its rectangle, so an unscrolled list begins at hit 0.
  EXPECT_EQ(rows.front().first, 0u);
}

TEST(SearchPanel, ClickingAHitHighlightsTheKeyword) {
  AppFixture f(english());
  f.app->search.query = "Beta";
  f.app->settings.search_ignore_case = false;
  // Column 7 counts from 1 and offset 6 from 0: "alpha " takes six characters, and the match is 4
  // long.
  f.app->search.hits = {notes::SearchHit{"a.txt", "alpha Beta", 1, 7, 6, 4}};
  f.step();
  ASSERT_EQ(search_panel_layout().rows.size(), 1u);
  f.harness.click(*f.app, search_panel_layout().rows[0].second.GetCenter());
  ASSERT_TRUE(f.app->search.highlight);
  EXPECT_EQ(*f.app->search.highlight, (SearchHighlight{"Beta", false}));
}

TEST(SearchPanel, HitOpensItsNoteAtTheMatchInCharacters) {
  AppFixture f(english());
  // In this file "key" starts at byte 14 but has only 8 characters before it, counting \r\n as
  // two, so a byte offset used as a character position would select the wrong place.
  write(f.app->paths.notes_dir / "emoji.txt", "a\xF0\x9F\x98\x80\r\nb \xF0\x9F\x98\x80 key\r\n");
  f.app->search.query = "key";
  ASSERT_TRUE(start_search(*f.app, SearchAction::Folder));
  ASSERT_TRUE(finish_search(f));
  ASSERT_EQ(f.app->search.hits.size(), 1u);
  f.step();
  f.harness.click(*f.app, search_panel_layout().rows.at(0).second.GetCenter());
  ASSERT_TRUE(f.app->open_note);
  EXPECT_EQ(f.app->open_note->path, "emoji.txt");
  // The editor, drawn later in the same frame, selects the match.
  ASSERT_TRUE(f.app->editor_view.selection);
  const auto [start, end] = *f.app->editor_view.selection;
  const std::u32string text = utf8::to_u32(f.app->open_note->text.view());
  // Checked before the cut, because substr throws on a start past the end and silently shortens a
  // range that runs over it.
  ASSERT_LE(end, text.size());
  EXPECT_EQ(utf8::from_u32(text.substr(start, end - start)), "key");

  // A hit of another note while the open one has unsaved changes asks first.
  write(f.app->paths.notes_dir / "other.txt", "key");
  f.app->search.hits.push_back(notes::SearchHit{"other.txt", "key", 1, 1, 0, 3});
  f.app->open_note->dirty = true;
  f.step();
  f.harness.click(*f.app, search_panel_layout().rows.at(1).second.GetCenter());
  ASSERT_TRUE(f.app->dialog);
  EXPECT_TRUE(std::holds_alternative<dialog::UnsavedChanges>(*f.app->dialog));
  EXPECT_EQ(f.app->open_note->path, "emoji.txt");
}

TEST(SearchPanel, HitRowContext) {
  // Four spaces and 25 letters put 29 characters before the match. The row keeps the last 24, b to
  // y, behind an ellipsis.
  const std::string line30 = std::string(4, ' ') + "abcdefghijklmnopqrstuvwxy" + "MATCH tail";  // match at column 30
  // Exactly 24 characters precede this match, so nothing is cut and no ellipsis appears; only the
  // leading spaces go.
  const std::string line25 = "  defghijklmnopqrstuvwxyMATCH";                                      // match at column 25
  struct Case {
    notes::SearchHit hit;
    ui::HitRowText expected;
  };
  // The offsets stay 0 although the matches lie further on, since the row finds its match by
  // column. Folders are dropped from the path.
  const Case cases[] = {
      {{"dir/sub/a.txt", line30, 3, 30, 0, 5}, {"a.txt", "  3:30  ", "\u2026bcdefghijklmnopqrstuvwxy", "MATCH", " tail"}},
      {{"a.txt", line25, 1, 25, 0, 5}, {"a.txt", "  1:25  ", "defghijklmnopqrstuvwxy", "MATCH", ""}},
      // Characters, not bytes: emoji and CJK before the match.
      {{"e.txt", "😀中 key!", 2, 4, 0, 3}, {"e.txt", "  2:4  ", "😀中 ", "key", "!"}},
      // A match beyond the kept text shows an empty match and the end of the line.
      {{"long.txt", "abc", 1, 300, 0, 4}, {"long.txt", "  1:300  ", "abc", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::hit_row_text(c.hit), c.expected) << c.hit.line_text;

  // Of the 100 characters after the match, 80 are kept; they are ASCII, so size() counts
  // characters.
  notes::SearchHit far{"x.txt", std::string(10, 'a') + "K" + std::string(100, 'z'), 1, 11, 0, 1};
  EXPECT_EQ(ui::hit_row_text(far).after.size(), 80u);
}

}  // namespace
}  // namespace qmrx::app

namespace qmrx::app {
namespace {

// Clicks the edit menu's entry `index` (Cut, Copy, Paste, Delete, Select All) after a
// right click on the keyword field.
void pick_keyword_menu_entry(AppFixture& f, int index) {
  f.harness.click(*f.app, search_panel_layout().keyword_field.GetCenter(), ImGuiMouseButton_Right);
  // A failed assertion leaves only this helper; the calling test carries on.
  ASSERT_TRUE(search_panel_layout().edit_menu);
  f.harness.click(*f.app, ui::edit_menu_item_rects()[index].GetCenter());
}

TEST(SearchPanel, KeywordEditMenuCutsAndPastesInCharacters) {
  AppFixture f(english());
  type_query(f, "ab \u4E2D\u6587");
  // The right click that follows must keep this selection, or Cut would have nothing to take.
  f.harness.press(*f.app, ImGuiMod_Ctrl | ImGuiKey_A);
  pick_keyword_menu_entry(f, 0);  // Cut
  EXPECT_EQ(f.app->search.query, "");
  EXPECT_STREQ(ImGui::GetClipboardText(), "ab \u4E2D\u6587");

  pick_keyword_menu_entry(f, 2);  // Paste
  EXPECT_EQ(f.app->search.query, "ab \u4E2D\u6587");
  // The field takes the focus back with the caret after the pasted text.
  f.step();
  f.step();
  ImGui::GetIO().AddInputCharactersUTF8("!");
  f.step();
  // The pasted text is 5 characters but 9 bytes. The "!" ends up last only if the field has the
  // focus and its caret stands behind all of them.
  EXPECT_EQ(f.app->search.query, "ab \u4E2D\u6587!");
}

}  // namespace
}  // namespace qmrx::app
