#pragma once
// The predecessor's three settings taken over into the applied settings.

#include "config/settings.h"
#include "legacy/legacy_config.h"

namespace qmrx::legacy {

// A font size within 8 … 72, the language, and the old search history in front of the
// current one in its own order; the caller marks the settings as changed.
void apply_legacy_config(config::Settings& settings, const LegacyConfig& config);

}  // namespace qmrx::legacy
