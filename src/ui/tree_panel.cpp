#include "ui/tree_panel.h"

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>

#include "app/app.h"
#include "notes/paths.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/name_wrap.h"
#include "ui/style.h"
#include "ui/tree_panel_actions.h"

namespace qmrx::ui {

namespace {

constexpr float kRowHeight = 34.0f;
constexpr float kEmptyRowHeight = 28.0f;
constexpr float kIndent = 18.0f;
constexpr float kNameSize = 17.0f;

TreePanelLayout g_layout;

ImFont* font_or_current(ImFont* font) { return font ? font : ImGui::GetFont(); }

ImRect last_item_rect() { return ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

using Actions = std::vector<TreeAction>;

struct RowLook {
  int depth = 0;
  Icon icon = Icon::Page;
  std::string_view name;
  std::optional<bool> open;  // folders only
  bool selected = false;
  bool conflict = false;
};

// The name cut with "…" to `width` (never below 10 points).
std::string fit_name(ImFont* font, std::string_view name, float width) {
  return cut_to_width(name, width, [&](std::string_view t) {
    return font->CalcTextSizeA(kNameSize, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
  });
}

void draw_centred(ImDrawList* draw, ImFont* font, float size, ImVec2 centre, ImU32 color, std::string_view text) {
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
  draw->AddText(font, size, ImVec2(centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f), color, text.data(),
                text.data() + text.size());
}

// One row; the id is the row's path.
bool tree_row(std::string_view id, const RowLook& look, ImRect& rect) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImGui::PushID(id.data(), id.data() + id.size());
  const bool clicked = ImGui::InvisibleButton("##row", ImVec2(width, kRowHeight));
  ImGui::PopID();
  rect = last_item_rect();
  if (!ImGui::IsItemVisible()) return clicked;

  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImU32 separator = fade(ImGui::GetColorU32(style.Colors[ImGuiCol_Separator]), 0.6f);
  draw->AddLine(ImVec2(rect.Min.x, rect.Max.y - 0.5f), ImVec2(rect.Max.x, rect.Max.y - 0.5f), separator, 1.0f);
  if (look.selected) {
    draw->AddRectFilled(ImVec2(rect.Min.x, rect.Min.y + 5.0f), ImVec2(rect.Min.x + 3.0f, rect.Min.y + 29.0f),
                        accent_color(), 2.0f);
  }
  const float x = rect.Min.x + 8.0f + kIndent * static_cast<float>(look.depth);
  const float centre_y = rect.GetCenter().y;
  const FontFamilies& fonts = font_families();
  if (look.open) {
    draw_centred(draw, font_or_current(fonts.proportional), 12.0f, ImVec2(x + 5.0f, centre_y),
                 ImGui::GetColorU32(ImGuiCol_TextDisabled), *look.open ? "\u23F7" : "\u23F5");
  }
  paint_icon(draw, look.icon, ImRect(ImVec2(x + 23.0f - 9.5f, centre_y - 9.5f), ImVec2(x + 23.0f + 9.5f, centre_y + 9.5f)),
             true);

  // The style has one text colour for active and resting widgets, so hovering keeps it.
  const ImU32 name_color = look.selected   ? accent_color()
                           : look.conflict ? role_color(TextRole::ConflictName)
                                           : ImGui::GetColorU32(ImGuiCol_Text);
  ImFont* bold = font_or_current(fonts.bold);
  const float name_x = x + 38.0f;
  const std::string name = fit_name(bold, look.name, std::max(rect.Max.x - name_x - 4.0f, 10.0f));
  const ImVec2 extent = bold->CalcTextSizeA(kNameSize, FLT_MAX, 0.0f, name.data(), name.data() + name.size());
  draw->AddText(bold, kNameSize, ImVec2(name_x, centre_y - extent.y * 0.5f), name_color, name.data(),
                name.data() + name.size());
  return clicked;
}

// Where a row's icon stands; on a conflict copy's row it is the conflict mark.
ImRect conflict_mark_rect(const ImRect& row, int depth) {
  const float centre_x = row.Min.x + 8.0f + kIndent * static_cast<float>(depth) + 23.0f;
  const float centre_y = row.GetCenter().y;
  return ImRect(ImVec2(centre_x - 11.0f, centre_y - 11.0f), ImVec2(centre_x + 11.0f, centre_y + 11.0f));
}

bool menu_item(std::string_view icon, std::string_view label) {
  const std::string text = fmt::format("{} {}", icon, label);
  const bool clicked = ImGui::Selectable(text.c_str());
  g_layout.menu_items.emplace_back(std::string(label), last_item_rect());
  return clicked;
}

void tree_menu_items(app::App& app, const notes::TreeNode& node, Actions& actions) {
  if (menu_item("\u270F", app.text(30))) actions.push_back(tree_action::Rename{node.path});
  if (menu_item("\u27A1", app.text(31))) actions.push_back(tree_action::MoveTo{node.path});
  if (menu_item("\U0001F5D1", app.text(32))) actions.push_back(tree_action::Delete{node.path, node.is_folder});
  ImGui::Separator();
  if (menu_item("\U0001F5C1", app.text(33))) actions.push_back(tree_action::ShowInFileManager{node.path});
}

void tree_file_menu(app::App& app, const notes::TreeNode& node, Actions& actions) {
  if (menu_item("\U0001F4C4", app.text(29))) actions.push_back(tree_action::Open{node.path});
  ImGui::Separator();
  tree_menu_items(app, node, actions);
}

void tree_folder_menu(app::App& app, const notes::TreeNode& node, Actions& actions) {
  if (menu_item("\u2795", app.text(34))) actions.push_back(tree_action::NewNoteHere{node.path});
  if (menu_item("\U0001F5C0", app.text(35))) actions.push_back(tree_action::NewFolderHere{node.path});
  ImGui::Separator();
  tree_menu_items(app, node, actions);
}

void tree_background_menu(app::App& app, Actions& actions) {
  if (menu_item("\u2795", app.text(3))) actions.push_back(tree_action::NewNoteHere{});
  if (menu_item("\U0001F5C0", app.text(4))) actions.push_back(tree_action::NewFolderHere{});
}

// The row whose context menu is open: drawn even when scrolled out of view, so the menu stays.
std::string g_menu_path;

void show_empty_line(app::App& app, const notes::TreeNode& folder, int depth) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), kEmptyRowHeight));
  const std::string_view empty = app.text(36);
  ImFont* font = font_or_current(font_families().proportional);
  const ImVec2 extent = font->CalcTextSizeA(15.0f, FLT_MAX, 0.0f, empty.data(), empty.data() + empty.size());
  ImGui::GetWindowDrawList()->AddText(
      font, 15.0f, ImVec2(pos.x + 46.0f + kIndent * static_cast<float>(depth), pos.y + (kEmptyRowHeight - extent.y) * 0.5f),
      ImGui::GetColorU32(ImGuiCol_TextDisabled), empty.data(), empty.data() + empty.size());
  g_layout.empty_rows.push_back(folder.path);
}

