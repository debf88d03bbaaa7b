/*
 * Decides which account buttons a sync state allows, draws them in a wrapping row and carries out
 * the clicks. show_account_row works out from state and address whether someone is signed in, has
 * account_buttons build the list and passes a clicked button's action to run_account_action. That
 * sends a worker command, for pausing also changes the App's settings, or opens the sign-out
 * question.
 */
#include "ui/account_row.h"

#include <imgui.h>
#include <fmt/format.h>

#include "app/app.h"
#include "ui/text.h"
#include "ui/window_buttons.h"
#include "ui/wrap_row.h"

namespace qmrx::ui {

using sync::SyncState;

bool account_signed_in(SyncState state, const std::optional<std::string>& account_email) {
  if (state == SyncState::LocalOnly) return false;
  // An error can occur with or without an account, so there the address decides. Only its presence
  // counts: an empty one still means signed in.
  return state != SyncState::Error || account_email.has_value();
}

std::vector<AccountButton> account_buttons(SyncState state, bool signed_in, bool paused, bool oauth_configured,
                                           config::Language language) {
  const auto text = [&](std::size_t index) { return std::string(ui_text(language, index)); };
  // SigningIn is let through even when nobody is signed in, so that the cancel button below can be
  // offered.
  if (state == SyncState::LocalOnly || (!signed_in && state != SyncState::SigningIn)) {
    return {{AccountAction::SignIn, fmt::format("G  {}", text(131)), oauth_configured}};
  }
  if (state == SyncState::SigningIn) return {{AccountAction::CancelSignIn, text(134)}};
  std::vector<AccountButton> buttons;
  // Stays in the list during a pass or a pause, merely disabled.
  buttons.push_back({AccountAction::SyncNow, fmt::format("\u27F3 {}", text(128)), state != SyncState::Syncing && !paused});
  buttons.push_back({AccountAction::TogglePause, text(paused ? 130 : 129)});
  // The same action under two captions. In the remaining states, such as Syncing or Error, no
  // sign-in button appears.
  if (state == SyncState::Connected || state == SyncState::Synced) {
    buttons.push_back({AccountAction::SignIn, text(133)});
  } else if (state == SyncState::AuthRequired) {
    buttons.push_back({AccountAction::SignIn, text(131)});
  }
  buttons.push_back({AccountAction::SignOut, text(132)});
  return buttons;
}

void run_account_action(app::App& app, AccountAction action) {
  switch (action) {
    case AccountAction::SignIn: app.send_to_worker(sync::WorkerCommand::SignIn{}); break;
    case AccountAction::CancelSignIn: app.send_to_worker(sync::WorkerCommand::CancelSignIn{}); break;
    case AccountAction::SyncNow: app.send_to_worker(sync::WorkerCommand::SyncNow{}); break;
    case AccountAction::TogglePause:
      // Flipped before the command is built, so the worker receives the new value: from false it
      // is told paused = true.
      app.settings.sync.paused = !app.settings.sync.paused;
      app.settings_dirty = true;
      app.send_to_worker(sync::WorkerCommand::SetPaused{.paused = app.settings.sync.paused});
      break;
    case AccountAction::SignOut: app.dialog = app::Dialog{app::dialog::SignOut{}}; break;
  }
}

void show_account_row(app::App& app, SyncState state, const std::optional<std::string>& account_email,
                      bool oauth_configured, bool show_email) {
  const bool signed_in = account_signed_in(state, account_email);
  // Built before anything is drawn, so a click on Pause changes the captions only in the next
  // frame.
  const auto buttons = account_buttons(state, signed_in, app.settings.sync.paused, oauth_configured,
                                       app.settings.language);
  ImGui::PushID("account_row");
  WrapRow row;
  if (show_email && account_email && !account_email->empty()) {
    const std::string& email = *account_email;
    const float width = ImGui::CalcTextSize(email.data(), email.data() + email.size()).x;
    row.next(width);
    // An address wider than the row wraps within it; the buttons start below it.
    ImGui::AlignTextToFramePadding();
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(email.data(), email.data() + email.size());
    ImGui::PopTextWrapPos();
  }
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const AccountButton& button = buttons[i];
    row.next(button_width(button.label));
    ImGui::BeginDisabled(!button.enabled);
    ImGui::PushID(static_cast<int>(i));
    const bool clicked = ImGui::Button(button.label.c_str());
    ImGui::PopID();
    ImGui::EndDisabled();
    record_button(button.label, button.enabled);
    if (clicked) run_account_action(app, button.action);
  }
  ImGui::PopID();
}

}  // namespace qmrx::ui
