#include "ui/style.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qmrx::ui {

namespace {

constexpr std::array<Palette, 3> kPalettes = {{
    {0x1272C0, 0x4C9FE0, 0xEEF2F8, 0xF7F9FC, 0xF7F9FC, 0xE9EFF7, 0xE4EDF8, 0xD3E4F6, 0xC3D9F2, 0xD5DFEB,
     0xA9C9EA, 0xCFE3F8},
    {0xB8424F, 0xE07A86, 0xFAEEF0, 0xFCF7F8, 0xFCF7F8, 0xF7EBED, 0xF8E4E7, 0xF4D3D8, 0xEEC2C9, 0xEBD5D9,
     0xE3A9B2, 0xF8D0D6},
    {0x4A5563, 0x8A949F, 0xF0F1F3, 0xF8F8F9, 0xF8F8F9, 0xEFEFEF, 0xE8E9EC, 0xDCDEE2, 0xCFD2D7, 0xDADCE0,
     0xB5BAC1, 0xDADDE2},
}};

// The share of the accent in the light style's frame outline (the rest is white): the least
// that stays at 3:1 against white and the palette's palest fills in every scheme.
constexpr float kFrameEdgeShare = 0.8f;

// Palette roles used below.
enum Entry { kAccent = 0, kIcon = 1, kPanel = 3, kFaint = 4, kIdle = 6, kHovered = 7, kPressed = 8,
             kOutline = 9, kHoverOutline = 10, kSelection = 11 };

std::uint8_t g_scheme = 0;
bool g_dark_active = false;
ImGuiStyle g_light;
ImGuiStyle g_dark;

ImVec4 vec(std::uint32_t hex, float alpha = 1.0f) {
  return ImVec4(((hex >> 16) & 0xFF) / 255.0f, ((hex >> 8) & 0xFF) / 255.0f, (hex & 0xFF) / 255.0f, alpha);
}

// Mixes `share` of `hex` with the rest of `base`.
std::uint32_t blend(std::uint32_t hex, std::uint32_t base, float share) {
  std::uint32_t out = 0;
  for (const int shift : {16, 8, 0}) {
    const float mixed = static_cast<float>((hex >> shift) & 0xFF) * share +
                        static_cast<float>((base >> shift) & 0xFF) * (1.0f - share) + 0.5f;
    out |= static_cast<std::uint32_t>(mixed) << shift;
  }
  return out;
}

// Floating windows, popups and modal dialogs hide what lies behind them in every theme.
void make_windows_opaque(ImGuiStyle& style) {
  for (const ImGuiCol col : {ImGuiCol_WindowBg, ImGuiCol_PopupBg, ImGuiCol_TitleBg, ImGuiCol_TitleBgActive,
                             ImGuiCol_TitleBgCollapsed, ImGuiCol_MenuBarBg}) {
    style.Colors[col].w = 1.0f;
  }
}

// A gamma-encoded channel (0 to 1) in linear light.
double linear(double s) { return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4); }

// Relative luminance, as text contrast reckons it.
double luminance_of(const ImVec4& c) { return 0.2126 * linear(c.x) + 0.7152 * linear(c.y) + 0.0722 * linear(c.z); }

