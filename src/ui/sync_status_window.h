#pragma once
// The sync status window: state, account, last sync, pending changes, conflicts, the
// recent error, the account buttons, the warnings, the sync log and the privacy note.

#include <string>
#include <vector>

#include "sync/engine/status.h"

namespace qmrx::app {
class App;
}

namespace qmrx::ui {

inline constexpr std::size_t kSyncLogRowsShown = 50;

// The log rows the window lists: the first 50 held (newest first), as "{time}  {message}".
std::vector<std::string> sync_log_row_texts(const std::vector<sync::SyncLogLine>& rows);

// The window body, from a copy of the status taken for this frame.
void show_sync_status_window(const sync::SyncStatus& status, app::App& app);

// The frame's window step: drawn while the App's flag is set; its close button clears it.
void sync_status_window_step(app::App& app);

}  // namespace qmrx::ui
