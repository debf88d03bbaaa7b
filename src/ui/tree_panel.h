#pragma once
// The left panel: the Todo button and the framed tree of the notes folder, with context
// menus. What the user does is collected while the rows are drawn and carried out after.

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "notes/tree.h"

namespace qmrx::app {
class App;
}

namespace qmrx::ui {

namespace tree_action {
struct Open {
  std::string path;
};
struct ToggleFolder {
  std::string folded_path;
};
struct Rename {
  std::string path;
};
struct MoveTo {
  std::string path;
};
struct Delete {
  std::string path;
  bool is_folder = false;
};
struct ShowInFileManager {
  std::string path;
};
struct NewNoteHere {
  std::optional<std::string> folder;
};
struct NewFolderHere {
  std::optional<std::string> folder;
};
// The conflict mark of a copy: the conflicts window with that copy.
struct ResolveConflicts {
  std::string copy_path;
};
}  // namespace tree_action

using TreeAction = std::variant<tree_action::Open, tree_action::ToggleFolder, tree_action::Rename, tree_action::MoveTo,
                                tree_action::Delete, tree_action::ShowInFileManager, tree_action::NewNoteHere,
                                tree_action::NewFolderHere, tree_action::ResolveConflicts>;

// The content of the side panel "tree".
void show_tree_panel(app::App& app);

// A conflict copy: the stem of the name (before the last dot that is not its first
// character) contains "_conflict_".
bool is_conflict_copy(std::string_view name);

// The fill of the tree frame, the keyword field and the hit list: the scheme's light fill,
// or the style's text-field background in a dark theme.
ImU32 list_fill_color(bool dark);

// Where the panel drew its rows and menus in the last frame, for tests and nothing else.
struct TreeRowInfo {
  std::string path;
  ImRect rect;
  bool is_folder = false;
  bool open = false;
  bool selected = false;
  bool conflict = false;
  // The conflict mark of a conflict copy's row (empty otherwise).
  ImRect mark;
};
struct TreePanelLayout {
  ImRect todo_button;
  ImRect background;
  std::vector<TreeRowInfo> rows;
  // The "(empty)" rows, by the folder they belong to.
  std::vector<std::string> empty_rows;
  // The items of an open context menu: label and where it stands.
  std::vector<std::pair<std::string, ImRect>> menu_items;
};
const TreePanelLayout& tree_panel_layout();

}  // namespace qmrx::ui