// The toolkit paints its defaults in one blue; a scheme of another hue takes them over in its
// own hue (and, for the grey, its own low saturation), so that buttons, headers and list
// selections follow the scheme in both themes. Each colour keeps its luminance, and so its
// contrast with the text on it. The blue scheme keeps the toolkit's colours.
void take_scheme_hue(ImGuiStyle& style, const Palette& p) {
  const auto hsv = [](const ImVec4& c) {
    ImVec4 out(0, 0, 0, c.w);
    ImGui::ColorConvertRGBtoHSV(c.x, c.y, c.z, out.x, out.y, out.z);
    return out;
  };
  const ImVec4 blue = hsv(vec(kPalettes[0][kAccent]));
  const ImVec4 scheme = hsv(vec(p[kAccent]));
  const float turn = scheme.x - blue.x;
  const float saturation = scheme.y / blue.y;
  if (turn == 0.0f && saturation == 1.0f) return;
  for (ImVec4& colour : style.Colors) {
    const ImVec4 old = hsv(colour);
    // The toolkit's blue family: its accent, its dark frame fill, its pale table header.
    if (old.y < 0.15f || std::abs(old.x - blue.x) > 0.06f) continue;
    const float hue = old.x + turn - std::floor(old.x + turn);
    const float sat = std::min(old.y * saturation, 1.0f);
    // The value that gives the old luminance, by halving the interval.
    const double target = luminance_of(colour);
    float low = 0.0f, high = 1.0f;
    for (int step = 0; step < 24; ++step) {
      ImVec4 trial = colour;
      ImGui::ColorConvertHSVtoRGB(hue, sat, (low + high) * 0.5f, trial.x, trial.y, trial.z);
      (luminance_of(trial) < target ? low : high) = (low + high) * 0.5f;
    }
    ImGui::ColorConvertHSVtoRGB(hue, sat, (low + high) * 0.5f, colour.x, colour.y, colour.z);
  }
}

void set_spacing(ImGuiStyle& style) {
  style.ItemSpacing = ImVec2(8, 6);
  // Buttons are padded 8 points sideways; with the 16-point base text size a vertical
  // padding of 5 makes interactive widgets (and a row of them) 26 points high.
  style.FramePadding = ImVec2(8, 5);
  style.WindowPadding = ImVec2(8, 8);
  style.FrameRounding = 3;
  style.GrabRounding = 3;
  style.WindowRounding = 6;
  style.PopupRounding = 4;
  // Check boxes, radio buttons and text fields are as pale as the dialogs they sit on:
  // their outline is what shows them.
  style.FrameBorderSize = 1;
}

ImGuiStyle light_from(const Palette& p) {
  ImGuiStyle style;
  ImGui::StyleColorsLight(&style);
  take_scheme_hue(style, p);
  set_spacing(style);
  ImVec4* c = style.Colors;
  c[ImGuiCol_Separator] = vec(p[kOutline]);
  // The outline of interactive frames (and so of windows, which share the colour): the
  // palette's outline is too pale to show a white field on a white dialog.
  c[ImGuiCol_Border] = vec(blend(p[kAccent], 0xFFFFFF, kFrameEdgeShare));
  c[ImGuiCol_TableBorderLight] = vec(p[kOutline]);
  c[ImGuiCol_TableBorderStrong] = vec(p[kOutline]);
  c[ImGuiCol_CheckMark] = vec(p[kAccent]);
  c[ImGuiCol_SliderGrab] = vec(p[kAccent]);
  c[ImGuiCol_SliderGrabActive] = vec(p[kAccent]);
  c[ImGuiCol_FrameBg] = vec(0xFFFFFF);  // text fields and other extreme backgrounds
  c[ImGuiCol_FrameBgHovered] = vec(p[kHovered]);
  c[ImGuiCol_FrameBgActive] = vec(p[kPressed]);
  c[ImGuiCol_Button] = vec(p[kIdle]);
  c[ImGuiCol_ButtonHovered] = vec(p[kHovered]);
  c[ImGuiCol_ButtonActive] = vec(p[kPressed]);
  c[ImGuiCol_Header] = vec(p[kSelection]);
  c[ImGuiCol_HeaderHovered] = vec(p[kHovered]);
  c[ImGuiCol_HeaderActive] = vec(p[kPressed]);
  c[ImGuiCol_SeparatorHovered] = vec(p[kHoverOutline]);
  c[ImGuiCol_SeparatorActive] = vec(p[kAccent]);
  c[ImGuiCol_ResizeGrip] = vec(p[kIdle]);
  c[ImGuiCol_ResizeGripHovered] = vec(p[kHoverOutline]);
  c[ImGuiCol_ResizeGripActive] = vec(p[kAccent]);
  c[ImGuiCol_Tab] = vec(p[kIdle]);
  c[ImGuiCol_TabHovered] = vec(p[kHovered]);
  c[ImGuiCol_TabSelected] = vec(p[kSelection]);
  c[ImGuiCol_TextSelectedBg] = vec(p[kSelection]);
  c[ImGuiCol_NavCursor] = vec(p[kAccent]);
  c[ImGuiCol_TextLink] = vec(p[kAccent]);
  c[ImGuiCol_ScrollbarBg] = vec(p[kFaint]);
  c[ImGuiCol_TitleBg] = vec(p[kFaint]);
  c[ImGuiCol_TitleBgActive] = vec(p[kIdle]);
  c[ImGuiCol_MenuBarBg] = vec(p[kPanel]);
  c[ImGuiCol_WindowBg] = vec(p[kPanel]);  // the panels are the main window's background
  c[ImGuiCol_ChildBg] = vec(0xFFFFFF, 0.0f);
  c[ImGuiCol_PopupBg] = vec(0xFFFFFF);
  make_windows_opaque(style);
  return style;
}

