/*
 * Checks how font files are judged and found, and how the loaded families look side by side. Names
 * are scored by script and tested for boldness, a face is picked out of a collection by score, and
 * the searches go through lists of paths. The tests built on SystemFonts read fonts installed on
 * the machine and are skipped where the regular collection is absent; the rest use literal names,
 * made-up bytes or the built-in icon font. The drawing test loads the families into ImGui and
 * compares their baked glyphs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <fstream>

#include <imgui.h>

#include "support/imgui_harness.h"
#include "ui/fonts.h"

namespace qmrx::ui {
namespace {

constexpr const char* kNotoRegular = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr const char* kNotoBold = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc";

// Opening at the end makes tellg the file's size, after which the read starts over from the front.
// The file must exist: tellg gives -1 after a failed open, which is no usable size.
std::vector<unsigned char> read(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

TEST(FaceScore, NamesScoreByTheirScriptHints) {
  const std::pair<const char*, int> cases[] = {
      {"Microsoft JhengHei", 3}, {"微軟正黑體", 3}, {"PMingLiU", 3},        {"新細明體", 3},
      {"Noto Sans CJK TC", 3},   {"PingFang HK", 2}, {"Noto Sans CJK SC", -1}, {"Noto Sans CJK JP", -1},
      {"Microsoft YaHei", 0},    {"Regular", 0},     {"Source Han Sans Hant", 3}, {"思源黑体 简", -1},
  };
  for (auto [name, score] : cases) EXPECT_EQ(face_score({name}), score) << name;
}

// The result here is the score of the last name: -1 then 0 gives 0, and 0 then -1 gives -1. No
// names at all score 0.
TEST(FaceScore, FollowsTheOrderOfTheNames) {
  EXPECT_EQ(face_score({"Noto Sans CJK JP", "Regular"}), 0);
  EXPECT_EQ(face_score({"Regular", "Noto Sans CJK JP"}), -1);
  EXPECT_EQ(face_score({}), 0);
}

TEST(BoldFace, RecognisesBoldNames) {
  EXPECT_TRUE(is_bold_face({"Noto Sans CJK TC", "Bold"}));
  EXPECT_TRUE(is_bold_face({"Some Face", "SemiBold"}));
  EXPECT_TRUE(is_bold_face({"微軟正黑體 粗體"}));
  EXPECT_FALSE(is_bold_face({"Noto Sans CJK TC", "Regular"}));
}

TEST(FaceNames, BrokenDataHasNoFaces) {
  EXPECT_TRUE(list_face_names({}).empty());
  // One byte less than the 12-byte header that font files and collections start with.
  const std::vector<unsigned char> short_file(11, 0);
  EXPECT_TRUE(list_face_names(short_file).empty());
  const std::vector<unsigned char> garbage(4096, 0x5A);
  EXPECT_TRUE(list_face_names(garbage).empty());
  // A collection header that lists more faces than the file can hold.
  std::vector<unsigned char> collection = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 200};
  // 200 faces need 200 offsets of four bytes, 800 in all, but the file ends after 64.
  collection.resize(64, 0);
  EXPECT_TRUE(list_face_names(collection).empty());
}

class SystemFonts : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kNotoRegular)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  }
};

TEST_F(SystemFonts, CollectionYieldsItsTraditionalFace) {
  const auto data = read(kNotoRegular);
  const auto faces = list_face_names(data);
  ASSERT_GE(faces.size(), 5u);
  ASSERT_FALSE(faces[3].empty());
  EXPECT_EQ(faces[3][0], "Noto Sans CJK TC");
  const auto best = best_face(data);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->index, 3u);
  EXPECT_EQ(best->score, 3);
  EXPECT_EQ(best->name, "Noto Sans CJK TC");
}

TEST_F(SystemFonts, SearchStopsAtTheFirstTraditionalFace) {
  // The missing path is passed over, not treated as the end of the search.
  const auto face = find_cjk_face({"/nonexistent/font.ttc", kNotoRegular});
  ASSERT_TRUE(face);
  EXPECT_EQ(face->path, kNotoRegular);
  EXPECT_EQ(face->index, 3u);
  EXPECT_TRUE(face->traditional);
  EXPECT_FALSE(find_cjk_face({"/nonexistent/a.ttc", "/nonexistent/b.ttc"}));
}

TEST_F(SystemFonts, BoldSearchFindsTheBoldTraditionalFace) {
  // The fixture only looks for the regular collection, so the bold one needs its own check.
  if (!std::filesystem::exists(kNotoBold)) GTEST_SKIP();
  const auto face = find_bold_cjk_face({kNotoBold});
  ASSERT_TRUE(face);
  EXPECT_EQ(face->index, 3u);
  // The regular collection has no bold face, so it is never a bold candidate.
  EXPECT_FALSE(find_bold_cjk_face({kNotoRegular}));
}

TEST_F(SystemFonts, CandidatesPutFontconfigsTraditionalChoiceFirst) {
  const auto candidates = regular_candidates();
  ASSERT_FALSE(candidates.empty());
  const auto face = find_cjk_face(candidates);
  ASSERT_TRUE(face);
  EXPECT_TRUE(face->traditional);
}

// A glyph of a family at a size, as the toolkit bakes it (a copy: baking the next glyph
// may move the table).
std::optional<ImFontGlyph> glyph(ImFont* font, float size, ImWchar c) {
  // FindGlyph returns the fallback glyph for a character the font lacks, so a value here does not
  // prove that c is in the font.
  const ImFontGlyph* found = font->GetFontBaked(size)->FindGlyph(c);
  return found ? std::optional<ImFontGlyph>(*found) : std::nullopt;
}
float height(const std::optional<ImFontGlyph>& g) { return g->Y1 - g->Y0; }

// The em of a family's first source at `size`: the toolkit's size is its ascent plus descent.
float em_of_first_source(ImFont* font, float size) {
  const ImFontConfig* first = font->Sources[0];
  const auto* data = static_cast<const unsigned char*>(first->FontData);
  const auto per_em = height_per_em({data, static_cast<std::size_t>(first->FontDataSize)}, first->FontNo);
  // At a height of 1.25 per em, a size of 20 gives an em of 16; without a known height the size
  // itself is returned.
  return size / per_em.value_or(1.0f);
}

TEST_F(SystemFonts, ChineseIsDrawnAtTheEmOfTheLatinTextBesideIt) {
  test::ImGuiHarness harness;
  load_cjk_fonts();
  harness.step(nullptr);
  const FontFamilies& families = font_families();
  for (ImFont* font : {families.proportional, families.bold}) {
    for (const float size : {12.0f, 16.0f, 17.0f}) {
      SCOPED_TRACE(::testing::Message() << (font == families.bold ? "bold " : "regular ") << size);
      const auto han = glyph(font, size, U'\u4E2D');  // 中, one em wide in every Chinese face
      const auto latin = glyph(font, size, 'H');
      ASSERT_TRUE(han && latin);
      // An advance rounded to whole pixels is off by up to 0.5, which the tolerance of 0.6 allows.
      EXPECT_NEAR(han->AdvanceX, em_of_first_source(font, size), 0.6f);
      // A Chinese character stands at least as tall as a Latin capital of the same text.
      EXPECT_GE(height(han), height(latin));
      std::printf("[ measured ] %s %.0f: 中 %.0f px, H %.0f px\n", font == families.bold ? "bold" : "regular", size,
                  height(han), height(latin));
    }
  }
  // Bold captions (Restore, Import) are as large as the regular ones beside them.
  EXPECT_NEAR(height(glyph(families.bold, 16.0f, 'H')), height(glyph(families.proportional, 16.0f, 'H')), 1.0f);
  EXPECT_NEAR(em_of_first_source(families.bold, 16.0f), em_of_first_source(families.proportional, 16.0f), 0.6f);
}

TEST(IconFont, IsBuiltIn) {
  const auto data = icon_font_data();
  ASSERT_GT(data.size(), 100'000u);
  EXPECT_FALSE(list_face_names(data).empty());
}

}  // namespace
}  // namespace qmrx::ui
