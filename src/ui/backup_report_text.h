#pragma once
// The messages of a finished backup and of a finished restore, in one language: built each
// time their dialog is drawn from what the task reported, so they follow the window's
// language.

#include <string>
#include <vector>

#include "backup/create_backup.h"
#include "backup/restore.h"
#include "config/settings.h"

namespace qmrx::ui {

struct ReportText {
  std::string summary;
  std::string list_title;  // above `lines`; empty when the summary introduces them
  // One per item left out, with its reason.
  std::vector<std::string> lines;
  bool operator==(const ReportText&) const = default;
};

// "Backup created: {path}", then the notes and folders that could not be read.
ReportText backup_created_text(const backup::CreatedBackup& backup, config::Language language);
// The counts, or where the restore stopped, then every entry not restored with its reason.
ReportText restore_finished_text(const backup::RestoreReport& report, config::Language language);

}  // namespace qmrx::ui
