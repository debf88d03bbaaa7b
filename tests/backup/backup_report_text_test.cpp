// The messages of a finished backup and restore, as each language words them.

#include "ui/backup_report_text.h"

#include <gtest/gtest.h>

#include <functional>

// Reports and texts name only the fields each case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qmrx::ui {
namespace {

using backup::SkipReason;
using config::Language;

// One row of the table: a call that words a fixed report, and the complete text expected from it
// in each language.
struct Case {
  const char* label;
  // Takes the language as its argument so that one row covers both. The lambdas below capture the
  // reports by reference, so those must outlive the table.
  std::function<ReportText(Language)> text;
  ReportText en;
  ReportText zh;
};

TEST(BackupReportText, EachLanguageSaysWhatWasDoneAndWhatWasLeftOut) {
  const backup::CreatedBackup complete{"/data/Backups/notes_20250131_142501.zip", {}};
  // Copying keeps the path, so the two backup cases differ only in what was left out.
  backup::CreatedBackup partial = complete;
  // Two items, hence the expected "2 could not be read"; the slash that marks a folder must
  // survive into the text.
  partial.left_out = {{"Locked/", "Permission denied"}, {"locked.txt", "Permission denied"}};
  // One written, two skipped. Only the second entry carries a detail, which is expected after a
  // colon; the first shows its reason alone.
  const backup::RestoreReport restored{
      1, 2, {{"A.txt", SkipReason::CaseTwinInArchive}, {"bad.txt", SkipReason::CannotBeRead, "CRC error"}}};
  // The error's text is never filled in, whatever braces it holds.
  const backup::RestoreReport stopped{3, 0, {{"old.txt", SkipReason::NotInSafetyBackup}},
                                      "writing /data/Notes/{w}.txt: No space left on device"};
  // System and archive error texts stay untranslated in the Chinese rows. A report with an error
  // gets the "stopped" headline, which gives the written count and the error but no skipped count;
  // its skipped entries are still listed.
  const Case cases[] = {
      {"a backup",
       [&](Language language) { return backup_created_text(complete, language); },
       {"Backup created: /data/Backups/notes_20250131_142501.zip"},
       {"備份完成：/data/Backups/notes_20250131_142501.zip"}},
      {"a backup that left notes out",
       [&](Language language) { return backup_created_text(partial, language); },
       {"Backup created: /data/Backups/notes_20250131_142501.zip",
        "2 could not be read and were left out:",
        {"Locked/ (cannot be read: Permission denied)", "locked.txt (cannot be read: Permission denied)"}},
       {"備份完成：/data/Backups/notes_20250131_142501.zip",
        "2 個項目無法讀取，沒有放入備份：",
        {"Locked/ (無法讀取: Permission denied)", "locked.txt (無法讀取: Permission denied)"}}},
      {"a restore",
       [&](Language language) { return restore_finished_text(restored, language); },
       {"Restore finished: 1 files written, 2 skipped.",
        "",
        {"A.txt (another entry of the archive has this name in other letter case)",
         "bad.txt (cannot be read from the archive: CRC error)"}},
       {"還原完成：寫入 1 個檔案，略過 2 個。",
        "",
        {"A.txt (備份中另有只差大小寫的同名項目)", "bad.txt (無法從備份讀取: CRC error)"}}},
      {"a restore that stopped",
       [&](Language language) { return restore_finished_text(stopped, language); },
       {"The restore stopped after writing 3 files: writing /data/Notes/{w}.txt: No space left on device",
        "",
        {"old.txt (the note there could not be read into the safety backup, so it was not replaced)"}},
       {"還原中途停止，已寫入 3 個檔案：writing /data/Notes/{w}.txt: No space left on device",
        "",
        {"old.txt (原有的筆記無法讀取、不在安全備份中，因此沒有覆蓋)"}}},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ carries on after a mismatch, so the label tells which row failed.
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.text(Language::en), c.en);
    EXPECT_EQ(c.text(Language::zh), c.zh);
  }
}

}  // namespace
}  // namespace qmrx::ui
