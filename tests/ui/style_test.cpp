#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "support/imgui_harness.h"
#include "ui/style.h"

namespace qmrx::ui {
namespace {

ImU32 u32(const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); }

TEST(ColorScheme, RedTintsBothStyles) {
  test::ImGuiHarness harness;
  apply_color_scheme(config::ColorScheme::red);
  EXPECT_EQ(u32(light_style().Colors[ImGuiCol_TextLink]), rgb(0xB8424F));
  EXPECT_EQ(u32(dark_style().Colors[ImGuiCol_TextLink]), rgb(0xE07A86));
  EXPECT_EQ(u32(light_style().Colors[ImGuiCol_WindowBg]), rgb(0xFCF7F8));
  EXPECT_EQ(icon_color(), rgb(0xE07A86));
  // The dark selection is the accent at 0.55.
  EXPECT_EQ(u32(dark_style().Colors[ImGuiCol_TextSelectedBg]), fade(rgb(0xB8424F), 0.55f));
}

TEST(ColorScheme, UnknownByteIsGray) {
  test::ImGuiHarness harness;
  apply_color_scheme(std::uint8_t{3});
  EXPECT_EQ(current_color_scheme(), 3);
  EXPECT_EQ(accent_color(), rgb(0x4A5563));
  EXPECT_EQ(u32(light_style().Colors[ImGuiCol_WindowBg]), rgb(0xF8F8F9));
}

TEST(ColorScheme, SwitchingLeavesNoColourOfThePreviousScheme) {
  test::ImGuiHarness harness;
  apply_color_scheme(config::ColorScheme::red);
  apply_color_scheme(config::ColorScheme::blue);
  const Palette& red = palette_for(1);
  for (const ImGuiStyle* style : {&light_style(), &dark_style()}) {
    for (const ImVec4& colour : style->Colors) {
      const ImU32 opaque = u32(ImVec4(colour.x, colour.y, colour.z, 1.0f));
      for (std::uint32_t entry : red) EXPECT_NE(opaque, rgb(entry));
    }
  }
}

TEST(ColorScheme, ActivatedStyleKeepsSpacingAndStillCursor) {
  test::ImGuiHarness harness;
  apply_color_scheme(config::ColorScheme::blue);
  activate_style(true);
  EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 8.0f);
  EXPECT_EQ(ImGui::GetStyle().ItemSpacing.y, 6.0f);
  EXPECT_EQ(ImGui::GetStyle().FramePadding.x, 8.0f);
  EXPECT_EQ(ImGui::GetStyle().FontSizeBase + 2 * ImGui::GetStyle().FramePadding.y, 26.0f);
  EXPECT_FALSE(ImGui::GetIO().ConfigInputTextCursorBlink);
  // The idle widget fill of the dark style is the toolkit's, not the palette's.
  ImGuiStyle dark_default;
  ImGui::StyleColorsDark(&dark_default);
  EXPECT_EQ(u32(ImGui::GetStyle().Colors[ImGuiCol_Button]), u32(dark_default.Colors[ImGuiCol_Button]));
}

