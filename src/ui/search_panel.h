#pragma once
// The right-hand search panel (keyword field, history, case switch, the two search
// buttons, progress or outcome, the hit list) and its collapsed strip.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "notes/search.h"

namespace qmrx::app {
class App;
}

namespace qmrx::ui {

// The content of the side panel "search"; carries out what the user did in it.
void show_search_panel(app::App& app);
// The content of the 40-point strip "search_hidden".
void show_search_strip(app::App& app);

// The pieces of one hit row: the file name, "  line:column  ", up to 24 characters before
// the match (leading white space removed, "…" in front when more came before), the match
// and up to 80 characters after it.
struct HitRowText {
  std::string file_name;
  std::string position;
  std::string before;
  std::string match;
  std::string after;
  bool operator==(const HitRowText&) const = default;
};
HitRowText hit_row_text(const notes::SearchHit& hit);

// Where the panel drew its controls in the last frame, for tests and nothing else.
struct SearchPanelLayout {
  ImRect hide_button;
  ImRect keyword_field;
  ImRect history_button;
  ImRect search_file;
  ImRect search_folder;
  std::optional<ImRect> stop;
  ImRect strip_search;
  ImRect strip_expand;
  bool search_file_enabled = false;
  bool search_folder_enabled = false;
  // The keyword field's edit menu while it is open.
  std::optional<ImRect> edit_menu;
  // The entries of the open history drop-down: label and where it stands.
  std::vector<std::pair<std::string, ImRect>> history_items;
  // The drawn hit rows: index into the hits and where the row stands.
  std::vector<std::pair<std::size_t, ImRect>> rows;
};
const SearchPanelLayout& search_panel_layout();

// Stores a selection (in characters of `text`) in the keyword field's remembered editing
// state; the field shows it when it next takes the focus. Nothing when it has no state yet.
void set_search_box_selection(ImGuiID field_id, std::string_view text, std::size_t start, std::size_t end);


}  // namespace qmrx::ui
