#pragma once
// The desktop's light or dark preference from the XDG desktop portal (D-Bus, through GIO).

#include <optional>

#include "util/error.h"

namespace qmrx::platform {

enum class ColorSchemePreference { NoPreference, PreferDark, PreferLight };

// Asks org.freedesktop.portal.Settings for "org.freedesktop.appearance" "color-scheme".
// Never starts a session bus or a portal that is not already running.
Result<ColorSchemePreference> portal_color_scheme();

}  // namespace qmrx::platform
