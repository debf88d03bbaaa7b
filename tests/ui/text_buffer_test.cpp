/*
 * Checks that a text buffer's line index, character offsets and record of changed lines stay right
 * through edits. Edits are given in byte offsets, and the result is compared with an independent
 * answer: a buffer built afresh from the same text, the UTF-8 helpers, or a plain string edited in
 * step. The random tests use fixed seeds, so a failing run can be repeated.
 */
#include "ui/text_buffer.h"

#include <gtest/gtest.h>

#include <random>

#include "util/utf8.h"

namespace qmrx::ui {
namespace {

// The line index after edits must equal one built from scratch, and each line's text must
// read whole wherever the last edit left the gap.
void expect_same_index(const TextBuffer& edited) {
  const TextBuffer fresh(edited.text().str());
  // Asserted because the loop below asks both buffers for each line of the fresh one; with
  // differing counts it could ask for a line the edited buffer does not have.
  ASSERT_EQ(edited.line_count(), fresh.line_count());
  EXPECT_EQ(edited.char_count(), fresh.char_count());
  for (std::size_t line = 0; line < fresh.line_count(); ++line) {
    EXPECT_EQ(edited.line_start(line), fresh.line_start(line)) << line;
    EXPECT_EQ(edited.line_char_start(line), fresh.line_char_start(line)) << line;
    EXPECT_EQ(edited.line_text(line), fresh.line_text(line)) << line;
  }
}

TEST(TextBuffer, LinesOfCrlfEmojiAndChinese) {
  const TextBuffer buffer("\xEF\xBB\xBF" "ab\r\n中文😀\n\nz");
  ASSERT_EQ(buffer.line_count(), 4u);
  // The byte order mark takes 3 bytes and "ab" 2, so the content ends at 5, while the line's text
  // still includes the "\r" at byte 5.
  EXPECT_EQ(buffer.line_text(0), "\xEF\xBB\xBF" "ab\r");
  EXPECT_EQ(buffer.line_content_end(0), 5u);  // before "\r\n"
  EXPECT_EQ(buffer.line_text(1), "中文😀");
  EXPECT_EQ(buffer.line_char_count(1), 3u);
  EXPECT_EQ(buffer.line_text(2), "");
  EXPECT_EQ(buffer.line_text(3), "z");
  EXPECT_EQ(buffer.line_content_end(3), buffer.size());
  EXPECT_EQ(buffer.char_count(), utf8::char_count(buffer.text().view()));
}

TEST(TextBuffer, CharAndByteOffsetsAgreeWithTheUtf8Helpers) {
  const std::string text = "a中\r\n😀b\n\n文字é";
  const TextBuffer buffer(text);
  // Runs two past the end, so an index that is too large must give the same byte as the helper
  // does.
  for (std::size_t ch = 0; ch <= utf8::char_count(text) + 2; ++ch) {
    const std::size_t byte = utf8::byte_offset(text, ch);
    EXPECT_EQ(buffer.byte_of_char(ch), byte) << ch;
    if (ch <= utf8::char_count(text)) {
      EXPECT_EQ(buffer.char_of_byte(byte), ch) << ch;
    }
  }
  // A byte inside a character counts as the character's start.
  EXPECT_EQ(buffer.char_of_byte(2), 1u);
}

TEST(TextBuffer, EditsKeepTheIndexExact) {
  TextBuffer buffer("one\ntwo\r\nthree\n中文\n");
  // Bytes 2 to 6 are "e\ntw": one line feed goes and two come in.
  buffer.replace(2, 6, "X\nY\nZ");  // across a line feed, adding lines
  EXPECT_EQ(buffer.text(), "onX\nY\nZo\r\nthree\n中文\n");
  expect_same_index(buffer);
  buffer.replace(0, buffer.text().view().find("three"), "");  // removing lines
  expect_same_index(buffer);
  buffer.replace(buffer.size(), buffer.size(), "😀\n");
  expect_same_index(buffer);

  std::mt19937 random(7);
  // The 7 in the loop below is the number of these pieces; change both together.
  const char* pieces[] = {"", "a", "\n", "中", "😀", "\r\n", "xy\nz"};
  for (int i = 0; i < 300; ++i) {
    const std::size_t n = buffer.char_count();
    // Going through a character index keeps the edit from cutting a character in half, though it
    // may still part a "\r" from its "\n". The n + 1 makes the end of the text a possible
    // position.
    std::size_t a = buffer.byte_of_char(random() % (n + 1));
    std::size_t b = buffer.byte_of_char(random() % (n + 1));
    if (a > b) std::swap(a, b);
    buffer.replace(a, b, pieces[random() % 7]);
  }
  expect_same_index(buffer);
}

// Typing all over a long note keeps its text exact and its room for edits small.
TEST(TextBuffer, TypingIntoALongNoteNeedsLittleRoom) {
  std::string note;
  while (note.size() < 1'000'000) note += "line of a long note 筆記\n";
  TextBuffer buffer(note);
  std::mt19937 random(3);
  for (int i = 0; i < 500; ++i) {
    const std::size_t at = buffer.byte_of_char(random() % (buffer.char_count() + 1));
    const char* typed = i % 2 ? "a" : "字";
    buffer.replace(at, at, typed);
    note.insert(at, typed);
  }
  EXPECT_EQ(buffer.text(), note);
  // Spare room must stay under a quarter of the text's size, so under about 250 kB for this note
  // of about 1 MB.
  EXPECT_LT(buffer.text().capacity(), buffer.size() * 5 / 4);
  expect_same_index(buffer);
}

TEST(TextBuffer, LineEditsDescribeTheChangedLines) {
  TextBuffer buffer("a\nb\nc");
  (void)buffer.take_line_edits();
  buffer.replace(2, 3, "x\ny");  // line 1 becomes two lines
  const auto edits = buffer.take_line_edits();
  ASSERT_FALSE(edits.reset);
  ASSERT_EQ(edits.edits.size(), 1u);
  EXPECT_EQ(edits.edits[0].first, 1u);
  EXPECT_EQ(edits.edits[0].old_last, 1u);
  EXPECT_EQ(edits.edits[0].new_last, 2u);
  buffer.assign("new");
  EXPECT_TRUE(buffer.take_line_edits().reset);
}

}  // namespace
}  // namespace qmrx::ui
