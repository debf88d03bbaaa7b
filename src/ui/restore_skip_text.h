#pragma once
// The UI text of each reason an archive entry is not restored, shared by the restore
// dialog and the report after the restore.

#include <cstddef>
#include <string>

#include "backup/restore_preview.h"
#include "ui/text.h"

namespace qmrx::ui {

inline std::size_t skip_text_index(backup::SkipReason reason) {
  using R = backup::SkipReason;
  switch (reason) {
    case R::CaseTwinInArchive: return 260;
    case R::FolderInArchive: return 261;
    case R::FileInNotes: return 258;
    case R::FolderInNotes: return 262;
    case R::LinkOnTheWay: return 251;
    case R::TakenSincePreview: return 263;
    case R::ListedTwice: return 267;
    case R::NameNotUtf8: return 268;
    case R::UnsupportedMethod: return 269;
    case R::Encrypted: return 270;
    case R::HeaderDiffers: return 271;
    case R::CannotBeRead: return 272;
    case R::NotInSafetyBackup: return 273;
  }
  return 258;
}

// "{entry path} ({reason})", or "{entry path} ({reason}: {reader's text})".
inline std::string skip_line(const backup::SkippedEntry& entry, config::Language language) {
  std::string line = entry.path;
  line += " (";
  line += ui_text(language, skip_text_index(entry.reason));
  if (!entry.detail.empty()) {
    line += ": ";
    line += entry.detail;
  }
  line += ')';
  return line;
}

}  // namespace qmrx::ui
