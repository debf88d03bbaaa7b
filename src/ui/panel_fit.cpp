/*
 * Splits a width shortage between two side panels while remembering the widths they would rather
 * have.
 */
#include "ui/panel_fit.h"

#include <algorithm>
#include <cmath>

namespace qmrx::ui {

PanelFit fit_side_panels(float total, float left_wanted, float left_min, float right_wanted, float right_min,
                         float editor_min) {
  left_wanted = std::max(left_wanted, left_min);
  right_wanted = std::max(right_wanted, right_min);
  const float missing = editor_min - (total - left_wanted - right_wanted);
  if (missing <= 0.0f) return {std::floor(left_wanted), std::floor(right_wanted)};
  const float left_slack = left_wanted - left_min;
  const float right_slack = right_wanted - right_min;
  const float slack = left_slack + right_slack;
  if (slack <= missing) return {std::floor(left_min), std::floor(right_min)};
  // Total 800, wanted 300 and 260, minimums 200 and 160, editor_min 320: 80 of 200 slack is
  // missing, giving 260 and 220.
  const float share = missing / slack;
  return {std::floor(left_wanted - left_slack * share), std::floor(right_wanted - right_slack * share)};
}

float SidePanelWidth::wanted(float remembered) {
  // Within half a pixel of the given width, the squeezed value must not replace the wanted one.
  if (!given_ || std::abs(remembered - *given_) >= 0.5f) wanted_ = remembered;
  return wanted_;
}

}  // namespace qmrx::ui
