// The glyphs of the first frame, remembered in the UI memory and baked ahead of the next
// first frame.

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/imgui_harness.h"
#include "ui/fonts.h"
#include "ui/glyph_memo.h"
#include "ui/runner.h"

namespace qmrx::ui {
namespace {

TEST(GlyphMemoLine, ReadsBackWhatItWrites) {
  // 13.59375 is exact in binary, so it can be compared for equality after the trip through text;
  // the last set has no characters and must still come back as a set.
  for (const GlyphSet& set : {GlyphSet{1, 16.0f, 1.0f, {U' ', U'A', U'\u4E2D', U'\U0001F600'}},
                              GlyphSet{0, 13.59375f, 1.5f, {U'\uE000'}}, GlyphSet{2, 17.0f, 1.0f, {}}}) {
    const std::string line = glyph_set_line(set);
    EXPECT_EQ(parse_glyph_set_line(line), set) << line;
  }
  // The fields are font index, size, density and then the characters in hexadecimal.
  EXPECT_EQ(glyph_set_line({1, 16.0f, 1.0f, {U'A', U'\u4E2D'}}), "1 16 1 41 4e2d");
}

TEST(GlyphMemoLine, RefusesLinesThatAreNotASet) {
  // The first two lines are too short. Each of the others breaks one field: the font index (x, -1,
  // 64), the size (0, 600, nan), the density (0) or a character, where 110000 is one past the last
  // Unicode code point, 10FFFF.
  for (const char* line : {"", "1 16", "x 16 1 41", "-1 16 1 41", "64 16 1 41", "1 0 1 41", "1 600 1 41",
                           "1 nan 1 41", "1 16 0 41", "1 16 1 zz", "1 16 1 41x", "1 16 1 0", "1 16 1 110000",
                           "1 16 1 -41"}) {
    EXPECT_FALSE(parse_glyph_set_line(line)) << '"' << line << '"';
  }
  EXPECT_TRUE(parse_glyph_set_line("  1  16 1  41 "));
}

TEST(GlyphMemo, LivesInTheUiMemoryBesideTheToolkitsOwnEntries) {
  test::ImGuiHarness harness;
  // ImGui hands a settings section to the handler registered for its type, so the registration
  // comes before the load.
  register_glyph_memo();
  const std::string ini =
      "[Window][tree]\nPos=0,42\nSize=260,686\n\n"
      "[Glyphs][First frame]\n1 16 1 41 4e2d\nbroken line\n0 18 1 e000\n\n"
      "[Glyphs][Something else]\n1 12 1 42\n\n";
  ImGui::LoadIniSettingsFromMemory(ini.data(), ini.size());
  const std::vector<GlyphSet> expected = {{1, 16.0f, 1.0f, {U'A', U'\u4E2D'}}, {0, 18.0f, 1.0f, {U'\uE000'}}};
  // The broken line is dropped without losing the sets around it, and the entry of another name is
  // ignored.
  EXPECT_EQ(remembered_glyphs(), expected);

  const std::string saved = ImGui::SaveIniSettingsToMemory();
  EXPECT_NE(saved.find("[Window][tree]"), std::string::npos);
  EXPECT_NE(saved.find("[Glyphs][First frame]\n1 16 1 41 4e2d\n0 18 1 e000\n"), std::string::npos) << saved;

  // Settings without a memo leave none behind from before.
  const std::string without = "[Window][tree]\nPos=0,42\n\n";
  ImGui::LoadIniSettingsFromMemory(without.data(), without.size());
  EXPECT_TRUE(remembered_glyphs().empty());
  EXPECT_EQ(std::string(ImGui::SaveIniSettingsToMemory()).find("[Glyphs]"), std::string::npos);
}

TEST(GlyphMemo, AMemoPastItsCapIsCutShort) {
  test::ImGuiHarness harness;
  register_glyph_memo();
  std::string ini = "[Glyphs][First frame]\n";
  // 100 lines of 100 characters make 10,000, well over the cap of 4096; the memo must keep some of
  // them, not drop the whole.
  for (int line = 0; line < 100; ++line) {
    ini += "1 " + std::to_string(10 + line) + " 1";
    for (int c = 0; c < 100; ++c) ini += " " + std::to_string(0x4E00 + c);
    ini += "\n";
  }
  ImGui::LoadIniSettingsFromMemory(ini.data(), ini.size());
  std::size_t glyphs = 0;
  for (const auto& set : remembered_glyphs()) glyphs += set.codepoints.size();
  EXPECT_GT(glyphs, 0u);
  EXPECT_LE(glyphs, 4096u);
}

constexpr const char* kNotoRegular = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// A frame that draws "Hi 中文" and measures, without drawing, "Zq" and "字".
void draw_text_frame(test::ImGuiHarness& harness) {
  struct TextApp : RunnerApp {
    void update(Frame&) override {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 200));
      // The title bar draws the window's name too, so t, e and x also count as drawn.
      ImGui::Begin("text");
      ImGui::TextUnformatted("Hi 中文");
      (void)ImGui::CalcTextSize("Zq 字");
      ImGui::End();
    }
    void save() override {}
    void on_exit() override {}
  } app;
  harness.step(app);
}

