/*
 * Draws the sync status window beneath the toolbar's right end from one copy of the status per
 * frame. The window step places the window and takes the copy, then the body draws the grid, the
 * warnings, the account row and the log from it. The small text helpers both draw a string and
 * record it with its colour, so a string drawn around them goes unrecorded.
 */
#include "ui/sync_status_window.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <fmt/format.h>

#include "app/app.h"
#include "ui/account_row.h"
#include "ui/fonts.h"
#include "ui/ideograph_wrap.h"
#include "ui/status_bar.h"
#include "ui/style.h"
#include "ui/sync_state_look.h"
#include "ui/text.h"
#include "ui/window_buttons.h"

namespace qmrx::ui {
namespace {

void text(std::string_view s) {
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  record_text(s, ImGui::GetColorU32(ImGuiCol_Text));
}

// The colour is a raw status or accent value; status_color fits the status ones to the style and
// passes others through.
void colored(std::string_view s, std::uint32_t rgb_hex) {
  ImGui::PushStyleColor(ImGuiCol_Text, status_color(rgb_hex));
  ideograph_wrapped_text(s);
  ImGui::PopStyleColor();
  record_text(s, status_color(rgb_hex));
}

void wrapped(std::string_view s) {
  ideograph_wrapped_text(s);
  record_text(s, ImGui::GetColorU32(ImGuiCol_Text));
}

// In the bold family, which draws Chinese at the size of the regular text.
void strong(std::string_view s, ImU32 color) {
  // Without a bold font the text is drawn in the current one, so push and pop are both
  // conditional.
  ImFont* bold = font_families().bold;
  if (bold) ImGui::PushFont(bold, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  ImGui::TextUnformatted(s.data(), s.data() + s.size());
  ImGui::PopStyleColor();
  if (bold) ImGui::PopFont();
  record_text(s, color);
}

// Leaves the cursor in the second column, so whatever is drawn next becomes the value of this row.
void grid_label(std::string_view s) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  text(s);
  ImGui::TableNextColumn();
}

void sync_status_grid(const sync::SyncStatus& status, app::App& app, const SyncStateLook& look) {
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 3.0f));
  // EndTable may be called only when BeginTable returned true, while the padding is popped either
  // way.
  if (ImGui::BeginTable("sync_grid", 2, ImGuiTableFlags_SizingFixedFit)) {
    // The values take the rest of the window, so a long error wraps at the window's edge
    // and not at the width the column had in an earlier frame.
    ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
    grid_label(app.text(164));
    strong(look.text, status_color(look.color));
    // What the pass waits for is no error: it is told under the state, not as "Recent error".
    const bool waiting = status.state == sync::SyncState::NeedsConfirmation;
    if (waiting && status.last_error) wrapped(*status.last_error);
    grid_label(app.text(123));
    // A long address wraps within the window, as on the settings page.
    wrapped(status.account_email ? std::string_view(*status.account_email) : std::string_view("\u2014"));
    grid_label(app.text(124));
    text(status.last_sync_at ? format_local_time(*status.last_sync_at) : std::string(app.text(139)));
    grid_label(app.text(125));
    text(std::to_string(status.pending_count));
    grid_label(app.text(126));
    text(std::to_string(status.open_conflicts.size()));
    ImGui::SameLine();
    // The part after ## is not shown but counts toward the button's ID.
    const std::string resolve = fmt::format("{}##resolve_conflicts", app.text(147));
    if (ImGui::SmallButton(resolve.c_str())) app.refresh_conflict_copies();
    record_button(app.text(147));
    if (status.last_error && !waiting) {
      grid_label(app.text(127));
      ImGui::PushTextWrapPos(0.0f);
      colored(*status.last_error, kStatusRed);
      ImGui::PopTextWrapPos();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void show_sync_log_rows(const sync::SyncStatus& status) {
  const auto texts = sync_log_row_texts(status.recent_log);
  // The texts keep the order of recent_log and are never more than its rows, so one index serves
  // both.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& level = status.recent_log[i].level;
    if (level == "warn") {
      colored(texts[i], kStatusAmber);
    } else if (level == "error") {
      colored(texts[i], kStatusRed);
    } else {
      wrapped(texts[i]);
    }
  }
}

}  // namespace

std::vector<std::string> sync_log_row_texts(const std::vector<sync::SyncLogLine>& rows) {
  std::vector<std::string> texts;
  // 120 rows give 50 texts, 3 rows give 3.
  const std::size_t shown = std::min(rows.size(), kSyncLogRowsShown);
  texts.reserve(shown);
  for (std::size_t i = 0; i < shown; ++i) {
    texts.push_back(fmt::format("{}  {}", format_local_time(rows[i].at), rows[i].message));
  }
  return texts;
}

void show_sync_status_window(const sync::SyncStatus& status, app::App& app) {
  const SyncStateLook look =
      sync_state_look(status.state, app.settings.language, current_accent_text_rgb());
  sync_status_grid(status, app, look);
  // A worker that never started wrote nothing: the OAuth client was never looked at.
  if (status.start_error) {
    // The two parts are joined without a separator, so the label text has to bring its own.
    colored(fmt::format("{}{}", app.text(kTextSyncCouldNotStart), *status.start_error), kStatusRed);
  } else if (!status.oauth_configured) {
    colored(app.text(141), kStatusAmber);
  }
  if (status.state == sync::SyncState::SigningIn) wrapped(app.text(135));
  show_account_row(app, status.state, status.account_email, status.oauth_configured, false);
  if (!status.credential_store_available) colored(app.text(215), kStatusAmber);
  if (!status.recent_log.empty()) {
    const std::string title = fmt::format("{}##sync_log", app.text(140));
    record_text(app.text(140), ImGui::GetColorU32(ImGuiCol_Text));
    const bool open = ImGui::CollapsingHeader(title.c_str());
    record_button(app.text(140));
    if (open) {
      // The child grows with its rows up to 180, then scrolls.
      ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, 180.0f));
      if (ImGui::BeginChild("sync_log_scroll", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY)) {
        show_sync_log_rows(status);
      }
      // Unlike EndTable, EndChild is due even when BeginChild returned false.
      ImGui::EndChild();
    }
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextDisabled));
  // Drawn while the disabled colour is pushed, so that colour is also the one recorded.
  wrapped(app.text(146));
  ImGui::PopStyleColor();
}

