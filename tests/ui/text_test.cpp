/*
 * Checks the table of interface texts, read by language and index, and the filling of {key} places
 * in them. The tests name entries by number, so an entry inserted or moved in the table shifts the
 * later ones and shows up here. Texts from the table also serve as templates for the fill tests,
 * which ties their keys to the ones used here.
 */
#include <gtest/gtest.h>

#include "ui/text.h"

namespace qmrx::ui {
namespace {

using config::Language;

TEST(UiText, ColumnsHoldTheirOwnLanguage) {
  EXPECT_EQ(ui_text(Language::en, 0), "Explorer");
  EXPECT_EQ(ui_text(Language::zh, 0), "檔案總管");
  // The language button names the other language first.
  EXPECT_EQ(ui_text(Language::en, 20), "En/中");
  EXPECT_EQ(ui_text(Language::zh, 20), "中/En");
  EXPECT_EQ(ui_text(Language::en, 240), "Quillmarrowex is already running.");
  EXPECT_EQ(ui_text(Language::zh, 240), "Quillmarrowex 已經在執行中。");
  // Any value other than zh reads the English column.
  EXPECT_EQ(ui_text(static_cast<Language>(7), 3), "New");
}

TEST(UiText, PrefixTextsKeepTheirSeparators) {
  // The English texts end in a colon and a space, the Chinese ones in a full-width colon without a
  // space; trimming or swapping them fails here.
  for (std::size_t index : {90, 91, 211, 219, 221, 225, 266, 274}) {
    EXPECT_TRUE(ui_text(Language::en, index).ends_with(": ")) << index;
    EXPECT_TRUE(ui_text(Language::zh, index).ends_with("：")) << index;
  }
}

TEST(UiText, EveryTextIsPresentAndPairedIndicesDiffer) {
  // Goes through every index, so an entry added with one language left empty fails.
  for (std::size_t i = 0; i < kUiTextCount; ++i) {
    EXPECT_FALSE(ui_text(Language::en, i).empty()) << i;
    EXPECT_FALSE(ui_text(Language::zh, i).empty()) << i;
  }
  // Same English text, different Chinese text.
  for (auto [a, b] : {std::pair{6, 57}, {39, 40}, {15, 99}}) {
    // These pairs read alike in English only. Merging them as duplicates would lose one of the two
    // Chinese texts.
    EXPECT_EQ(ui_text(Language::en, a), ui_text(Language::en, b));
    EXPECT_NE(ui_text(Language::zh, a), ui_text(Language::zh, b));
  }
  EXPECT_EQ(ui_text(Language::en, 146),
            "Notes are stored on this computer and in the \"Quillmarrowex\" folder of the Google Drive you "
            "authorize. Quillmarrowex has no servers and never shares your notes.");
  EXPECT_EQ(ui_text(Language::zh, 73), "從左側選擇筆記，或按「新建」。");
}

TEST(FillTemplate, ReplacesPairByPair) {
  struct Case {
    std::string_view text;
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    std::string_view expected;
  };
  // The order of pairs matters, as a later pair also fills what an earlier one put in: w becomes
  // "{s}", then s turns both places into 2. A key without a pair stays as written, and "{{n}}"
  // loses only its inner braces, giving "{5}".
  const Case cases[] = {
      {ui_text(Language::en, 83), {{"n", "0"}}, "Search completed. Found 0 results."},
      {ui_text(Language::zh, 83), {{"n", "0"}}, "搜尋完成，找到 0 筆結果"},
      {ui_text(Language::en, 110), {{"c", "3"}, {"r", "1"}, {"i", "0"}}, "Import finished: 3 new, 1 renamed, 0 skipped."},
      {ui_text(Language::en, 100), {{"w", "{s}"}, {"s", "2"}}, "Restore finished: 2 files written, 2 skipped."},
      {"{n} and {n}", {{"n", "7"}}, "7 and 7"},
      {"{{n}}", {{"n", "5"}}, "{5}"},
      {"keep {x} as is", {{"n", "5"}}, "keep {x} as is"},
      {"no pairs {n}", {}, "no pairs {n}"},
  };
  for (const auto& c : cases) {
    // Each pass works on the result of the one before, which lets a value that holds a {key} be
    // filled by a later pair.
    std::string result(c.text);
    // fill_template takes an initializer list; apply the pairs the same way one by one.
    for (const auto& [key, value] : c.pairs) result = fill_template(result, {{key, value}});
    EXPECT_EQ(result, c.expected) << c.text;
  }
  EXPECT_EQ(fill_template(ui_text(Language::en, 143), {{"n", "12"}, {"t", "20"}}),
            "This sync would delete 12 of 20 notes. This may be an accident or a moved folder. Deleted files go to "
            "the trash. Continue?");
}

}  // namespace
}  // namespace qmrx::ui
