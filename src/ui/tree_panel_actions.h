#pragma once
// What the tree panel's clicks and menu items do: the application's note commands, its
// dialogs, the expanded folders and the file manager.

#include "ui/tree_panel.h"

namespace qmrx::ui {

// Carries out one collected action; called after the panel has been drawn.
void carry_out_tree_action(app::App& app, const TreeAction& action);

// The Todo button.
void open_todo_from_tree(app::App& app);

}  // namespace qmrx::ui
