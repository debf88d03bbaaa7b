#pragma once
// How a sync state looks wherever it is shown: its icon, its colour and its words.

#include <cstdint>
#include <string>

#include "config/settings.h"
#include "sync/engine/status.h"
#include "ui/icons.h"

namespace qmrx::ui {

struct SyncStateLook {
  Icon icon;
  std::uint32_t color;  // 0xRRGGBB
  std::string text;     // the plain state text
};

// `accent` is the current colour scheme's accent (0xRRGGBB).
SyncStateLook sync_state_look(sync::SyncState state, config::Language language, std::uint32_t accent);

// The toolbar label's text: "⟳ " before the working states, the pending count after the
// Offline, Paused and Error states when above 0.
std::string sync_label_text(sync::SyncState state, std::uint64_t pending, config::Language language);

// The accent colour of a colour-scheme byte: blue, red, anything else gray.
std::uint32_t accent_of_scheme(std::uint8_t scheme);

}  // namespace qmrx::ui
