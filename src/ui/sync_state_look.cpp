/*
 * Maps a sync state to an icon, a raw 0xRRGGBB colour and localized words, and builds the longer
 * toolbar wording on top of the same mapping. Nothing is kept between calls; callers turn the
 * colour into a readable one for the style in use.
 */
#include "ui/sync_state_look.h"

#include <fmt/format.h>

#include "ui/style.h"
#include "ui/text.h"

namespace qmrx::ui {

using sync::SyncState;

std::uint32_t accent_of_scheme(std::uint8_t scheme) { return palette_for(scheme)[0]; }

SyncStateLook sync_state_look(SyncState state, config::Language language, std::uint32_t accent) {
  // UI texts 112 to 122 follow the order of the states.
  const auto index = static_cast<std::size_t>(state);
  // Syncing is 3 and gives text 115; a value above 10 gets empty words instead of an unrelated
  // text.
  std::string text(index <= 10 ? ui_text(language, 112 + index) : std::string_view());
  switch (state) {
    case SyncState::LocalOnly: return {Icon::Computer, kStatusGrey, std::move(text)};
    case SyncState::SigningIn:
    case SyncState::Connected:
    case SyncState::Syncing: return {Icon::Cloud, accent, std::move(text)};
    case SyncState::Synced: return {Icon::Cloud, kStatusGreen, std::move(text)};
    case SyncState::Offline: return {Icon::Cloud, kStatusGrey, std::move(text)};
    case SyncState::Paused: return {Icon::Cloud, kStatusAmber, std::move(text)};
    case SyncState::Conflict:
    case SyncState::NeedsConfirmation: return {Icon::Warning, kStatusAmber, std::move(text)};
    case SyncState::AuthRequired:
    case SyncState::Error: return {Icon::Warning, kStatusRed, std::move(text)};
  }
  // Reached only by a value that no case names.
  return {Icon::Warning, kStatusRed, std::move(text)};
}

std::string sync_label_text(SyncState state, std::uint64_t pending, config::Language language) {
  // Only the words are used, so the accent can be 0.
  std::string text = sync_state_look(state, language, 0).text;
  switch (state) {
    case SyncState::SigningIn:
    case SyncState::Syncing: return "\u27F3 " + text;
    case SyncState::Offline:
    case SyncState::Paused:
    case SyncState::Error:
      // Offline with 3 pending reads "Offline (3)"; with 0 the words stay bare.
      if (pending > 0) text += fmt::format(" ({})", pending);
      return text;
    default: return text;
  }
}

}  // namespace qmrx::ui
