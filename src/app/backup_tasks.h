#pragma once
// The backup, the backup preview and the restore as the window starts them: each runs on
// a thread of its own while the status bar shows the running-task text, and its result
// opens the dialog that reports it.

#include <filesystem>

#include "app/background.h"
#include "backup/restore_preview.h"

namespace qmrx::app {

class App;

// Thread bodies: each calls its operation and turns the outcome into its event.
BackgroundEvent backup_thread(const std::filesystem::path& notes_dir, const std::filesystem::path& backups_dir);
BackgroundEvent restore_thread(const std::filesystem::path& zip_path, const std::filesystem::path& notes_dir);
BackgroundEvent safe_restore_thread(const backup::RestorePreview& preview, const std::filesystem::path& notes_dir,
                                    const std::filesystem::path& backups_dir, bool overwrite);

// The toolbar's Backup button.
void start_backup(App& app);
// "Restore from backup…": the file-open dialog in the backups folder, on a thread of its
// own so the window keeps drawing while it is open.
void choose_backup_to_restore(App& app);
// A picked archive: the preview starts.
void start_restore_preview(App& app, const std::filesystem::path& zip_path);
// The restore dialog's Restore button.
void start_restore(App& app, backup::RestorePreview preview, bool overwrite);

// Handles the results of these tasks; false for any other event.
bool handle_backup_event(App& app, BackgroundEvent& event);

}  // namespace qmrx::app