// The row's context menu, under the row's own id.
template <class Menu>
void row_menu(app::App& app, const notes::TreeNode& node, const char* id, Actions& actions, std::string& menu_path,
              Menu&& menu) {
  ImGui::PushID(node.path.data(), node.path.data() + node.path.size());
  if (ImGui::BeginPopupContextItem(id)) {
    menu(app, node, actions);
    menu_path = node.path;
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

// A folder's row; true when it is open.
bool show_folder_row(app::App& app, const notes::TreeNode& node, int depth, Actions& actions, std::string& menu_path) {
  std::string folded = notes::lowercase_text(node.path);
  const bool open = app.expanded_folders.contains(folded);
  RowLook look;
  look.depth = depth;
  look.name = node.name;
  look.icon = Icon::TreeFolder;
  look.open = open;
  ImRect rect;
  if (tree_row(node.path, look, rect)) actions.push_back(tree_action::ToggleFolder{std::move(folded)});
  g_layout.rows.push_back({node.path, rect, true, open, false, false, ImRect()});
  row_menu(app, node, "tree_folder_menu", actions, menu_path, tree_folder_menu);
  return open;
}

void show_note_row(app::App& app, const notes::TreeNode& node, int depth, Actions& actions, std::string& menu_path) {
  RowLook look;
  look.depth = depth;
  look.name = node.name;
  look.selected = app.open_note && app.open_note->path == node.path;
  look.conflict = is_conflict_copy(node.name);
  look.icon = look.conflict ? Icon::Warning : node.path == "start.txt" ? Icon::Clipboard : Icon::Page;
  ImRect rect;
  const bool clicked = tree_row(node.path, look, rect);
  const ImRect mark = look.conflict ? conflict_mark_rect(rect, depth) : ImRect();
  if (clicked) {
    // A mouse click on the mark; keyboard activation opens the note as before.
    const bool on_mark = ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
                         mark.Contains(ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left]);
    if (look.conflict && on_mark) {
      actions.emplace_back(std::in_place_type<tree_action::ResolveConflicts>, node.path);
    } else {
      actions.emplace_back(std::in_place_type<tree_action::Open>, node.path);
    }
  }
  if (look.selected && app.reveal_in_tree) {
    // A note opened from elsewhere (a search hit, the start) is brought into view once.
    ImGui::ScrollToItem(ImGuiScrollFlags_KeepVisibleCenterY);
    app.reveal_in_tree = false;
  }
  if (look.conflict && ImGui::IsMouseHoveringRect(mark.Min, mark.Max) && ImGui::IsItemHovered()) {
    ImGui::SetTooltip("%s", std::string(app.text(147)).c_str());
  }
  g_layout.rows.push_back({node.path, rect, false, false, look.selected, look.conflict, mark});
  row_menu(app, node, "tree_file_menu", actions, menu_path, tree_file_menu);
}

// The notes that must be drawn although they may lie outside the view: the open note while
// it is to be brought into view, and the row whose menu is open.
std::vector<std::string_view> must_draw_paths(const app::App& app) {
  std::vector<std::string_view> paths;
  if (!g_menu_path.empty()) paths.push_back(g_menu_path);
  if (app.reveal_in_tree && app.open_note) paths.push_back(app.open_note->path);
  return paths;
}

// Where the note at `path` stands among the notes of `nodes` (from `first` on), found
// through the listing's order rather than by visiting every note.
std::optional<std::size_t> find_note(const std::vector<notes::TreeNode>& nodes, std::size_t first,
                                     std::string_view path) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  auto at = std::lower_bound(nodes.begin() + static_cast<std::ptrdiff_t>(first), nodes.end(), name,
                             [](const notes::TreeNode& node, std::string_view n) {
                               return notes::tree_entry_order(node.name, n) < 0;
                             });
  for (; at != nodes.end() && notes::tree_entry_order(at->name, name) == 0; ++at) {
    if (at->path == path) return static_cast<std::size_t>(at - nodes.begin());
  }
  return std::nullopt;
}

