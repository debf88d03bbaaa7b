#pragma once
// The body of the conflicts window: the sync notices with their Dismiss buttons, the list
// of conflict copies, and for the chosen pair its two paths, a line diff and the choices,
// or the manual merge editor. It reads the two files of a pair when a row is clicked and
// changes only its own state; what the user decided goes back in the results.

#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sync/db/records.h"
#include "ui/conflicts_window_state.h"
#include "ui/text.h"

namespace qmrx::ui {

// Colours of the window, the same in every scheme and theme.
inline constexpr std::uint32_t kConflictAmber = 0xD98C1F;
inline constexpr std::uint32_t kDiffRemovedRed = 0xD04545;
inline constexpr std::uint32_t kDiffAddedGreen = 0x2E9E5B;

// "⚠ Resolve conflicts" in the language of `texts`, with the window's fixed id.
std::string conflicts_window_title(const UiTexts& texts);

void conflicts_window_frame(ConflictsWindowState& state, const std::vector<sync::ConflictRecord>& records,
                            const std::filesystem::path& notes_dir, const UiTexts& texts,
                            ConflictsWindowResults& results);

// The window's size for what it shows: its rows, the notices and the chosen pair (its
// diff at most 320 points high), within `room` (the main window less a margin).
ImVec2 conflicts_window_size(const ConflictsWindowState& state, std::size_t notices, ImVec2 room);

// Sets the window's size for the coming frame when what it shows has changed shape (rows
// listed, a pair chosen or let go, the merge editor opened); in between the user's resizing
// stays.
void size_conflicts_window(const ConflictsWindowState& state, const std::vector<sync::ConflictRecord>& records);

// What the body drew in the last frame, for tests and nothing else.
struct ConflictsWindowLayout {
  bool spinner = false;
  bool no_conflicts = false;
  // "Sync notices (n)" when the header is shown.
  std::string notices_header;
  // The notices' paths, in order.
  std::vector<std::string> notices;
  // The list's rows: label and where it stands.
  std::vector<std::pair<std::string, ImRect>> rows;
  // The right column's two path lines.
  std::vector<std::string> path_lines;
  // The diff lines as shown ("- ", "+ " or "  " and the text) with their colour.
  std::vector<std::pair<std::string, ImU32>> diff_lines;
  bool merge_editor = false;
  // Every button: caption and where it stands.
  std::vector<std::pair<std::string, ImRect>> buttons;
};
const ConflictsWindowLayout& conflicts_window_layout();

}  // namespace qmrx::ui
