// UTF-8 decoding and the two case foldings.

#include <gtest/gtest.h>

#include "util/unicode.h"
#include "util/utf8.h"

namespace qmrx {
namespace {

struct LossyCase {
  std::string bytes;
  std::string text;
  bool lossy;
};

TEST(Utf8, LossyDecodingReplacesMaximalSubparts) {
  // Bytes that begin a valid character but break off share one replacement, as "\xEF\xBB" does.
  // Where the second byte already rules out a character, as in "\xE0\x80\x80", each byte gets its
  // own.
  const LossyCase cases[] = {
      {"", "", false},
      {"a\xE4\xB8\xAD", "a\xE4\xB8\xAD", false},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false},
      {"\xFF" "a", "\uFFFD" "a", true},
      {"\xEF\xBB", "\uFFFD", true},                       // truncated sequence: one replacement
      {"\xE0\x80\x80", "\uFFFD\uFFFD\uFFFD", true},        // overlong: each byte alone
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD", true},        // surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD", true},  // above U+10FFFF
      {"\xE4\xB8" "a", "\uFFFD" "a", true},                // cut short by an ASCII byte
      {"\xC0\xAF", "\uFFFD\uFFFD", true},
  };
  for (const auto& c : cases) {
    // Starts with the wrong answer, so the check fails if decode_lossy does not set the flag.
    bool lossy = !c.lossy;
    EXPECT_EQ(utf8::decode_lossy(c.bytes, &lossy), c.text);
    EXPECT_EQ(lossy, c.lossy);
    EXPECT_EQ(utf8::is_valid(c.bytes), !c.lossy);
  }
}

TEST(Utf8, CharacterAndByteOffsets) {
  // The characters take 1 + 3 + 4 + 1 = 9 bytes, so character 2 starts at byte 4. An index past
  // the last character gives the size, and byte 6, inside U+1F600, falls back to 4.
  const std::string text = "a\xE4\xB8\xAD\xF0\x9F\x98\x80" "b";  // a, U+4E2D, U+1F600, b
  EXPECT_EQ(utf8::char_count(text), 4u);
  EXPECT_EQ(utf8::byte_offset(text, 2), 4u);
  EXPECT_EQ(utf8::byte_offset(text, 9), text.size());
  EXPECT_EQ(utf8::floor_boundary(text, 6), 4u);
  EXPECT_EQ(utf8::from_u32(utf8::to_u32(text)), text);
}

TEST(Unicode, FullLowercaseIsPerCharacterWithoutContext) {
  EXPECT_EQ(unicode::lowercase_full("ABC Ä"), "abc ä");
  EXPECT_EQ(unicode::lowercase_full("\u0130"), "i\u0307");       // longer than the original
  EXPECT_EQ(unicode::lowercase_full("\u03A3\u03A3"), "\u03C3\u03C3");  // no final-sigma rule
  EXPECT_EQ(unicode::lowercase_full("\u4E2D"), "\u4E2D");
}

TEST(Unicode, SearchFoldKeepsCharactersWhoseLowercaseIsLongerAndFoldsTheFinalSigma) {
  // The fold yields one character for each one read, so U+0130, whose lowercase has two, stays as
  // it is. Positions in the folded text therefore match those in the original.
  EXPECT_EQ(unicode::fold_chars(U"AbC\u0130\u00C4"), U"abc\u0130\u00E4");
  EXPECT_EQ(unicode::fold_chars(U"\u03A3\u03C3\u03C2"), U"\u03C3\u03C3\u03C3");
}

TEST(Unicode, TrimRemovesUnicodeWhiteSpace) {
  // Only the ends are trimmed; the space between a and b stays.
  EXPECT_EQ(unicode::trim("\u3000 a b\t\n"), "a b");
  EXPECT_EQ(unicode::trim("   "), "");
  EXPECT_EQ(unicode::trim("\u4E2D"), "\u4E2D");
}

}  // namespace
}  // namespace qmrx
