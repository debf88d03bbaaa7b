#pragma once
// The icon glyphs and the small widgets that draw them: a painted glyph, a glyph with a
// label, and the toolbar button.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

namespace qmrx::ui {

enum class Icon : std::uint8_t {
  FolderOpen,   // 📂 toolbar "Explorer"
  Refresh,      // 🔄
  Plus,         // ➕
  Folder,       // 📁 toolbar "New Folder"
  Pencil,       // ✏
  Floppy,       // 💾
  Cross,        // ❌
  Minus,        // ➖
  Wrap,         // ↩
  Package,      // 📦
  Inbox,        // 📥
  Globe,        // 🌐
  Info,         // ℹ
  Clipboard,    // 📋 the tree's Todo button
  TreeFolder,   // 📁 folder rows of the tree
  Page,         // 📄
  Search,       // 🔍
  HalfMoon,     // 🌓
  Gear,         // ⚙
  Warning,      // ⚠
  Cloud,        // ☁
  Computer,     // 💻
  Copy,         // 📑
};

inline constexpr std::size_t kIconCount = 23;

// The text the icon family draws for an icon: a private-use character, drawn as the emoji of
// icon_code_point. Only the icon family knows these characters.
std::string_view icon_glyph(Icon icon);
// The emoji of the icon table that an icon shows.
char32_t icon_code_point(Icon icon);

// The icon family's private-use characters and the emoji each one is drawn as.
inline constexpr char32_t kIconPrivateBase = 0xE000;
struct IconRemap {
  char32_t from = 0;
  char32_t to = 0;
};
std::array<IconRemap, kIconCount> icon_remaps();

// Paints the glyph centred in `rect`, as high as the rectangle, in the icon colour of the
// current scheme (dimmed when not active).
void paint_icon(ImDrawList* draw, Icon icon, const ImRect& rect, bool active);

// A glyph in the icon family followed, 6 points further, by a label at 14 points: what
// `icon_label` lays out. Drawn as one item; returns true when clicked.
struct IconLabel {
  Icon icon;
  float glyph_size;
  std::string_view label;
  ImU32 label_color;
};
ImVec2 icon_label_size(const IconLabel& content);
bool icon_label_button(const char* id, const IconLabel& content);
void icon_label_text(const IconLabel& content);
// One glyph in the icon family at `size`, in the icon colour.
void icon_text(Icon icon, float size);

// The icon of a toolbar button: a glyph of the icon table, or a short text drawn in its place.
using ToolbarIcon = std::variant<Icon, std::string_view>;

struct ButtonResponse {
  bool clicked = false;
  bool hovered = false;
};

// max(label width + 8, 42) × 38 points: the icon above a bold-looking label. A disabled
// button is dimmed and ignores clicks; a selected one is highlighted.
ButtonResponse toolbar_button(const ToolbarIcon& icon, std::string_view label, bool enabled, bool selected);
// The width toolbar_button takes for a label.
float toolbar_button_width(std::string_view label);

}  // namespace qmrx::ui
