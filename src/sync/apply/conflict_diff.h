#pragma once
// The line comparison of a note with its conflict copy, shared by the conflicts window's
// diff view and the starting text of a manual merge. A line ends right after "\n" (a "\r\n"
// stays at the end of its line, a lone "\r" ends nothing); lines compare byte for byte,
// line ends included.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qmrx::sync {

enum class DiffLineKind : std::uint8_t {
  // In both texts.
  Same,
  // Only in the first (this device's) text.
  Removed,
  // Only in the second (the other version's) text.
  Added,
};

struct DiffLine {
  DiffLineKind kind = DiffLineKind::Same;
  // A view into the text it comes from, line end included.
  std::string_view text;
  bool operator==(const DiffLine&) const = default;
};

// The lines of `text`; the views point into it. An empty text has none.
std::vector<std::string_view> split_lines(std::string_view text);

// A minimal line diff (Myers): equal, removed and added lines in order, with every removed
// line of a changed region before that region's added lines. The views point into the two
// texts, which must outlive the result.
std::vector<DiffLine> line_diff(std::string_view first, std::string_view second);

// The starting text of a manual merge: shared lines once, each changed region as
// "<<<<<<< {first_label}\n", the first text's lines, "=======\n", the second text's lines and
// ">>>>>>> {second_label}\n", where a side's lines that do not end with "\n" get one. Equal
// texts come back unchanged.
std::string conflict_diff_lines(std::string_view first, std::string_view second, std::string_view first_label,
                                std::string_view second_label);

}  // namespace qmrx::sync
