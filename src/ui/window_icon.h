#pragma once
// The window's icon, drawn in code: a blue rounded square holding a white page with lines.

#include "ui/runner.h"

namespace qmrx::ui {

IconImage draw_window_icon(int size);

}  // namespace qmrx::ui
