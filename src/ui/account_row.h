#pragma once
// The Google account buttons, shown by the Cloud Sync page of the settings window and by
// the sync status window. They act at once: a worker command, or the sign-out question.

#include <optional>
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

// Whether an account is signed in. The error state is also reached without one (a sync
// database that cannot be opened, a failed reset after the notes folder changed): there
// only a known account e-mail tells.
bool account_signed_in(sync::SyncState state, const std::optional<std::string>& account_email);

// The buttons a state allows, in their order; `paused` is the applied setting. Without a
// signed-in account the row offers signing in, whatever the state.
std::vector<AccountButton> account_buttons(sync::SyncState state, bool signed_in, bool paused, bool oauth_configured,
                                           config::Language language);

// What a click does: SignIn, CancelSignIn, SyncNow and SetPaused go to the worker (when one
// runs); Pause / Resume also flips the applied setting; Sign Out opens its question.
void run_account_action(app::App& app, AccountAction action);

// Draws the account's e-mail (when given and not empty) and the buttons one after another,
// going on to the next line where the next one does not fit.
void show_account_row(app::App& app, sync::SyncState state, const std::optional<std::string>& account_email,
                      bool oauth_configured, bool show_email);

}  // namespace qmrx::ui
