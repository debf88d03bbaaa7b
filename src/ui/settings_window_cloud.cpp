// The Cloud Sync page of the settings window: the Google account with its buttons, the sync
// options of the pending settings, and the privacy note.

#include <imgui.h>
#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>

#include "app/app.h"
#include "sync/worker/worker_settings.h"
#include "ui/account_row.h"
#include "ui/ideograph_wrap.h"
#include "ui/settings_window.h"
#include "ui/settings_window_field.h"
#include "ui/settings_window_grid.h"
#include "ui/style.h"
#include "ui/sync_state_look.h"
#include "ui/text.h"
#include "ui/window_buttons.h"

namespace qmrx::ui {
namespace {

// The combo offers these choices, but the pending value need not be one of them.
constexpr std::array<std::uint32_t, 7> kIntervals{1, 2, 5, 10, 15, 30, 60};

void text(std::string_view s) { ImGui::TextUnformatted(s.data(), s.data() + s.size()); }

void wrapped(std::string_view s, ImU32 color) {
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  ideograph_wrapped_text(s);
  ImGui::PopStyleColor();
  record_text(s, color);
}

// The preview shows the pending value itself, so a stored 7, which is not in kIntervals, reads as
// 7 with no entry marked and stays until an entry is picked.
void interval_combo(app::App& app, std::uint32_t& minutes) {
  const std::string shown = fmt::format("{} {}", minutes, app.text(171));
  ImGui::SetNextItemWidth(160.0f);
  // EndCombo belongs only to an open combo; a closed one returns here.
  if (!ImGui::BeginCombo("##interval", shown.c_str())) return;
  for (const std::uint32_t choice : kIntervals) {
    const std::string entry = fmt::format("{} {}", choice, app.text(171));
    const bool selected = choice == minutes;
    if (ImGui::Selectable(entry.c_str(), selected) && !selected) minutes = choice;
  }
  ImGui::EndCombo();
}

// The few status fields the page shows, copied each frame without the log and conflicts.
struct AccountStatus {
  sync::SyncState state = sync::SyncState::LocalOnly;
  std::optional<std::string> account_email;
  bool oauth_configured = false;
  bool credential_store_available = false;
  std::optional<std::string> start_error;
};

// Copies the fields inside read's callback and returns them by value, so the rest of the frame
// draws from one snapshot. The braces fill AccountStatus by position: a field added or moved there
// must be added or moved here too.
AccountStatus account_status(const app::App& app) {
  return app.sync_status->read([](const sync::SyncStatus& s) {
    return AccountStatus{s.state, s.account_email, s.oauth_configured, s.credential_store_available, s.start_error};
  });
}

}  // namespace

void show_cloud_sync_page(app::App& app, config::Settings& pending) {
  const AccountStatus status = account_status(app);
  // The language comes from the applied settings, not from `pending`, so a choice made on the
  // Appearance page changes no text here before OK.
  const SyncStateLook look =
      sync_state_look(status.state, app.settings.language, current_accent_text_rgb());
  const ImU32 weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);

  begin_settings_card("account", app.text(204));
  wrapped(app.text(214), weak);
  // A worker that never started wrote nothing: the OAuth client was never looked at.
  if (status.start_error) {
    wrapped(fmt::format("{}{}", app.text(kTextSyncCouldNotStart), *status.start_error), status_color(kStatusRed));
  } else if (!status.oauth_configured) {
    wrapped(app.text(141), status_color(kStatusAmber));
  }
  // When the grid is not shown, begin_grid has already popped its style, so the rows and end_grid
  // are both skipped.
  if (begin_grid("cloud_account")) {
    grid_row(app.text(163));
    text("Google Drive");
    grid_row(fmt::format("{}:", app.text(123)));
    show_account_row(app, status.state, status.account_email, status.oauth_configured, true);
    grid_row(app.text(164));
    wrapped(look.text, status_color(look.color));
    end_grid();
  }
  // Outside the grid, so the warning shows even when the grid does not.
  if (!status.credential_store_available) wrapped(app.text(215), status_color(kStatusAmber));
  end_settings_card();

  begin_settings_card("options", app.text(205));
  if (begin_grid("cloud_options")) {
    grid_row(fmt::format("{}:", app.text(168)));
    const std::string enable = fmt::format("{}##auto_sync", app.text(169));
    // Writes straight into the pending copy. The part of the label after ## is not drawn but
    // counts toward the ID.
    ImGui::Checkbox(enable.c_str(), &pending.sync.auto_sync);
    grid_row(app.text(170));
    interval_combo(app, pending.sync.interval_minutes);
    grid_row(app.text(172));
    text(app.text(173));
    end_grid();
  }
  text(app.text(174));
  // The default name is only a hint: an empty field leaves device_name empty. The named string
  // keeps the hint's characters alive through the call.
  const std::string hint(sync::kDefaultDeviceName);
  text_field("##device_name", pending.sync.device_name, 0, hint.c_str());
  end_settings_card();

  wrapped(app.text(146), weak);
}

}  // namespace qmrx::ui