bool is_within(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// A folder whose rows hold the open note to be revealed or the row with an open menu.
bool holds_must_draw(const app::App& app, const notes::TreeNode& folder) {
  if (folder.path == g_menu_path || is_within(g_menu_path, folder.path)) return true;
  return app.reveal_in_tree && app.open_note && is_within(app.open_note->path, folder.path);
}

// Every listing has its folders first and its notes after them, so the notes are found
// without visiting them.
std::size_t first_note(const std::vector<notes::TreeNode>& nodes) {
  const auto at = std::ranges::partition_point(nodes, [](const notes::TreeNode& node) { return node.is_folder; });
  return static_cast<std::size_t>(at - nodes.begin());
}

bool is_open(const app::App& app, const notes::TreeNode& folder) {
  return app.expanded_folders.contains(notes::lowercase_text(folder.path));
}

// The height of a folder's row and of everything shown under it, counted without drawing.
float shown_height(const app::App& app, const notes::TreeNode& folder) {
  if (!is_open(app, folder)) return kRowHeight;
  if (folder.children.empty()) return kRowHeight + kEmptyRowHeight;
  const std::size_t note_count = folder.children.size() - first_note(folder.children);
  float height = kRowHeight * static_cast<float>(1 + note_count);
  for (std::size_t i = 0; i < folder.children.size() - note_count; ++i) height += shown_height(app, folder.children[i]);
  return height;
}

// The vertical spans of the list whose rows are drawn this frame, as the toolkit's list
// clipper takes them: the view and a row either side of it, the focused row, and what a
// keyboard move is looking at. While Tab moves the focus every row is drawn.
class ShownSpans {
 public:
  ShownSpans() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = g.CurrentWindow;
    spans_.push_back({window->ClipRect.Min.y - kRowHeight, window->ClipRect.Max.y + kRowHeight});
    const bool nav_request =
        g.NavMoveScoringItems && g.NavWindow && g.NavWindow->RootWindowForNav == window->RootWindowForNav;
    if (nav_request) {
      everything_ = (g.NavMoveFlags & ImGuiNavMoveFlags_IsTabbing) != 0;
      spans_.push_back({g.NavScoringRect.Min.y, g.NavScoringRect.Max.y});
      spans_.push_back({g.NavScoringNoClipRect.Min.y, g.NavScoringNoClipRect.Max.y});
    }
    if (g.NavId != 0 && window->NavLastIds[0] == g.NavId) {
      const ImRect focused = ImGui::WindowRectRelToAbs(window, window->NavRectRel[0]);
      spans_.push_back({focused.Min.y, focused.Max.y});
    }
  }
  bool overlaps(float top, float bottom) const {
    if (everything_) return true;
    return std::ranges::any_of(spans_, [&](const auto& span) { return top < span.second && bottom > span.first; });
  }

 private:
  std::vector<std::pair<float, float>> spans_;
  bool everything_ = false;
};

void show_nodes(app::App& app, const std::vector<notes::TreeNode>& nodes, int depth, Actions& actions,
                std::string& menu_path, const ShownSpans& shown);

