#include <gtest/gtest.h>

#include <imgui.h>

#include "support/imgui_harness.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "util/utf8.h"

namespace qmrx::ui {
namespace {

// Each icon is drawn through its private-use character; the icon family must draw it as the
// icon's emoji, with the emoji's own glyph (not the fallback), at every size it is used.
TEST(IconGlyphs, PrivateUseCharactersDrawTheirEmoji) {
  test::ImGuiHarness harness;
  load_cjk_fonts();
  harness.step(nullptr);
  ImFont* icons = font_families().icons;
  ASSERT_NE(icons, nullptr);
  for (float size : {14.0f, 18.0f, 20.0f}) {
    ImFontBaked* baked = icons->GetFontBaked(size);
    for (std::size_t i = 0; i < kIconCount; ++i) {
      const Icon icon = static_cast<Icon>(i);
      const auto glyph = utf8::to_u32(std::string(icon_glyph(icon)));
      ASSERT_EQ(glyph.size(), 1u);
      EXPECT_GE(glyph[0], 0xE000u);
      EXPECT_LE(glyph[0], 0xF8FFu);
      // Copies: loading a glyph may move the ones loaded before.
      const ImFontGlyph* found = baked->FindGlyphNoFallback(static_cast<ImWchar>(glyph[0]));
      ASSERT_NE(found, nullptr) << "icon " << i << " at " << size;
      const ImFontGlyph drawn = *found;
      found = baked->FindGlyphNoFallback(static_cast<ImWchar>(icon_code_point(icon)));
      ASSERT_NE(found, nullptr) << "icon " << i << " at " << size;
      const ImFontGlyph emoji = *found;
      EXPECT_EQ(drawn.AdvanceX, emoji.AdvanceX);
      EXPECT_EQ(drawn.X1 - drawn.X0, emoji.X1 - emoji.X0);
      EXPECT_EQ(drawn.Y1 - drawn.Y0, emoji.Y1 - emoji.Y0);
    }
  }
}

TEST(IconGlyphs, FolderIconsShareTheirEmoji) {
  EXPECT_EQ(icon_code_point(Icon::Folder), U'\U0001F4C1');
  EXPECT_EQ(icon_code_point(Icon::TreeFolder), U'\U0001F4C1');
  EXPECT_NE(icon_glyph(Icon::Folder), icon_glyph(Icon::TreeFolder));
  EXPECT_EQ(icon_code_point(Icon::Copy), U'\U0001F4D1');
}

}  // namespace
}  // namespace qmrx::ui