void sync_status_window_step(app::App& app) {
  // Comes before the flag test, so the record is begun on frames with the window closed too.
  begin_button_record("sync_status");
  if (!app.sync_window_open) return;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  bool open = true;
  constexpr float kTop = 56.0f;
  constexpr float kMargin = 10.0f;
  // The pivot (1, 0) pins the top right corner: on a viewport 1280 wide at the origin it sits at
  // (1270, 56).
  ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x - kMargin, viewport->Pos.y + kTop),
                          ImGuiCond_Always, ImVec2(1.0f, 0.0f));
  // 380 wide; the height follows the content every frame (0 asks for a fit), down to the
  // screen's lower edge, below which the window scrolls.
  ImGui::SetNextWindowSize(ImVec2(380.0f, 0.0f), ImGuiCond_Always);
  // A viewport 800 high leaves 734; one 150 high would leave 84 and gets 120.
  const float room = std::max(viewport->Size.y - kTop - kMargin, 120.0f);
  ImGui::SetNextWindowSizeConstraints(ImVec2(380.0f, 0.0f), ImVec2(380.0f, room));
  // Only the part from ### on makes the ID, so a change of language keeps the same window.
  const std::string title = fmt::format("\u2601 {}###sync_status", app.text(162));
  if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove)) {
    // The copy keeps the whole body on one state, even if the status changes while it is drawn.
    const sync::SyncStatus status = app.sync_status->clone();
    show_sync_status_window(status, app);
  }
  // End is due whatever Begin returned.
  ImGui::End();
  // Only clears the flag, so a change made to it while the body was drawn is not overwritten with
  // true.
  if (!open) app.sync_window_open = false;
}

}  // namespace qmrx::ui