ImGuiStyle dark_from(const Palette& p) {
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  take_scheme_hue(style, p);
  set_spacing(style);
  style.Colors[ImGuiCol_TextLink] = vec(p[kIcon]);
  style.Colors[ImGuiCol_TextSelectedBg] = vec(p[kAccent], 0.55f);
  style.Colors[ImGuiCol_Header] = vec(p[kAccent], 0.55f);
  // A hovered menu row in the accent too, brighter than a selected one: the toolkit's bright
  // fill left its text below 4.5:1.
  style.Colors[ImGuiCol_HeaderHovered] = vec(p[kAccent], 0.75f);
  style.Colors[ImGuiCol_HeaderActive] = vec(p[kAccent], 0.9f);
  // Hovered and pressed fills in the scheme's accent, kept dark: the toolkit's bright hover
  // fill hid the toolbar's icons and labels. Labels on filled buttons use the text colour
  // (filled_label_color), above 4.5:1 on every fill; icons stay above 3:1 on hover.
  style.Colors[ImGuiCol_ButtonHovered] = vec(p[kAccent], 0.55f);
  style.Colors[ImGuiCol_ButtonActive] = vec(p[kAccent], 0.75f);
  // The toolkit's outline hue, opaque and lighter: at half opacity it faded into the dark
  // fills, and a field or check box on the dark list fill needs 3:1 too.
  style.Colors[ImGuiCol_Border] = ImVec4(0.50f, 0.50f, 0.57f, 1.0f);
  // A panel's resize corner in the outline's grey until it is used, not a bright triangle.
  style.Colors[ImGuiCol_ResizeGrip] = ImVec4(style.Colors[ImGuiCol_Border].x, style.Colors[ImGuiCol_Border].y,
                                             style.Colors[ImGuiCol_Border].z, 0.25f);
  style.Colors[ImGuiCol_ResizeGripHovered] = vec(p[kAccent], 0.55f);
  style.Colors[ImGuiCol_ResizeGripActive] = vec(p[kAccent], 0.75f);
  make_windows_opaque(style);
  return style;
}

double channel_luminance(std::uint32_t value) { return linear(static_cast<double>(value & 0xFF) / 255.0); }

// An opaque style colour painted over the opaque `under`, as 0xRRGGBB.
std::uint32_t painted(const ImVec4& top, std::uint32_t under) {
  std::uint32_t out = 0;
  for (const int shift : {16, 8, 0}) {
    const float channel = shift == 16 ? top.x : shift == 8 ? top.y : top.z;
    const float mixed = channel * 255.0f * top.w + static_cast<float>((under >> shift) & 0xFF) * (1.0f - top.w) + 0.5f;
    out |= static_cast<std::uint32_t>(std::clamp(mixed, 0.0f, 255.0f)) << shift;
  }
  return out;
}

std::uint32_t hex_of(const ImVec4& opaque) { return painted(ImVec4(opaque.x, opaque.y, opaque.z, 1.0f), 0); }

