#pragma once
// The status bar at the bottom of the window, and stored times shown in local time.

#include <string>
#include <string_view>

namespace qmrx::app {
class App;
}

namespace qmrx::ui {

// One row: the busy task, a fresh notice or "Ready" on the left; the font size and, with a
// note open, its mode, encoding, length and cursor position on the right.
void show_status_bar(const app::App& app);

// The texts of the right part, from the right edge leftwards.
std::string font_size_text(float font_size);
std::string char_count_text(const app::App& app);
std::string position_text(const app::App& app);
std::string_view encoding_text(const app::App& app);
// Whether the notice set at `notice_time` still shows at `now`.
bool notice_visible(double notice_time, double now);

// An RFC 3339 time as local "%Y-%m-%d %H:%M:%S"; other text unchanged.
std::string format_local_time(std::string_view text);

}  // namespace qmrx::ui