// A folder's row and, when it is open, its rows; all of it only as room when none of it is
// in view and none of it must be drawn.
void show_folder(app::App& app, const notes::TreeNode& folder, int depth, Actions& actions, std::string& menu_path,
                 const ShownSpans& shown) {
  const float top = ImGui::GetCursorScreenPos().y;
  const float height = shown_height(app, folder);
  if (!shown.overlaps(top, top + height) && !holds_must_draw(app, folder)) {
    ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), height));
    return;
  }
  if (!show_folder_row(app, folder, depth, actions, menu_path)) return;
  if (folder.children.empty()) {
    show_empty_line(app, folder, depth + 1);
  } else {
    show_nodes(app, folder.children, depth + 1, actions, menu_path, shown);
  }
}

// The notes of a folder, after its subfolders, are one run of equally high rows: only those in
// view are drawn, through the toolkit's list clipper, which also keeps keyboard navigation
// and the focused row working. A folder entirely out of view is passed over as room of its
// height, so a frame's work grows with neither the notes nor the folders out of view.
void show_nodes(app::App& app, const std::vector<notes::TreeNode>& nodes, int depth, Actions& actions,
                std::string& menu_path, const ShownSpans& shown) {
  const std::size_t first = first_note(nodes);
  for (std::size_t i = 0; i < first; ++i) show_folder(app, nodes[i], depth, actions, menu_path, shown);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(nodes.size() - first), kRowHeight);
  for (const std::string_view path : must_draw_paths(app)) {
    if (const auto k = find_note(nodes, first, path)) clipper.IncludeItemByIndex(static_cast<int>(*k - first));
  }
  while (clipper.Step()) {
    for (int k = clipper.DisplayStart; k < clipper.DisplayEnd; ++k) {
      show_note_row(app, nodes[first + static_cast<std::size_t>(k)], depth, actions, menu_path);
    }
  }
  clipper.End();
}

void show_tree_root(app::App& app, Actions& actions) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  std::string menu_path;
  const ShownSpans shown;
  show_nodes(app, app.tree, 0, actions, menu_path, shown);
  g_menu_path = std::move(menu_path);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  ImGui::InvisibleButton("##tree_background", ImVec2(std::max(avail.x, 1.0f), std::max(avail.y, 60.0f)),
                         ImGuiButtonFlags_MouseButtonRight);
  g_layout.background = last_item_rect();
  if (ImGui::BeginPopupContextItem("tree_background_menu")) {
    tree_background_menu(app, actions);
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar();
}

bool todo_button(app::App& app) {
  const IconLabel content{Icon::Clipboard, 18.0f, app.text(24), filled_label_color()};
  const ImVec2 inner = icon_label_size(content);
  const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 36.0f);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##todo", size);
  g_layout.todo_button = last_item_rect();
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Ctrl+T");
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImGuiCol fill = ImGui::IsItemActive() ? ImGuiCol_ButtonActive
                        : ImGui::IsItemHovered() ? ImGuiCol_ButtonHovered
                                                 : ImGuiCol_Button;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), ImGui::GetColorU32(fill), 6.0f);
  draw->AddRect(pos, ImVec2(pos.x + size.x, pos.y + size.y), ImGui::GetColorU32(style.Colors[ImGuiCol_Border]), 6.0f);
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(pos.x + (size.x - inner.x) * 0.5f, pos.y + (size.y - inner.y) * 0.5f));
  icon_label_text(content);
  ImGui::SetCursorScreenPos(after);
  ImGui::Dummy(ImVec2(0, 0));
  return clicked;
}

}  // namespace

bool is_conflict_copy(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::string_view stem = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
  return stem.find("_conflict_") != std::string_view::npos;
}

ImU32 list_fill_color(bool dark) {
  if (dark) return ImGui::GetColorU32(dark_style().Colors[ImGuiCol_FrameBg]);
  return rgb(palette_for(current_color_scheme())[2]);
}

const TreePanelLayout& tree_panel_layout() { return g_layout; }

void show_tree_panel(app::App& app) {
  g_layout = TreePanelLayout{};
  Actions actions;
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  const bool todo = todo_button(app);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));

  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::PushStyleColor(ImGuiCol_ChildBg, list_fill_color(app.ui->dark_style()));
  ImGui::PushStyleColor(ImGuiCol_Border, style.Colors[ImGuiCol_Separator]);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 4.0f));
  const bool visible = ImGui::BeginChild("tree_scroll", ImVec2(0.0f, 0.0f),
                                         ImGuiChildFlags_Borders | ImGuiChildFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  if (visible) show_tree_root(app, actions);
  ImGui::EndChild();

  if (todo) open_todo_from_tree(app);
  for (const auto& action : actions) carry_out_tree_action(app, action);
}

}  // namespace qmrx::ui
