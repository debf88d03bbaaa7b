#pragma once
// Pure steps of taking edited settings over as the live ones.

#include <string>
#include <string_view>

#include "config/settings.h"

namespace qmrx::app {

// Whether two notes-folder settings name the same folder: compared byte for byte after
// trimming white space at both ends (an empty text is the default folder).
bool same_notes_folder(std::string_view a, std::string_view b);

// The values the running program changes while the settings window is open are kept from
// `live`: the last opened note, the search history and whether sync is paused.
void keep_live_only_fields(config::Settings& applied, const config::Settings& live);

}  // namespace qmrx::app