// The fill of the notes tree and the search hit list.
std::uint32_t list_surface(const ImGuiStyle& style, const Palette& p, bool dark) {
  return dark ? painted(style.Colors[ImGuiCol_FrameBg], hex_of(style.Colors[ImGuiCol_WindowBg])) : p[2];
}

// What accent-coloured text is drawn on in a style: the window, the tree and hit lists, a
// hovered hit row.
std::vector<std::uint32_t> accent_text_surfaces(const ImGuiStyle& style, const Palette& p, bool dark) {
  const ImVec4* c = style.Colors;
  const std::uint32_t list = list_surface(style, p, dark);
  return {hex_of(c[ImGuiCol_WindowBg]), hex_of(c[ImGuiCol_PopupBg]), list, painted(c[ImGuiCol_FrameBgHovered], list)};
}

// What weak text (hints, sizes, legends, a hit's line and column) is drawn on: the window,
// popups and dialogs, the lists.
std::vector<std::uint32_t> weak_text_surfaces(const ImGuiStyle& style, const Palette& p, bool dark) {
  return {hex_of(style.Colors[ImGuiCol_WindowBg]), hex_of(style.Colors[ImGuiCol_PopupBg]), list_surface(style, p, dark)};
}

std::uint32_t g_accent_text[2] = {0, 0};  // light, dark

// Where status-coloured text is drawn: the window, dialogs and popups, buttons on either
// (the toolbar's sync button, a dialog's red caption), idle and hovered (a pressed button's
// flash is not read), and the lists (a conflict copy's name).
std::vector<std::uint32_t> status_text_surfaces(const ImGuiStyle& style, const Palette& p, bool dark) {
  const ImVec4* c = style.Colors;
  const std::uint32_t window = hex_of(c[ImGuiCol_WindowBg]);
  const std::uint32_t popup = hex_of(c[ImGuiCol_PopupBg]);
  std::vector<std::uint32_t> surfaces = {window, popup, list_surface(style, p, dark)};
  for (const std::uint32_t under : {window, popup}) {
    surfaces.push_back(painted(c[ImGuiCol_Button], under));
    surfaces.push_back(painted(c[ImGuiCol_ButtonHovered], under));
  }
  return surfaces;
}

// `colour` as far toward white (dark style) or black (light style) as it must go to read at
// the least text contrast on every surface; a colour that already reads keeps its value.
std::uint32_t readable_on(std::uint32_t colour, const std::vector<std::uint32_t>& surfaces, bool dark) {
  const auto least = [&](std::uint32_t c) {
    double worst = 21.0;
    for (const std::uint32_t surface : surfaces) worst = std::min(worst, contrast_ratio(c, surface));
    return worst;
  };
  std::uint32_t out = colour;
  for (int step = 1; step <= 20 && least(out) < kTextContrast; ++step) {
    out = blend(dark ? 0xFFFFFF : 0x000000, colour, static_cast<float>(step) * 0.05f);
  }
  return out;
}

constexpr std::array<std::uint32_t, 4> kStatusColours = {kStatusGreen, kStatusGrey, kStatusAmber, kStatusRed};
std::array<std::uint32_t, 4> g_status_text[2] = {kStatusColours, kStatusColours};  // light, dark

// The scheme's accent as it reads on every surface accent text is drawn on.
std::uint32_t readable_accent(const Palette& p, const ImGuiStyle& style, bool dark) {
  return readable_on(p[kAccent], accent_text_surfaces(style, p, dark), dark);
}

void fit_status_colours(const ImGuiStyle& style, const Palette& p, bool dark) {
  const auto surfaces = status_text_surfaces(style, p, dark);
  for (std::size_t i = 0; i < kStatusColours.size(); ++i) {
    g_status_text[dark ? 1 : 0][i] = readable_on(kStatusColours[i], surfaces, dark);
  }
}

// The toolkit's weak text is too pale to read on the light panels and the dark lists.
void fit_weak_text(ImGuiStyle& style, const Palette& p, bool dark) {
  ImVec4& weak = style.Colors[ImGuiCol_TextDisabled];
  weak = vec(readable_on(hex_of(weak), weak_text_surfaces(style, p, dark), dark), weak.w);
}

}  // namespace

