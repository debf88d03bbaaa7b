/*
 * Carries each setting that is present over to the applied settings; an absent one leaves the
 * current value alone.
 */
#include "legacy/import_settings.h"

#include <algorithm>

namespace qmrx::legacy {

void apply_legacy_config(config::Settings& settings, const LegacyConfig& config) {
  if (config.font_size) settings.font_size = std::clamp(*config.font_size, 8.0f, 72.0f);
  if (config.language) settings.language = *config.language;
  // Pushed last to first, so the first old entry ends up in front.
  for (auto it = config.search_history.rbegin(); it != config.search_history.rend(); ++it) {
    settings.push_search_history(*it);
  }
}

}  // namespace qmrx::legacy
