/*
 * Checks caret edits with undo and redo, the mirror text that follows them, and the word and
 * character steps over a buffer. Selections and steps count characters, while replace on a GapText
 * takes bytes. An editor is reset with a text and then given a mirror holding the same text, on
 * which its edits are repeated. A change made to that text by others comes in through
 * sync_external and can be undone like an edit.
 */
#include "ui/text_editing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ui/text_words.h"

namespace qmrx::ui {
namespace {

// A start text and selection, the action to run, and the text and selection it must leave. Two
// equal positions in a selection mean a bare caret. The texts are std::string so that a row can
// hold a NUL, which needs the length given, as in the cut row.
struct EditCase {
  const char* name;
  std::string text;
  Selection selection;
  std::function<void(TextEditing&)> action;
  std::string expected_text;
  Selection expected_selection;
};

TEST(TextEditing, TableOfEdits) {
  // "\r" and "\n" count as a character each, although one backspace or delete removes both: from 4
  // in "ab\r\ncd" the caret lands on 2. Enter follows the line ends already in the text, so in
  // "a\r\nb" it moves the caret from 1 to 3, and in "a\nb" from 1 to 2. A cut ends at a NUL and
  // leaves it and what follows in place.
  const EditCase cases[] = {
      {"insert at caret", "ab", {1, 1}, [](TextEditing& e) { e.insert("中"); }, "a中b", {2, 2}},
      {"insert replaces selection", "hello", {1, 4}, [](TextEditing& e) { e.insert("😀"); }, "h😀o", {2, 2}},
      {"backspace emoji whole", "a😀b", {2, 2}, [](TextEditing& e) { e.backspace(); }, "ab", {1, 1}},
      {"backspace over crlf", "ab\r\ncd", {4, 4}, [](TextEditing& e) { e.backspace(); }, "abcd", {2, 2}},
      {"delete over crlf", "ab\r\ncd", {2, 2}, [](TextEditing& e) { e.delete_forward(); }, "abcd", {2, 2}},
      {"delete selection across crlf", "ab\r\ncd", {1, 5}, [](TextEditing& e) { e.delete_forward(); }, "ad", {1, 1}},
      {"backspace at start", "ab", {0, 0}, [](TextEditing& e) { e.backspace(); }, "ab", {0, 0}},
      {"delete at end", "ab", {2, 2}, [](TextEditing& e) { e.delete_forward(); }, "ab", {2, 2}},
      {"enter in crlf text", "a\r\nb", {1, 1}, [](TextEditing& e) { e.type("\n"); }, "a\r\n\r\nb", {3, 3}},
      {"enter in lf text", "a\nb", {1, 1}, [](TextEditing& e) { e.type("\n"); }, "a\n\nb", {2, 2}},
      {"cut chinese", "中文字", {1, 2}, [](TextEditing& e) { EXPECT_EQ(e.cut(), "文"); }, "中字", {1, 1}},
      {"cut stops at a nul", std::string("中b\0cd", 7), {0, 5}, [](TextEditing& e) { EXPECT_EQ(e.cut(), "中b"); },
       std::string("\0cd", 3), {0, 0}},
      {"undo typing run", "x", {1, 1},
       [](TextEditing& e) {
         // Letters typed with nothing in between form one run, so a single undo takes back all
         // three.
         e.type("a");
         e.type("b");
         e.type("c");
         e.undo();
       },
       "x", {1, 1}},
      {"undo stops at word after space", "", {0, 0},
       [](TextEditing& e) {
         // A run ends after a space: "cd" is a step of its own, and one undo leaves "ab ".
         for (const char* c : {"a", "b", " ", "c", "d"}) e.type(c);
         e.undo();
       },
       "ab ", {3, 3}},
      {"caret move splits runs", "", {0, 0},
       [](TextEditing& e) {
         e.type("a");
         // The caret already stands at 1, yet setting it still ends the run, so the undo removes
         // only "b".
         e.set_caret(1, false);
         e.type("b");
         e.undo();
       },
       "a", {1, 1}},
      {"backspace run is one step", "abcd", {4, 4},
       [](TextEditing& e) {
         e.backspace();
         e.backspace();
         e.backspace();
         e.undo();
       },
       "abcd", {4, 4}},
      {"redo after undo", "ab", {0, 2},
       [](TextEditing& e) {
         e.insert("中");
         e.undo();
         e.redo();
       },
       "中", {1, 1}},
      {"new edit clears redo", "ab", {2, 2},
       [](TextEditing& e) {
         e.insert("c");
         e.undo();
         // This edit drops the undone "c", so there is nothing left to redo.
         e.insert("d");
         EXPECT_FALSE(e.redo());
       },
       "abd", {3, 3}},
  };
  for (const EditCase& c : cases) {
    // A new editor for each row keeps the undo steps of one row out of the next.
    TextEditing editing;
    editing.reset(c.text);
    // Starts out equal to the editor's text, since the edits are repeated on it; comparing it at
    // the end shows that undo and redo reach it too.
    GapText mirror(c.text);
    editing.set_mirror(&mirror);
    editing.set_selection(c.selection);
    c.action(editing);
    EXPECT_EQ(editing.buffer().text(), c.expected_text) << c.name;
    EXPECT_EQ(mirror, c.expected_text) << c.name;
    EXPECT_EQ(editing.selection(), c.expected_selection) << c.name;
  }
}

TEST(TextEditing, EditsTouchOnlyTheirBytes) {
  // BOM, CRLF, emoji, Chinese and a stray carriage return survive an edit elsewhere.
  const std::string original = "\xEF\xBB\xBF標題\r\nline 😀\r\n\rend";
  TextEditing editing;
  editing.reset(original);
  GapText mirror(original);
  editing.set_mirror(&mirror);
  editing.set_caret(editing.buffer().char_count(), false);
  editing.type("!");
  EXPECT_EQ(mirror, original + "!");
  editing.backspace();
  EXPECT_EQ(mirror, original);
  // The text is back to what it was, yet this is true: it tells that edits were made, not that the
  // text differs.
  EXPECT_TRUE(editing.take_changed());
}

TEST(TextEditing, OutsideChangeBecomesOneUndoStep) {
  TextEditing editing;
  editing.reset("hello 中文 world");
  // Equal text is no change, so nothing is taken over.
  EXPECT_FALSE(editing.sync_external(GapText("hello 中文 world")));
  EXPECT_TRUE(editing.sync_external(GapText("hello 中字 world")));
  EXPECT_FALSE(editing.take_changed());  // not the field's own edit
  EXPECT_EQ(editing.buffer().text(), "hello 中字 world");
  editing.undo();
  EXPECT_EQ(editing.buffer().text(), "hello 中文 world");
}

// The editor's own edits leave its mirror in a revision it knows, so following the mirror
// costs nothing; a change made elsewhere, or an edit the mirror missed, is compared.
TEST(TextEditing, MirrorRevisionTellsOutsideChanges) {
  GapText note("one two");
  TextEditing editing;
  editing.reset(note);
  EXPECT_TRUE(editing.mirrors(note));
  editing.set_mirror(&note);
  editing.set_caret(3, false);
  editing.type("!");
  EXPECT_TRUE(editing.mirrors(note));
  EXPECT_FALSE(editing.sync_external(note));
  // Detached so that the replace below counts as a change made elsewhere.
  editing.set_mirror(nullptr);

  note.replace(0, 3, "ONE");
  EXPECT_FALSE(editing.mirrors(note));
  EXPECT_TRUE(editing.sync_external(note));
  EXPECT_EQ(editing.buffer().text(), "ONE! two");
  EXPECT_TRUE(editing.mirrors(note));

  editing.type("x");  // no mirror to repeat it on
  EXPECT_FALSE(editing.mirrors(note));
  // The note wins: the "x" typed without a mirror is dropped.
  EXPECT_TRUE(editing.sync_external(note));
  EXPECT_EQ(editing.buffer().text(), "ONE! two");
}

TEST(TextWords, WordStepsOverCjkAndPunctuation) {
  const TextBuffer buffer("foo bar, 中文字 abc");
  //                       0123456789...: "中" at 9
  EXPECT_EQ(next_word(buffer, 0), 4u);
  EXPECT_EQ(next_word(buffer, 4), 7u);   // "bar" then stops at ","
  EXPECT_EQ(next_word(buffer, 7), 9u);   // "," and the space
  EXPECT_EQ(next_word(buffer, 9), 13u);  // the Chinese run and the space
  EXPECT_EQ(prev_word(buffer, 13), 9u);
  EXPECT_EQ(prev_word(buffer, 9), 7u);
  EXPECT_EQ(prev_word(buffer, 3), 0u);
  // The end is exclusive and leaves out the space that next_word steps over: the word ends at 12,
  // while the step from 9 goes on to 13.
  EXPECT_EQ(word_at(buffer, 10), std::make_pair(std::size_t{9}, std::size_t{12}));
  EXPECT_EQ(word_at(buffer, 5), std::make_pair(std::size_t{4}, std::size_t{7}));
}

TEST(TextWords, LineBreaksStopWordSteps) {
  // Positions: "ab" at 0, two spaces at 2, "\r\n" at 4, two spaces at 6, "cd" at 8.
  const TextBuffer buffer("ab  \r\n  cd");
  EXPECT_EQ(next_word(buffer, 0), 4u);  // the word and its spaces, not the line break
  EXPECT_EQ(next_word(buffer, 4), 6u);  // the "\r\n" is one stop
  EXPECT_EQ(prev_word(buffer, 6), 4u);
  EXPECT_EQ(prev_word(buffer, 4), 0u);
  EXPECT_EQ(prev_word(buffer, 8), 6u);
}

TEST(TextWords, CharStepsTreatCrlfAsOne) {
  const TextBuffer buffer("a\r\nb😀");
  EXPECT_EQ(next_char(buffer, 1), 3u);
  EXPECT_EQ(prev_char(buffer, 3), 1u);
  EXPECT_EQ(next_char(buffer, 4), 5u);
  // At either end of the text a step stays where it is.
  EXPECT_EQ(next_char(buffer, 5), 5u);
  EXPECT_EQ(prev_char(buffer, 0), 0u);
}

}  // namespace
}  // namespace qmrx::ui