double contrast_ratio(std::uint32_t a, std::uint32_t b) {
  const auto luminance = [](std::uint32_t c) {
    return 0.2126 * channel_luminance(c >> 16) + 0.7152 * channel_luminance(c >> 8) + 0.0722 * channel_luminance(c);
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::uint32_t accent_text_rgb(bool dark) { return g_accent_text[dark ? 1 : 0]; }

std::uint32_t status_text_rgb(std::uint32_t colour, bool dark) {
  for (std::size_t i = 0; i < kStatusColours.size(); ++i) {
    if (kStatusColours[i] == colour) return g_status_text[dark ? 1 : 0][i];
  }
  return colour;
}

ImU32 status_color(std::uint32_t colour) { return rgb(status_text_rgb(colour, g_dark_active)); }

const Palette& palette_for(std::uint8_t scheme) { return kPalettes[std::min<std::uint8_t>(scheme, 2)]; }

ImU32 rgb(std::uint32_t hex) {
  return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, 0xFF);
}

ImU32 fade(ImU32 color, float factor) {
  const float alpha = static_cast<float>((color >> IM_COL32_A_SHIFT) & 0xFF) * factor + 0.5f;
  const auto a = static_cast<ImU32>(std::clamp(alpha, 0.0f, 255.0f));
  return (color & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
}

std::uint8_t current_color_scheme() { return g_scheme; }
std::uint32_t current_accent_text_rgb() { return accent_text_rgb(g_dark_active); }
ImU32 accent_color() { return rgb(current_accent_text_rgb()); }
ImU32 icon_color() { return rgb(palette_for(g_scheme)[kIcon]); }
ImU32 dimmed_icon_color() { return fade(icon_color(), 0.35f); }

ImU32 scheme_label_color(std::uint8_t scheme, bool dark) {
  const Palette& palette = palette_for(scheme);
  return rgb(dark ? blend(palette[kIcon], 0xFFFFFF, 0.5f) : palette[kAccent]);
}

ImU32 role_color(TextRole role) {
  const ImGuiStyle& style = g_dark_active ? g_dark : g_light;
  switch (role) {
    case TextRole::Weak: return ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_TextDisabled]);
    // A weak grey dark enough for the hover fill would read as plain text everywhere else.
    case TextRole::WeakOnHover: return ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Text]);
    case TextRole::DangerCaption:
    case TextRole::DiffRemoved: return status_color(kStatusRed);
    case TextRole::DiffAdded: return status_color(kStatusGreen);
    case TextRole::ConflictName: return status_color(kStatusAmber);
  }
  return status_color(kStatusRed);
}

ImU32 filled_label_color() {
  return g_dark_active ? ImGui::ColorConvertFloat4ToU32(g_dark.Colors[ImGuiCol_Text]) : accent_color();
}

void apply_color_scheme(std::uint8_t scheme) {
  g_scheme = scheme;
  const Palette& palette = palette_for(scheme);
  g_light = light_from(palette);
  g_dark = dark_from(palette);
  fit_weak_text(g_light, palette, false);
  fit_weak_text(g_dark, palette, true);
  g_accent_text[0] = readable_accent(palette, g_light, false);
  g_accent_text[1] = readable_accent(palette, g_dark, true);
  fit_status_colours(g_light, palette, false);
  fit_status_colours(g_dark, palette, true);
}

const ImGuiStyle& light_style() { return g_light; }
const ImGuiStyle& dark_style() { return g_dark; }

void activate_style(bool dark) {
  ImGuiStyle& style = ImGui::GetStyle();
  const float font_scale = style.FontScaleMain;
  style = dark ? g_dark : g_light;
  g_dark_active = dark;
  style.FontSizeBase = kBaseFontSize;
  style.FontScaleMain = font_scale;
  ImGui::GetIO().ConfigInputTextCursorBlink = false;
}

}  // namespace qmrx::ui
