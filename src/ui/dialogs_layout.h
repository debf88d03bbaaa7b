#pragma once
// Layout pieces every dialog kind shares: the heading, wrapped labels, strong and weak
// texts, a text field bound to a string, and the button row laid out from the right.

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

namespace qmrx::ui::dialog_layout {

inline constexpr float kMinContentWidth = 360.0f;
inline constexpr float kMaxContentWidth = 560.0f;
inline constexpr float kWideButton = 80.0f;
// The tallest a list inside a dialog grows before it scrolls.
inline constexpr float kListHeight = 140.0f;

// Starts the content: at least the minimum width, texts wrapping at the maximum.
void begin_content();
void end_content();

void heading(std::string_view text, ImU32 color = 0);
void label(std::string_view text);
void strong(std::string_view text);
void weak_small(std::string_view text);

// A single-line field editing `value`; true when Enter was pressed in it.
bool input_text(const char* id, std::string& value, float width, bool enter_returns = false);

// A scroll area of at most kListHeight points, each of `lines` wrapped between names (a
// long path breaks after a "/"), so that no line is cut at the dialog's edge.
void name_list(const char* id, const std::vector<std::string>& lines);

struct Button {
  std::string_view caption;
  float min_width = 0.0f;
  bool enabled = true;
  bool red = false;
  bool strong = false;
};

// 8 points of space, then the buttons, the first of `buttons` at the right edge and each
// next one to the left of the one before. Returns the index of the clicked one, or -1.
int button_row(const std::vector<Button>& buttons);

}  // namespace qmrx::ui::dialog_layout