// Whether `c` is rasterized in the font and size of the remembered set.
bool loaded(const GlyphSet& set, ImWchar c) {
  // IsGlyphLoaded only looks, where FindGlyph would load the glyph and so make the answer true.
  return ImGui::GetIO().Fonts->Fonts[set.font]->GetFontBaked(set.size, set.density)->IsGlyphLoaded(c);
}

TEST(GlyphMemo, TheGlyphsAFrameDrewAreBakedAtTheNextStartAndNoOthers) {
  if (!std::filesystem::exists(kNotoRegular)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  // Outlives the first harness, to carry the memo from one start to the next.
  std::string saved;
  {
    test::ImGuiHarness first_start;
    register_glyph_memo();
    load_cjk_fonts();
    draw_text_frame(first_start);
    remember_drawn_glyphs(*ImGui::GetDrawData());
    saved = ImGui::SaveIniSettingsToMemory();
  }
  ASSERT_EQ(remembered_glyphs().size(), 1u) << saved;
  // A copy, because the second start replaces the remembered sets while drawn still refers into
  // this one.
  const GlyphSet set = remembered_glyphs()[0];
  const auto& drawn = set.codepoints;
  for (char32_t c : {U'H', U'i', U' ', U'中', U'文'}) {
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), c), drawn.end()) << static_cast<int>(c);
  }
  // These were only measured, so the memo must come from the draw data and not from whatever the
  // font has loaded.
  for (char32_t c : {U'Z', U'q', U'字'}) EXPECT_EQ(std::find(drawn.begin(), drawn.end(), c), drawn.end());

  test::ImGuiHarness next_start;
  register_glyph_memo();
  ImGui::LoadIniSettingsFromMemory(saved.data(), saved.size());
  load_cjk_fonts();
  EXPECT_FALSE(loaded(set, U'中'));
  // Baking comes after the fonts are loaded, since a set names its font by its index in the atlas.
  bake_remembered_glyphs();
  for (ImWchar c : {U'H', U'i', U'中', U'文'}) EXPECT_TRUE(loaded(set, c)) << static_cast<int>(c);
  for (ImWchar c : {U'Z', U'字'}) EXPECT_FALSE(loaded(set, c)) << static_cast<int>(c);
  // The baked glyphs are what the first frame then draws with.
  draw_text_frame(next_start);
  remember_drawn_glyphs(*ImGui::GetDrawData());
  EXPECT_EQ(remembered_glyphs()[0].codepoints.size(), drawn.size());
}

}  // namespace
}  // namespace qmrx::ui