// WCAG contrast of two opaque colours.
double contrast(ImU32 a, ImU32 b) {
  const auto luminance = [](ImU32 c) {
    const auto channel = [](ImU32 v) {
      const double s = static_cast<double>(v & 0xFF) / 255.0;
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c >> IM_COL32_R_SHIFT) + 0.7152 * channel(c >> IM_COL32_G_SHIFT) +
           0.0722 * channel(c >> IM_COL32_B_SHIFT);
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `top` (straight alpha) painted over the opaque `under`.
ImU32 over(const ImVec4& top, const ImVec4& under) {
  const auto mix = [&](float t, float u) { return t * top.w + u * (1.0f - top.w); };
  return u32(ImVec4(mix(top.x, under.x), mix(top.y, under.y), mix(top.z, under.z), 1.0f));
}

TEST(ColorScheme, DarkButtonsKeepTheirLabelsAndIconsReadable) {
  test::ImGuiHarness harness;
  for (std::uint8_t scheme : {0, 1, 2}) {
    SCOPED_TRACE(static_cast<int>(scheme));
    apply_color_scheme(scheme);
    activate_style(true);
    const ImVec4* c = dark_style().Colors;
    for (const ImGuiCol fill : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive,
                                ImGuiCol_TextSelectedBg}) {
      const ImU32 painted = over(c[fill], c[ImGuiCol_WindowBg]);
      EXPECT_GE(contrast(filled_label_color(), painted), 4.5) << fill;
    }
    // A hovered toolbar button shows its icon.
    EXPECT_GE(contrast(icon_color(), over(c[ImGuiCol_ButtonHovered], c[ImGuiCol_WindowBg])), 3.0);

    // The light style keeps what the scheme fixes: accent labels on the palette's fills.
    activate_style(false);
    EXPECT_EQ(filled_label_color(), accent_color());
    EXPECT_EQ(u32(light_style().Colors[ImGuiCol_ButtonHovered]), rgb(palette_for(scheme)[7]));
    EXPECT_EQ(u32(light_style().Colors[ImGuiCol_ButtonActive]), rgb(palette_for(scheme)[8]));
  }
}

TEST(ColorScheme, WindowsPopupsAndDialogsAreOpaqueInEveryTheme) {
  test::ImGuiHarness harness;
  for (std::uint8_t scheme : {0, 1, 2}) {
    apply_color_scheme(scheme);
    for (const ImGuiStyle* style : {&light_style(), &dark_style()}) {
      for (const ImGuiCol fill : {ImGuiCol_WindowBg, ImGuiCol_PopupBg, ImGuiCol_TitleBg, ImGuiCol_TitleBgActive,
                                  ImGuiCol_MenuBarBg}) {
        EXPECT_EQ(style->Colors[fill].w, 1.0f) << static_cast<int>(scheme) << " " << ImGui::GetStyleColorName(fill);
      }
    }
  }
}

// Every control drawn with a frame (check box, radio button, text field, button) shows an
// edge of at least 3:1 against whatever it is drawn on, ticked or not.
TEST(ColorScheme, FramedControlsStandOutFromTheirSurroundings) {
  test::ImGuiHarness harness;
  for (std::uint8_t scheme : {0, 1, 2}) {
    apply_color_scheme(scheme);
    const Palette& p = palette_for(scheme);
    struct Theme {
      const char* name;
      const ImGuiStyle* style;
      std::vector<ImU32> surroundings;
    };
    const ImVec4* light = light_style().Colors;
    const ImVec4* dark = dark_style().Colors;
    const Theme themes[] = {
        // Dialogs and popups, the panels, the tree frame and search list.
        {"light", &light_style(), {u32(light[ImGuiCol_WindowBg]), u32(light[ImGuiCol_PopupBg]), rgb(p[2]), rgb(p[4])}},
        {"dark", &dark_style(), {u32(dark[ImGuiCol_WindowBg]), u32(dark[ImGuiCol_PopupBg]),
                                 over(dark[ImGuiCol_FrameBg], dark[ImGuiCol_WindowBg])}},
    };
    for (const Theme& theme : themes) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(scheme) << " " << theme.name);
      const ImVec4* c = theme.style->Colors;
      ASSERT_GE(theme.style->FrameBorderSize, 1.0f);
      const ImU32 edge = over(c[ImGuiCol_Border], c[ImGuiCol_WindowBg]);
      EXPECT_EQ(c[ImGuiCol_Border].w, 1.0f);
      for (const ImU32 around : theme.surroundings) {
        const double ratio = contrast(edge, around);
        EXPECT_GE(ratio, 3.0);
        std::printf("[ measured ] scheme %d %s: frame edge %08X against %08X: %.2f:1\n", scheme, theme.name, edge,
                    around, ratio);
      }
      // The tick of a ticked box against the box's own fill.
      const ImU32 box = over(c[ImGuiCol_FrameBg], c[ImGuiCol_WindowBg]);
      EXPECT_GE(contrast(u32(c[ImGuiCol_CheckMark]), box), 3.0);
    }
  }
}

TEST(ColorScheme, SchemeNamesReadAsEnabledTextInTheDarkTheme) {
  test::ImGuiHarness harness;
  for (std::uint8_t scheme : {0, 1, 2}) {
    apply_color_scheme(scheme);
    const ImVec4* c = dark_style().Colors;
    const ImU32 window = u32(c[ImGuiCol_WindowBg]);
    const double disabled = contrast(u32(c[ImGuiCol_TextDisabled]), window);
    EXPECT_GE(contrast(scheme_label_color(scheme, true), window), 1.5 * disabled) << static_cast<int>(scheme);
    EXPECT_EQ(scheme_label_color(scheme, false), rgb(palette_for(scheme)[0]));
  }
}

