#pragma once
// A native warning box with one OK button, shown through zenity or kdialog when one is
// installed. Blocks until the user dismisses it; returns false when no box could be shown.

#include <string_view>

namespace qmrx::platform {

bool show_warning_box(std::string_view title, std::string_view message);

}  // namespace qmrx::platform
