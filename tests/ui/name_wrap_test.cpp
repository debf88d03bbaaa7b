#include "ui/name_wrap.h"

#include <gtest/gtest.h>

namespace qmrx::ui {
namespace {

// One point a byte.
float bytes(std::string_view text) { return static_cast<float>(text.size()); }

TEST(NameWrap, LinesBreakAtSpacesAndAfterSlashesNeverInsideAName) {
  struct Case {
    const char* text;
    float width;
    const char* expected;
  };
  const Case cases[] = {
      {"Backup created: /data/Backups/Quillmarrowex_Backup_20261215_000000.zip", 40,
       "Backup created: /data/Backups/\nQuillmarrowex_Backup_20261215_000000.zip"},
      {"short enough", 40, "short enough"},
      {"one two three four", 9, "one two\nthree\nfour"},
      // A name wider than a line keeps a line of its own, whole.
      {"x /abcdefghijklmnop", 10, "x /\nabcdefghijklmnop"},
      // Lines the message already breaks stay.
      {"first line\n/a/b.txt", 40, "first line\n/a/b.txt"},
      // Without spaces or slashes the toolkit wraps: nothing is inserted.
      {"備份完成：很長的中文訊息沒有空格", 6, "備份完成：很長的中文訊息沒有空格"},
      {"備份完成：/資料/備份/Quillmarrowex_Backup_1.zip", 40, "備份完成：/資料/備份/\nQuillmarrowex_Backup_1.zip"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(break_at_names(c.text, c.width, bytes), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace qmrx::ui