// Accent-coloured text (headings, the selected note's name, the hit list's file names, the
// notice) reads at 4.5:1 on the window, the lists and a hovered hit row, in every scheme and theme; an accent
// that already does keeps its colour.
TEST(ColorScheme, AccentTextReadsOnTheWindowTheListsAndTheirHoveredRows) {
  test::ImGuiHarness harness;
  for (std::uint8_t scheme : {0, 1, 2}) {
    apply_color_scheme(scheme);
    const Palette& p = palette_for(scheme);
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(scheme) << (dark ? " dark" : " light"));
      const ImVec4* c = (dark ? dark_style() : light_style()).Colors;
      const ImU32 window = u32(c[ImGuiCol_WindowBg]);
      const ImU32 list = dark ? over(c[ImGuiCol_FrameBg], c[ImGuiCol_WindowBg]) : rgb(p[2]);
      const ImVec4 list_vec = ImGui::ColorConvertU32ToFloat4(list);
      const std::vector<ImU32> surfaces = {window, u32(c[ImGuiCol_PopupBg]), list,
                                           over(c[ImGuiCol_FrameBgHovered], list_vec)};
      const auto least = [&](ImU32 colour) {
        double worst = 21.0;
        for (const ImU32 surface : surfaces) worst = std::min(worst, contrast(colour, surface));
        return worst;
      };
      activate_style(dark);
      const double ratio = least(accent_color());
      std::printf("[ measured ] scheme %d %s: accent text %06X at %.2f:1 at least (the palette's accent: %.2f:1)\n",
                  scheme, dark ? "dark" : "light", accent_text_rgb(dark), ratio, least(rgb(p[0])));
      EXPECT_GE(ratio, 4.5);
      if (least(rgb(p[0])) >= 4.5) {
        EXPECT_EQ(accent_text_rgb(dark), p[0]) << "already readable: unchanged";
      }
    }
  }
  activate_style(false);
}

// Status-coloured text (the sync state on the toolbar's button, idle or hovered, in the status
// window and on the settings page, the editor's mode, warnings) reads at 4.5:1 on what it is
// drawn on, in every scheme and theme; a status colour that already does keeps its value.
TEST(ColorScheme, StatusTextReadsOnEverySurface) {
  test::ImGuiHarness harness;
  struct Status {
    const char* name;
    std::uint32_t colour;
  };
  const Status statuses[] = {
      {"green", kStatusGreen}, {"grey", kStatusGrey}, {"amber", kStatusAmber}, {"red", kStatusRed}};
  for (std::uint8_t scheme : {0, 1, 2}) {
    apply_color_scheme(scheme);
    for (const bool dark : {false, true}) {
      const ImVec4* c = (dark ? dark_style() : light_style()).Colors;
      const ImVec4 window = c[ImGuiCol_WindowBg];
      const struct {
        const char* name;
        ImU32 colour;
      } surfaces[] = {
          {"window", u32(window)},
          {"popup", u32(c[ImGuiCol_PopupBg])},
          {"button", over(c[ImGuiCol_Button], window)},
          {"hovered button", over(c[ImGuiCol_ButtonHovered], window)},
      };
      activate_style(dark);
      for (const Status& status : statuses) {
        const ImU32 drawn = status_color(status.colour);
        EXPECT_EQ(drawn, rgb(status_text_rgb(status.colour, dark)));
        bool spec_reads = true;
        for (const auto& surface : surfaces) {
          SCOPED_TRACE(::testing::Message() << "scheme " << static_cast<int>(scheme) << (dark ? " dark " : " light ")
                                            << status.name << " on " << surface.name);
          EXPECT_GE(contrast(drawn, surface.colour), kTextContrast);
          spec_reads = spec_reads && contrast(rgb(status.colour), surface.colour) >= kTextContrast;
        }
        if (spec_reads) {
          EXPECT_EQ(drawn, rgb(status.colour)) << status.name << " already reads: unchanged";
        }
        std::printf("[ measured ] scheme %d %s: %s drawn as %06X\n", scheme, dark ? "dark" : "light", status.name,
                    status_text_rgb(status.colour, dark));
      }
    }
  }
  activate_style(false);
}

