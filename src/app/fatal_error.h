#pragma once
// Telling the user why the program cannot start (or must not start twice).

#include <functional>
#include <string>
#include <string_view>

namespace qmrx::app {

// Shows a title and a message in a warning box; false when no box could be shown.
using WarningBox = std::function<bool(std::string_view title, std::string_view message)>;

// Logs the message, writes it to standard error once (the log already writes there when its
// filter lets the line through) and shows it in a warning box.
void report_fatal_error(const std::string& message, const WarningBox& show_box);

}  // namespace qmrx::app
