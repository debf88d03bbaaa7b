#include <gtest/gtest.h>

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
  EXPECT_EQ(accent_color(), rgb(0xB8424F));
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

TEST(Fade, MultipliesAlpha) {
  EXPECT_EQ(fade(rgb(0x4C9FE0), 0.35f) >> IM_COL32_A_SHIFT, 89u);
  EXPECT_EQ(fade(rgb(0x4C9FE0), 0.0f) >> IM_COL32_A_SHIFT, 0u);
  EXPECT_EQ(fade(rgb(0x4C9FE0), 2.0f) >> IM_COL32_A_SHIFT, 255u);
}

}  // namespace
}  // namespace qmrx::ui
