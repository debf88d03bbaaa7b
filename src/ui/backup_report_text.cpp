/*
 * Turns the result of a backup or a restore into a summary and a list of lines, using the text
 * table of the requested language.
 */
#include "ui/backup_report_text.h"

#include "ui/restore_skip_text.h"
#include "ui/text.h"

namespace qmrx::ui {
namespace {

constexpr std::size_t kBackupCreated = 90;
constexpr std::size_t kRestoreFinished = 100;
constexpr std::size_t kCannotBeRead = 253;

}  // namespace

ReportText backup_created_text(const backup::CreatedBackup& backup, config::Language language) {
  ReportText text;
  text.summary = std::string(ui_text(language, kBackupCreated)) + backup.path.string();
  // With nothing left out, the report is the summary alone, without title or lines.
  if (backup.left_out.empty()) return text;
  const std::string count = std::to_string(backup.left_out.size());
  text.list_title = fill_template(ui_text(language, kTextBackupLeftOut), {{"n", count}});
  for (const backup::UnreadableItem& item : backup.left_out) {
    // An unreadable "a.md" with the error "Permission denied" becomes "a.md (", the words for
    // unreadable, then ": Permission denied)".
    std::string line = item.relative;
    line += " (";
    line += ui_text(language, kCannotBeRead);
    line += ": ";
    line += item.error;
    line += ')';
    text.lines.push_back(std::move(line));
  }
  return text;
}

ReportText restore_finished_text(const backup::RestoreReport& report, config::Language language) {
  ReportText text;
  const std::string written = std::to_string(report.written);
  // A stopped restore gives only the number written, followed by the error; the skipped count is
  // not mentioned, though the loop below still lists the entries not restored.
  if (report.stopped) {
    // The error is added after the filling: its text is never filled in.
    text.summary = fill_template(ui_text(language, kTextRestoreStopped), {{"w", written}}) + *report.stopped;
  } else {
    const std::string skipped = std::to_string(report.skipped);
    text.summary = fill_template(ui_text(language, kRestoreFinished), {{"w", written}, {"s", skipped}});
  }
  for (const backup::SkippedEntry& entry : report.not_restored) text.lines.push_back(skip_line(entry, language));
  return text;
}

}  // namespace qmrx::ui
