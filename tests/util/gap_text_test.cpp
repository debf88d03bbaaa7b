// The gap buffer against a plain string doing the same edits.

#include "util/gap_text.h"

#include <gtest/gtest.h>

#include <new>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qmrx {
namespace {

// Replaces the bytes from `from` up to but not including `to`; equal offsets make it a plain
// insertion.
struct Edit {
  std::size_t from;
  std::size_t to;
  std::string bytes;
};

// Every way of reading the text must agree with the model, wherever the gap is.
void expect_text(const GapText& text, const std::string& model, const std::string& label) {
  // Indexing and slicing below rely on equal sizes. A failure here leaves only this helper, so the
  // calling test carries on with its next step.
  ASSERT_EQ(text.size(), model.size()) << label;
  EXPECT_EQ(text, model) << label;
  EXPECT_EQ(text.str(), model) << label;
  // Looks at no more than about 64 positions, so large texts stay quick: 200'000 bytes give a step
  // of 1 + 3125 = 3126.
  for (std::size_t i = 0; i < model.size(); i += 1 + model.size() / 64) EXPECT_EQ(text[i], model[i]) << label << " @" << i;
  // Takes a range from one third in to one quarter before the end, such as 4 to 9 for 12 bytes.
  // For an empty text both offsets are 0.
  const std::size_t a = model.size() / 3, b = model.size() - model.size() / 4;
  // The range comes back as two views, which lets it be read around a gap; joined, they must give
  // the model's bytes.
  const auto [before, after] = text.pieces(a, b);
  EXPECT_EQ(std::string(before) + std::string(after), model.substr(a, b - a)) << label;
  EXPECT_EQ(text.copy(a, b), model.substr(a, b - a)) << label;
  // One unbroken view may need the gap moved, so this read follows the indexed and two-piece
  // reads, which can then still meet the gap where the edit left it.
  EXPECT_EQ(text.range(a, b), model.substr(a, b - a)) << label;
  EXPECT_EQ(text.view(), model) << label;
}

std::string big(std::size_t bytes, char fill) { return std::string(bytes, fill); }

// Offsets count bytes in the text as the earlier edits left it, not in `start`. In the typing row
// the newline goes to 5 because "ab中" takes 1 + 1 + 3 bytes.
struct SequenceCase {
  const char* name;
  std::string start;
  std::vector<Edit> edits;
};

TEST(GapText, EditSequencesMatchAPlainString) {
  const std::string utf8 = "a中😀\r\né";  // 1 + 3 + 4 + 2 + 2 bytes
  // The row that removes across the gap first makes "abcdeXYfghij"; taking out 3 to 9 then spans
  // the spot just edited and leaves "abchij", which the last edit replaces whole.
  const SequenceCase cases[] = {
      {"empty stays empty", "", {{0, 0, ""}}},
      {"typing into an empty text", "", {{0, 0, "a"}, {1, 1, "b"}, {2, 2, "中"}, {5, 5, "\n"}}},
      {"edits at both ends", "middle", {{0, 0, "<<"}, {8, 8, ">>"}, {0, 1, ""}, {8, 9, ""}, {0, 0, "^"}}},
      {"typing then jumping back and forth", "0123456789",
       {{5, 5, "x"}, {6, 6, "y"}, {1, 1, "z"}, {12, 12, "end"}, {0, 0, "s"}, {7, 9, ""}}},
      {"removing across the gap", "abcdefghij", {{5, 5, "XY"}, {3, 9, ""}, {0, 6, "whole"}}},
      {"removing everything", "abc", {{1, 1, "z"}, {0, 4, ""}, {0, 0, "new"}}},
      {"multibyte characters kept whole", utf8,
       {{1, 1, "文"}, {4, 7, ""}, {8, 8, "😀😀"}, {0, 1, "字"}, {2, 2, "\r\n"}}},
      {"growing past the room several times at the start", big(200'000, 'x'),
       {{0, 0, big(70'000, 'a')}, {0, 0, big(90'000, 'b')}, {0, 0, big(150'000, 'c')}, {5, 5, "typed"},
        {0, 0, big(300'000, 'd')}}},
      {"growing past the room in the middle and at the end", big(100'000, 'x'),
       {{50'000, 50'000, big(100'000, 'm')}, {200'000, 200'000, big(120'000, 'e')}, {1, 1, "1"},
        {100'000, 100'000, big(250'000, 'n')}, {10, 300'000, ""}}},
  };
  for (const SequenceCase& c : cases) {
    GapText text(c.start);
    std::string model = c.start;
    expect_text(text, model, c.name);
    for (std::size_t i = 0; i < c.edits.size(); ++i) {
      const Edit& e = c.edits[i];
      const std::uint64_t before = text.revision();
      text.replace(e.from, e.to, e.bytes);
      // std::string takes a length where GapText takes an end offset, hence the subtraction.
      model.replace(e.from, e.to - e.from, e.bytes);
      // Every replace must give a new revision, even one that puts nothing in place of nothing, as
      // in the first row.
      EXPECT_NE(text.revision(), before) << c.name;
      expect_text(text, model, std::string(c.name) + " after edit " + std::to_string(i));
    }
  }
}

TEST(GapText, RandomEditsAndReadsMatchAPlainString) {
  // The fixed seed repeats the same edits on each run, so a failure can be reproduced.
  std::mt19937 random(11);
  const char* pieces[] = {"", "a", "\n", "中", "😀", "\r\n", "longer piece of text"};
  GapText text("seed text\n");
  std::string model = "seed text\n";
  for (int i = 0; i < 3000; ++i) {
    // The + 1 lets an offset be the very end of the text, and keeps the divisor above zero when
    // the text is empty. Offsets may also fall inside a multibyte character, since edits work on
    // bytes.
    std::size_t a = random() % (model.size() + 1);
    std::size_t b = random() % (model.size() + 1);
    if (a > b) std::swap(a, b);
    if (random() % 3 == 0) {
      // Reads in between may move the gap but never change the text.
      EXPECT_EQ(text.range(a, b), model.substr(a, b - a));
    } else {
      std::string bytes = pieces[random() % 7];
      // About one edit in fifty is large, to force growth amid the small edits.
      if (random() % 50 == 0) bytes = std::string(40'000, 'g');
      text.replace(a, b, bytes);
      model.replace(a, b - a, bytes);
    }
  }
  expect_text(text, model, "random");
}

TEST(GapText, GrowingKeepsRoomToAnEighthOfTheText) {
  GapText text(std::string(4'000'000, 'x'));
  // The limit is 4'500'000 bytes plus 8192.
  EXPECT_LE(text.capacity(), 4'000'000u * 9 / 8 + 8192);
  for (int i = 0; i < 20; ++i) text.replace(0, 0, std::string(300'000, 'p'));  // past the room several times
  EXPECT_EQ(text.size(), 10'000'000u);
  // The 20 insertions add 6'000'000 bytes, and the room may then be at most 12'500'000.
  EXPECT_LE(text.capacity(), 10'000'000u * 5 / 4);
  text.assign("small");
  EXPECT_LT(text.capacity(), 1'000'000u);  // a far smaller text gives the pages back
  text.assign("");
  EXPECT_EQ(text.capacity(), 0u);
}

TEST(GapText, CopiesAndMovesAreIndependentTexts) {
  GapText original("hello 中文 world");
  original.replace(6, 6, "<");  // a gap in the middle
  GapText copy(original);
  EXPECT_EQ(copy, "hello <中文 world");
  // The copy must own its bytes: this edit may not show in the original.
  copy.replace(0, 5, "bye");
  EXPECT_EQ(original, "hello <中文 world");
  EXPECT_EQ(copy, "bye <中文 world");

  GapText moved(std::move(copy));
  EXPECT_EQ(moved, "bye <中文 world");
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty and usable
  copy.replace(0, 0, "again");
  EXPECT_EQ(copy, "again");

  GapText assigned;
  assigned = original;
  assigned = assigned;  // self-assignment keeps the text
  EXPECT_EQ(assigned, "hello <中文 world");
  assigned = std::move(moved);
  EXPECT_EQ(assigned, "bye <中文 world");
  assigned = std::string_view("from a view");
  EXPECT_EQ(assigned, "from a view");

  std::ostringstream out;
  out << original;
  EXPECT_EQ(out.str(), "hello <中文 world");
}

TEST(GapText, RevisionsDifferBetweenTextsAndChanges) {
  GapText a("same"), b("same");
  // Equal contents still get different revisions, so a revision marks one state of one text.
  std::set<std::uint64_t> seen{a.revision(), b.revision()};
  EXPECT_EQ(seen.size(), 2u);
  const GapText c(a);
  const std::uint64_t read = a.revision();
  (void)a.range(1, 3);
  (void)a.view();
  EXPECT_EQ(a.revision(), read);  // reading changes nothing
  a.replace(0, 0, "x");
  a.assign("y");
  const std::uint64_t b_before = b.revision();
  GapText moved(std::move(b));
  // A move hands the revision over along with the text, while the emptied source gets a new one.
  EXPECT_EQ(moved.revision(), b_before);
  // The new ones belong to the copy c, to a after its edits and to the emptied b.
  for (const std::uint64_t r : {c.revision(), read, a.revision(), moved.revision(), b.revision()}) seen.insert(r);
  // `read` is a's first revision and the moved text keeps b's: three new ones.
  EXPECT_EQ(seen.size(), 5u);
}

TEST(GapText, AFailedMappingLeavesTheTextAsItWas) {
  GapText text("keep 中文");
  text.replace(4, 4, "!");
  // Far more than can be mapped: the bytes are never read, the mapping fails first.
  const char byte = 'x';
  const std::string_view impossible(&byte, std::size_t{1} << 60);
  // The room has to be obtained before the two old bytes are removed, or the failed edit would
  // lose "ke".
  EXPECT_THROW(text.replace(0, 2, impossible), std::bad_alloc);
  const std::uint64_t revision = text.revision();
  EXPECT_THROW(text.assign(impossible), std::bad_alloc);
  EXPECT_EQ(text, "keep! 中文");
  EXPECT_EQ(text.revision(), revision);
}

TEST(GapText, EditsWithItsOwnBytes) {
  GapText text("abcdef");
  text.replace(3, 3, "XYZ");  // gap after "abcXYZ"
  // This view, "abcX", points into the text's own storage. Inserting it at the end shifts bytes in
  // that storage, so replace must still deliver the bytes as they were before the edit.
  const std::string_view own = text.range(0, 4);
  text.replace(9, 9, own);
  EXPECT_EQ(text, "abcXYZdefabcX");
  text.assign(text.range(3, 6));
  EXPECT_EQ(text, "XYZ");
}

}  // namespace
}  // namespace qmrx
