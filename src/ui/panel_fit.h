#pragma once
// How the two side panels share a narrow window with the editor between them.

#include <optional>

namespace qmrx::ui {

// Below this the editor is too narrow to work in; the side panels give way first.
inline constexpr float kMinEditorWidth = 320.0f;

struct PanelFit {
  float left = 0.0f;
  float right = 0.0f;
};

// The side panels' widths in a window `total` wide. Each keeps its wanted width while the
// editor has at least `editor_min`; short of that both give way, in proportion to what
// they have above their minimums, down to those minimums, and only then does the editor
// narrow. Whole pixels, as the toolkit keeps window sizes.
PanelFit fit_side_panels(float total, float left_wanted, float left_min, float right_wanted, float right_min,
                         float editor_min = kMinEditorWidth);

// A side panel's wanted width across frames: the width the user gave it, kept while a
// narrow window makes the panel give way, and taken up again when the window widens.
class SidePanelWidth {
 public:
  // `remembered`: the toolkit's width of the panel now. A width other than the one given
  // last frame was set by the user (or is the first).
  float wanted(float remembered);
  void given(float width) { given_ = width; }

 private:
  float wanted_ = 0.0f;
  std::optional<float> given_;
};

struct SidePanelWidths {
  SidePanelWidth tree;
  SidePanelWidth search;
};

}  // namespace qmrx::ui
