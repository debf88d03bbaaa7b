#pragma once
// The sync indicator at the right end of the toolbar; a click opens or closes the sync
// status window.

namespace qmrx::app {
class App;
}

namespace qmrx::ui {

void show_sync_state_label(app::App& app);

}  // namespace qmrx::ui
