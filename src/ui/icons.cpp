/*
 * Draws icons as text: an icon is one character of a dedicated font family, so it is measured,
 * placed and coloured with the same calls as a label. The drawing functions look the character up
 * with icon_glyph and mostly measure it with text_size before placing it, while icon_text leaves
 * placement to the toolkit. The clickable widgets first submit an invisible item for layout and
 * input, then paint over its rectangle through the window's draw list. Nothing is kept between
 * frames, and the widgets need an open window.
 */
#include "ui/icons.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/fonts.h"
#include "ui/style.h"

namespace qmrx::ui {

namespace {

// The emoji each icon shows, in the order of `Icon`.
constexpr std::array<char32_t, kIconCount> kCodePoints = {
    0x1F4C2, 0x1F504, 0x2795, 0x1F4C1, 0x270F, 0x1F4BE, 0x274C, 0x2796, 0x21A9,  0x1F4E6, 0x1F4E5, 0x1F310,
    0x2139,  0x1F4CB, 0x1F4C1, 0x1F4C4, 0x1F50D, 0x1F313, 0x2699, 0x26A0, 0x2601, 0x1F4BB, 0x1F4D1,
};

// What the icon family is given to draw: one private-use character per icon, which the family
// maps to the icon's emoji (see icon_remaps). The toolkit keeps a per-size lookup table as
// long as the highest character drawn, so drawing the emoji by their own code points (above
// U+1F000) would cost twice the table of the private-use ones in every size of the family.
constexpr std::array<std::string_view, kIconCount> kGlyphs = {
    "\uE000", "\uE001", "\uE002", "\uE003", "\uE004", "\uE005", "\uE006", "\uE007",
    "\uE008", "\uE009", "\uE00A", "\uE00B", "\uE00C", "\uE00D", "\uE00E", "\uE00F",
    "\uE010", "\uE011", "\uE012", "\uE013", "\uE014", "\uE015", "\uE016",
};

// Measuring and painting read the same text sizes, so changing one here keeps a label's reserved
// space and its drawn text in step.
constexpr float kButtonHeight = 38.0f;
constexpr float kMinButtonWidth = 42.0f;
constexpr float kLabelSize = 12.0f;
constexpr float kIconLabelSize = 14.0f;
constexpr float kGlyphTextSize = 15.0f;

ImFont* icons_font() { return font_families().icons; }
ImFont* text_font() { return font_families().proportional; }

// FLT_MAX and a wrap width of 0 mean no width limit and no wrapping, so the result is the text's
// natural extent. The end pointer is passed because a string_view need not end in a null.
ImVec2 text_size(ImFont* font, float size, std::string_view text) {
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

void draw_text(ImDrawList* draw, ImFont* font, float size, ImVec2 pos, ImU32 color, std::string_view text) {
  draw->AddText(font, size, pos, color, text.data(), text.data() + text.size());
}

}  // namespace

// Pairs by position: entry 2 maps U+E002 to 0x2795, the third emoji of the table. Two icons may
// share an emoji (Folder and TreeFolder do) and still have distinct private characters.
std::array<IconRemap, kIconCount> icon_remaps() {
  std::array<IconRemap, kIconCount> remaps{};
  for (std::size_t i = 0; i < kIconCount; ++i) remaps[i] = IconRemap{kIconPrivateBase + static_cast<char32_t>(i), kCodePoints[i]};
  return remaps;
}

char32_t icon_code_point(Icon icon) {
  // A value past the enum's end is clamped to the last entry, index 22, instead of reading outside
  // the table. icon_glyph clamps the same way, so both agree on the icon.
  return kCodePoints[std::min<std::size_t>(static_cast<std::size_t>(icon), kIconCount - 1)];
}

std::string_view icon_glyph(Icon icon) {
  return kGlyphs[std::min<std::size_t>(static_cast<std::size_t>(icon), kIconCount - 1)];
}

// The glyph is centred by its measured extent, so one wider than the rectangle spills equally to
// both sides: with the centre at x 100 and a width of 20 it starts at 90.
void paint_icon(ImDrawList* draw, Icon icon, const ImRect& rect, bool active) {
  const float size = rect.GetHeight();
  const std::string_view glyph = icon_glyph(icon);
  const ImVec2 extent = text_size(icons_font(), size, glyph);
  const ImVec2 centre = rect.GetCenter();
  draw_text(draw, icons_font(), size, ImVec2(centre.x - extent.x * 0.5f, centre.y - extent.y * 0.5f),
            active ? icon_color() : dimmed_icon_color(), glyph);
}

// A glyph of 18 × 18 with a label of 40 × 14 gives 64 × 18. The gap of 6 is repeated in
// draw_icon_label and must stay equal there, or the label leaves the space reserved for it.
ImVec2 icon_label_size(const IconLabel& content) {
  const ImVec2 glyph = text_size(icons_font(), content.glyph_size, icon_glyph(content.icon));
  const ImVec2 label = text_size(text_font(), kIconLabelSize, content.label);
  return ImVec2(glyph.x + 6.0f + label.x, std::max(glyph.y, label.y));
}

namespace {

// `pos` is the top left corner of the box icon_label_size reports. In a box 18 high, a label 14
// high is drawn 2 points down, and a glyph 18 high starts at the top.
void draw_icon_label(ImDrawList* draw, ImVec2 pos, const IconLabel& content) {
  const ImVec2 total = icon_label_size(content);
  const std::string_view glyph = icon_glyph(content.icon);
  const ImVec2 glyph_size = text_size(icons_font(), content.glyph_size, glyph);
  // The glyph sits on the bottom of the line, the label is centred on it.
  draw_text(draw, icons_font(), content.glyph_size, ImVec2(pos.x, pos.y + total.y - glyph_size.y), icon_color(), glyph);
  const ImVec2 label_size = text_size(text_font(), kIconLabelSize, content.label);
  draw_text(draw, text_font(), kIconLabelSize,
            ImVec2(pos.x + glyph_size.x + 6.0f, pos.y + (total.y - label_size.y) * 0.5f), content.label_color,
            content.label);
}

}  // namespace

void icon_label_text(const IconLabel& content) {
  const ImVec2 size = icon_label_size(content);
  // Read before Dummy, which reserves the space and moves the cursor on; read afterwards, it would
  // give the place of the next item.
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(size);
  draw_icon_label(ImGui::GetWindowDrawList(), pos, content);
}

bool icon_label_button(const char* id, const IconLabel& content) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 inner = icon_label_size(content);
  // The height is the larger of the content and a normal frame, so the button lines up with
  // standard widgets in a row and grows only for a tall glyph.
  const ImVec2 size(inner.x + style.FramePadding.x * 2, std::max(inner.y, ImGui::GetFrameHeight()));
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The item comes before the painting because IsItemActive and IsItemHovered below refer to the
  // last item submitted.
  const bool clicked = ImGui::InvisibleButton(id, size);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImGuiCol fill = ImGui::IsItemActive() ? ImGuiCol_ButtonActive
                        : ImGui::IsItemHovered() ? ImGuiCol_ButtonHovered
                                                 : ImGuiCol_Button;
  // The fill is added before the label since later draw commands cover earlier ones.
  draw->AddRectFilled(pos, ImVec2(pos.x + size.x, pos.y + size.y), ImGui::GetColorU32(fill), style.FrameRounding);
  draw_icon_label(draw, ImVec2(pos.x + style.FramePadding.x, pos.y + (size.y - inner.y) * 0.5f), content);
  return clicked;
}

void icon_text(Icon icon, float size) {
  const std::string_view glyph = icon_glyph(icon);
  ImGui::PushFont(icons_font(), size);
  ImGui::PushStyleColor(ImGuiCol_Text, icon_color());
  // TextUnformatted takes the explicit end of the view. The pushes before it and the pops after it
  // must stay paired, or the font and colour leak into later widgets.
  ImGui::TextUnformatted(glyph.data(), glyph.data() + glyph.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// A label 30 wide gives 38, raised to the minimum of 42; one 50 wide gives 58.
float toolbar_button_width(std::string_view label) {
  return std::max(text_size(text_font(), kLabelSize, label).x + 8.0f, kMinButtonWidth);
}

ButtonResponse toolbar_button(const ToolbarIcon& icon, std::string_view label, bool enabled, bool selected) {
  const ImVec2 size(toolbar_button_width(label), kButtonHeight);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect rect(pos, ImVec2(pos.x + size.x, pos.y + size.y));

  // The label is the button's identity within the toolbar.
  ImGui::PushID(label.data(), label.data() + label.size());
  // `enabled` does not change within the function, so this and the EndDisabled below run together
  // or not at all.
  if (!enabled) ImGui::BeginDisabled();
  const bool clicked = ImGui::InvisibleButton("##toolbar_button", size);
  // Disabled buttons still report hovering so they can carry a hover text.
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  if (!enabled) ImGui::EndDisabled();
  ImGui::PopID();

  // Only the painting is skipped for a button scrolled or clipped out of view. Its item is already
  // submitted, so layout and the returned state are unaffected.
  if (ImGui::IsRectVisible(rect.Min, rect.Max)) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImGuiStyle& style = ImGui::GetStyle();
    // Selection wins over hovering, and a selected button keeps its highlight even when disabled.
    if (selected) {
      draw->AddRectFilled(rect.Min, rect.Max, ImGui::GetColorU32(style.Colors[ImGuiCol_TextSelectedBg]), 4.0f);
    } else if (enabled && hovered) {
      draw->AddRectFilled(rect.Min, rect.Max, ImGui::GetColorU32(style.Colors[ImGuiCol_ButtonHovered]), 4.0f);
    }

    // The icon square is 18 points a side, from 2 to 20 below the button's top. The label is
    // placed from the bottom edge, which keeps the two apart within the height of 38.
    const ImVec2 icon_centre(rect.GetCenter().x, rect.Min.y + 11.0f);
    const ImRect icon_rect(ImVec2(icon_centre.x - 9.0f, icon_centre.y - 9.0f),
                           ImVec2(icon_centre.x + 9.0f, icon_centre.y + 9.0f));
    if (const auto* glyph = std::get_if<Icon>(&icon)) {
      paint_icon(draw, *glyph, icon_rect, enabled);
    } else {
      const std::string_view text = std::get<std::string_view>(icon);
      const ImVec2 extent = text_size(text_font(), kGlyphTextSize, text);
      draw_text(draw, text_font(), kGlyphTextSize,
                ImVec2(icon_centre.x - extent.x * 0.5f, icon_centre.y - extent.y * 0.5f),
                enabled ? icon_color() : dimmed_icon_color(), text);
    }

    // Disabled is tested first because a disabled button can also be hovered or selected, and must
    // still look dimmed. The filled colour is for text on the highlight drawn above.
    const ImU32 label_color = !enabled ? fade(ImGui::GetColorU32(style.Colors[ImGuiCol_TextDisabled]), 0.7f)
                              : hovered || selected ? filled_label_color()
                                                    : accent_color();
    const ImVec2 extent = text_size(text_font(), kLabelSize, label);
    // Once, on whole pixels: a second pass half a pixel over smeared the Chinese strokes.
    const ImVec2 at(std::floor(rect.GetCenter().x - extent.x * 0.5f), std::floor(rect.Max.y - 2.0f - extent.y));
    draw_text(draw, text_font(), kLabelSize, at, label_color, label);
  }
  return ButtonResponse{clicked && enabled, hovered};
}

}  // namespace qmrx::ui
