#pragma once
// The sync indicator at the right end of the toolbar; a click opens or closes the sync
// status window.

namespace qmrx::app {
class App;
}

namespace qmrx::ui {

void show_sync_state_label(app::App& app);
// The width the label takes, so the toolbar leaves it room to show its words whole.
float sync_state_label_width(const app::App& app);

}  // namespace qmrx::ui
