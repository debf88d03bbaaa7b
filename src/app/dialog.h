#pragma once
// The one modal dialog of the window: a plain value, replaced whole when another opens.
// Opening a dialog drops the one open before without running any of its actions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "backup/create_backup.h"
#include "backup/restore.h"
#include "backup/restore_preview.h"
#include "config/settings.h"
#include "legacy/import_plan.h"
#include "sync/apply/conflict_copies_listing.h"
#include "ui/conflicts_window_state.h"

namespace qmrx::app {

// The action waiting behind the unsaved-changes question.
namespace pending {
struct OpenNote {
  std::string path;
  // Character offset and selection length, from a search hit.
  std::optional<std::pair<std::size_t, std::size_t>> position;
};
struct NewNote {
  std::optional<std::string> folder;
};
struct Quit {};
struct Reload {};
struct CloseNote {};
// The settings window's OK with another notes folder.
struct ApplySettings {
  config::Settings settings;
};
// Settling a conflict pair that would close or replace the open note.
struct ResolveConflict {
  sync::ConflictCopyEntry entry;
  ui::ConflictChoice choice;
  ui::ConflictPairDigests seen;
};
}  // namespace pending
using PendingAction = std::variant<pending::OpenNote, pending::NewNote, pending::Quit, pending::Reload,
                                   pending::CloseNote, pending::ApplySettings, pending::ResolveConflict>;

// What a name dialog creates or renames. A folder of none is the notes folder itself.
namespace name_input {
struct NewNote {
  std::optional<std::string> folder;
};
struct NewFolder {
  std::optional<std::string> folder;
};
struct Rename {
  std::string path;
};
}  // namespace name_input
using NameInputKind = std::variant<name_input::NewNote, name_input::NewFolder, name_input::Rename>;

namespace dialog {
// Title and label keep the language of the moment the dialog opened.
struct NameInput {
  NameInputKind kind;
  std::string title;
  std::string label;
  std::string name;
};
struct MoveTo {
  std::string path;
  // Target folders, fixed when the dialog opens; the item itself and its subfolders are left out.
  std::vector<std::string> folders;
  // Index into `folders`; none is the notes folder itself.
  std::optional<std::size_t> selected;
};
struct ConfirmDelete {
  std::string path;
  bool is_folder = false;
  // What the user typed to confirm, in the type-the-name protection.
  std::string typed;
};
struct UnsavedChanges {
  PendingAction action;
};
struct ExternalChange {};
struct InvalidUtf8 {};
// The general message dialog.
struct Error {
  std::string title;
  std::string message;
};
struct RestoreBackup {
  backup::RestorePreview preview;
  // Overwrite files that differ; false whenever the dialog opens.
  bool overwrite = false;
};
// A finished backup and a finished restore: their texts are built when drawn.
struct BackupCreated {
  backup::CreatedBackup backup;
};
struct RestoreFinished {
  backup::RestoreReport report;
};
struct SignOut {
  // Also revoke the program's access at Google.
  bool revoke = false;
};
struct ConfirmMassDelete {
  std::uint64_t deletions = 0;
  std::uint64_t total = 0;
  // Why the notes folder is doubted; empty when only the count asks.
  std::string doubt;
};
// The preview of the predecessor import, with its two options.
struct ImportLegacy {
  legacy::LegacyImportPlan plan;
  bool import_settings = true;
  bool upload_after_import = true;
};
// The predecessor's folder typed by hand, where no folder chooser can be shown.
struct LegacyFolderPath {
  std::string path;
};
}  // namespace dialog

// The restore and import dialogs join this list with the backup and import features.
using Dialog = std::variant<dialog::NameInput, dialog::MoveTo, dialog::ConfirmDelete, dialog::UnsavedChanges,
                            dialog::ExternalChange, dialog::InvalidUtf8, dialog::Error, dialog::RestoreBackup,
                            dialog::BackupCreated, dialog::RestoreFinished, dialog::SignOut,
                            dialog::ConfirmMassDelete, dialog::ImportLegacy, dialog::LegacyFolderPath>;

}  // namespace qmrx::app
