#include <gtest/gtest.h>

#include "ui/ideograph_wrap.h"
#include "util/utf8.h"

namespace qmrx::ui {
namespace {

// A Latin letter is one unit wide, anything else two, as ideographs are drawn about twice as wide.
float columns(std::string_view text) {
  float width = 0.0f;
  std::size_t pos = 0;
  while (pos < text.size()) width += utf8::next(text, pos) < 0x80 ? 1.0f : 2.0f;
  return width;
}

TEST(IdeographWrap, BreaksWithinChineseRunsAndKeepsPunctuationWithItsWord) {
  struct Case {
    const char* text;
    float width;
    const char* lines;
  };
  const Case cases[] = {
      // A line no longer ends at the last space before a long Chinese run.
      {"已在瀏覽器開啟 Google 登入頁面，完成後會自動回到這裡。", 30, "已在瀏覽器開啟 Google 登入頁\n面，完成後會自動回到這裡。"},
      {"以及你授權的 Google Drive「Quillmarrowex」資料夾。", 24, "以及你授權的 Google\nDrive「Quillmarrowex」資\n料夾。"},
      // Closing marks stay on the line before them, opening ones on the line after.
      {"電腦，以及", 6, "電腦，\n以及"},
      {"名稱「資料」", 7, "名稱\n「資\n料」"},
      // Latin words break only at spaces, and a word wider than a line keeps a line of its own.
      {"登入 someone@example.com 完成", 10, "登入\nsomeone@example.com\n完成"},
      // Given line breaks are kept.
      {"第一行\n第二行", 20, "第一行\n第二行"},
      {"短", 10, "短"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(break_between_ideographs(c.text, c.width, columns), c.lines) << c.text;
  }
}

TEST(IdeographWrap, OnlyTextWithIdeographsIsBrokenHere) {
  EXPECT_TRUE(has_ideographs("Google 帳號"));
  EXPECT_TRUE(has_ideographs("「x」"));
  EXPECT_FALSE(has_ideographs("Google account — café"));
}

}  // namespace
}  // namespace qmrx::ui