// Each text whose colour tells what it is, against every surface it is drawn on, in every
// scheme and theme: the red captions of the delete and the large-deletion dialogs, a search
// hit's line and column on the list and on its hovered row, the hints and sizes of the
// status bar and the sync status window, the conflict diff's lines and legend, and a
// conflict copy's name in the tree.
TEST(ColorScheme, EveryTextReadsOnItsBackground) {
  test::ImGuiHarness harness;
  for (std::uint8_t scheme : {0, 1, 2}) {
    apply_color_scheme(scheme);
    for (const bool dark : {false, true}) {
      activate_style(dark);
      const ImVec4* c = (dark ? dark_style() : light_style()).Colors;
      const ImVec4 window = c[ImGuiCol_WindowBg];
      const ImVec4 popup = c[ImGuiCol_PopupBg];
      const ImU32 list = dark ? over(c[ImGuiCol_FrameBg], window) : rgb(palette_for(scheme)[2]);
      const ImU32 hovered_row = over(c[ImGuiCol_FrameBgHovered], ImGui::ColorConvertU32ToFloat4(list));
      struct Row {
        const char* text;
        ImU32 colour;
        std::vector<std::pair<const char*, ImU32>> backgrounds;
      };
      const Row rows[] = {
          {"red caption (Delete, Allow and sync)", role_color(TextRole::DangerCaption),
           {{"dialog button", over(c[ImGuiCol_Button], popup)},
            {"hovered dialog button", over(c[ImGuiCol_ButtonHovered], popup)}}},
          {"hit line:column", role_color(TextRole::Weak), {{"list", list}}},
          {"hit line:column", role_color(TextRole::WeakOnHover), {{"hovered row", hovered_row}}},
          {"size, UTF-8, privacy note, diff legend", role_color(TextRole::Weak),
           {{"window", u32(window)}, {"popup", u32(popup)}}},
          {"diff -", role_color(TextRole::DiffRemoved), {{"window", u32(window)}}},
          {"diff +", role_color(TextRole::DiffAdded), {{"window", u32(window)}}},
          {"conflict copy's name", role_color(TextRole::ConflictName), {{"list", list}}},
          {"menu row", u32(c[ImGuiCol_Text]), {{"hovered", over(c[ImGuiCol_HeaderHovered], popup)}}},
      };
      for (const Row& row : rows) {
        for (const auto& [where, background] : row.backgrounds) {
          const double ratio = contrast(row.colour, background);
          std::printf("[ measured ] scheme %d %s: %s on %s: %.2f:1\n", scheme, dark ? "dark" : "light", row.text, where,
                      ratio);
          EXPECT_GE(ratio, kTextContrast) << "scheme " << static_cast<int>(scheme) << (dark ? " dark: " : " light: ")
                                          << row.text << " on " << where;
        }
      }
    }
  }
  activate_style(false);
}

// Buttons, fields, headers, list selections and ticks take the scheme's hue in both themes;
// the red and grey schemes used to leave them in the toolkit's blue in the dark theme.
TEST(ColorScheme, EveryFillAndMarkTakesTheSchemesHueInBothThemes) {
  test::ImGuiHarness harness;
  const auto hsv = [](const ImVec4& colour) {
    ImVec4 out;
    ImGui::ColorConvertRGBtoHSV(colour.x, colour.y, colour.z, out.x, out.y, out.z);
    return out;
  };
  for (std::uint8_t scheme : {1, 2}) {
    apply_color_scheme(scheme);
    const ImVec4 accent = hsv(ImGui::ColorConvertU32ToFloat4(rgb(palette_for(scheme)[0])));
    for (const bool dark : {false, true}) {
      const ImVec4* c = (dark ? dark_style() : light_style()).Colors;
      for (const ImGuiCol col : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered,
                                 ImGuiCol_FrameBgActive, ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive,
                                 ImGuiCol_CheckMark, ImGuiCol_SliderGrab, ImGuiCol_TextSelectedBg, ImGuiCol_TitleBgActive,
                                 ImGuiCol_NavCursor}) {
        const ImVec4 colour = hsv(c[col]);
        if (colour.y < 0.05f) continue;  // a grey has no hue to take
        const float turn = std::abs(colour.x - accent.x);
        SCOPED_TRACE(::testing::Message() << "scheme " << static_cast<int>(scheme) << (dark ? " dark " : " light ")
                                          << ImGui::GetStyleColorName(col));
        EXPECT_LE(std::min(turn, 1.0f - turn), 0.04f);
        EXPECT_LE(colour.y, accent.y * 1.15f + 0.02f) << "no more saturated than the scheme";
      }
    }
  }
}

TEST(ColorScheme, TheDarkResizeCornerIsQuietUntilUsed) {
  test::ImGuiHarness harness;
  apply_color_scheme(std::uint8_t{0});
  const ImVec4* c = dark_style().Colors;
  const ImU32 corner = over(c[ImGuiCol_ResizeGrip], c[ImGuiCol_WindowBg]);
  EXPECT_LT(contrast(corner, u32(c[ImGuiCol_WindowBg])), 1.5);
  EXPECT_GE(contrast(over(c[ImGuiCol_ResizeGripHovered], c[ImGuiCol_WindowBg]), u32(c[ImGuiCol_WindowBg])), 1.5);
}

TEST(Fade, MultipliesAlpha) {
  EXPECT_EQ(fade(rgb(0x4C9FE0), 0.35f) >> IM_COL32_A_SHIFT, 89u);
  EXPECT_EQ(fade(rgb(0x4C9FE0), 0.0f) >> IM_COL32_A_SHIFT, 0u);
  EXPECT_EQ(fade(rgb(0x4C9FE0), 2.0f) >> IM_COL32_A_SHIFT, 255u);
}

}  // namespace
}  // namespace qmrx::ui
