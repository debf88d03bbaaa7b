#pragma once
// The busy spinner drawn wherever a task runs: an arc turning with the clock.

namespace qmrx::ui {

// Takes a square of `size` at the cursor.
void spinner(float size);

}  // namespace qmrx::ui
