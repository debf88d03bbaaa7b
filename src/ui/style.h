#pragma once
// Colour schemes: a palette of twelve colours tints the light and the dark style, and the
// current scheme's accent and icon colours paint labels, icons and the status-bar notice.
//
// ImGui colours carry straight (not premultiplied) alpha. Fading a colour by f keeps its
// red, green and blue and multiplies its alpha: drawn over any background this gives the
// same pixels as multiplying all four premultiplied channels.

#include <imgui.h>

#include <array>
#include <cstdint>

#include "config/settings.h"

namespace qmrx::ui {

using Palette = std::array<std::uint32_t, 12>;  // 0xRRGGBB

// The palette of a scheme byte: 0 blue, 1 red, anything else gray.
const Palette& palette_for(std::uint8_t scheme);

// Opaque ImGui colour of 0xRRGGBB.
ImU32 rgb(std::uint32_t hex);
// The colour with its alpha multiplied by `factor` (rounded, clamped to 0..255).
ImU32 fade(ImU32 color, float factor);

std::uint8_t current_color_scheme();
// The accent of labels and names: the scheme's accent, taken toward white in the dark style
// (toward black in the light one) only as far as text needs to read at 4.5:1 on the window,
// the lists and their hovered rows.
ImU32 accent_color();
// The same as 0xRRGGBB, for the light or the dark style, and for the style in use.
std::uint32_t accent_text_rgb(bool dark);
std::uint32_t current_accent_text_rgb();

// The least contrast of text against what it is drawn on.
inline constexpr double kTextContrast = 4.5;
// The contrast ratio of two opaque colours (0xRRGGBB), from 1 to 21.
double contrast_ratio(std::uint32_t a, std::uint32_t b);
ImU32 icon_color();
// The icon colour faded by 0.35, for disabled icons.
ImU32 dimmed_icon_color();
// The label colour on a filled button (and a hovered toolbar button): the accent in the
// light style, whose pale fills the scheme fixes; the text colour in the dark style, where
// the accent cannot reach 4.5:1 on any dark fill.
ImU32 filled_label_color();

// The colour of a colour scheme's own name where the user picks it: its accent in the
// light style; in the dark style its icon colour lightened halfway to white, since the
// accents (the grey one above all) read as disabled text on a dark window.
ImU32 scheme_label_color(std::uint8_t scheme, bool dark);

// The text size of every label not sized otherwise.
inline constexpr float kBaseFontSize = 16.0f;

// Status colours, the same in every scheme and theme.
inline constexpr std::uint32_t kStatusGreen = 0x2E9E5B;
inline constexpr std::uint32_t kStatusGrey = 0x888888;
inline constexpr std::uint32_t kStatusAmber = 0xD98C1F;
inline constexpr std::uint32_t kStatusRed = 0xD04545;

// A status colour as text is drawn in it in the light or the dark style: taken toward black
// (light) or white (dark) only as far as it needs to read at 4.5:1 on the window, dialogs and
// the sync button, idle or hovered. Any other colour is returned unchanged.
std::uint32_t status_text_rgb(std::uint32_t colour, bool dark);
// The same for the style in use, as an ImGui colour.
ImU32 status_color(std::uint32_t colour);

// Texts whose colour tells what they are, as drawn in the style in use.
enum class TextRole {
  Weak,           // hints, sizes, legends, a search hit's line:column on the list
  WeakOnHover,    // a search hit's line:column on its hovered row
  DangerCaption,  // the caption of a dialog button that deletes, or lets a sync delete
  DiffRemoved,    // a line only in this device's text
  DiffAdded,      // a line only in the other version's text
  ConflictName,   // a conflict copy's name in the notes tree
};
ImU32 role_color(TextRole role);

// Records the scheme as current and rewrites both the light and the dark style from its
// palette. Takes the scheme as its byte so that any value is accepted.
void apply_color_scheme(std::uint8_t scheme);
inline void apply_color_scheme(config::ColorScheme scheme) {
  apply_color_scheme(static_cast<std::uint8_t>(scheme));
}

// The styles apply_color_scheme last wrote.
const ImGuiStyle& light_style();
const ImGuiStyle& dark_style();

// Copies the light or the dark style into the current ImGui context, keeping its font
// settings. Called before every frame, so a change of theme needs no new palette.
void activate_style(bool dark);

}  // namespace qmrx::ui
