#pragma once
// The Google account buttons, shown by the Cloud Sync page of the settings window and by
// the sync status window. They act at once: a worker command, or the sign-out question.

#include <string>
#include <vector>

#include "config/settings.h"
#include "sync/engine/status.h"

namespace qmrx::app {
class App;
}

namespace qmrx::ui {

enum class AccountAction { SignIn, CancelSignIn, SyncNow, TogglePause, SignOut };

struct AccountButton {
  AccountAction action;
  std::string label;
  bool enabled = true;
};

// The buttons a state allows, in their order; `paused` is the applied setting.
std::vector<AccountButton> account_buttons(sync::SyncState state, bool paused, bool oauth_configured,
                                           config::Language language);

// What a click does: SignIn, CancelSignIn, SyncNow and SetPaused go to the worker (when one
// runs); Pause / Resume also flips the applied setting; Sign Out opens its question.
void run_account_action(app::App& app, AccountAction action);

// Draws the buttons one after another in the current row.
void show_account_row(app::App& app, sync::SyncState state, bool oauth_configured);

}  // namespace qmrx::ui
