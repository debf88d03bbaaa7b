#pragma once
// The two-column grids of the settings cards: a label column and a value column, as wide as
// the card.

#include <string_view>

namespace qmrx::ui {

// True when the grid is shown; then end it with `end_grid`.
bool begin_grid(const char* id);
void end_grid();
// Starts a row with its label and moves to the value column.
void grid_row(std::string_view label);

}  // namespace qmrx::ui
