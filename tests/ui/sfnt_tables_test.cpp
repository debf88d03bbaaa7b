// The font search's own reading of name, head and hhea tables against FreeType's, face by
// face, on the installed Chinese collections, the desktop's Latin faces and the built-in icons.

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui/fonts.h"
#include "ui/sfnt_tables.h"

namespace qmrx::ui {
namespace {

std::vector<unsigned char> read(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// FreeType's family and subfamily names of a face, grouped as the search groups them
// (only the UTF-16BE ones, which is what these fonts carry).
std::vector<std::string> freetype_names(FT_Face face) {
  std::vector<std::string> families, subfamilies;
  for (FT_UInt i = 0; i < FT_Get_Sfnt_Name_Count(face); ++i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
    const bool family = name.name_id == 1 || name.name_id == 16;
    const bool subfamily = name.name_id == 2 || name.name_id == 17;
    const bool utf16 = name.platform_id == 0 || (name.platform_id == 3 && (name.encoding_id == 1 || name.encoding_id == 10));
    if ((!family && !subfamily) || !utf16) continue;
    std::u16string units;
    for (FT_UInt b = 0; b + 1 < name.string_len; b += 2) units += static_cast<char16_t>((name.string[b] << 8) | name.string[b + 1]);
    std::string text;
    for (char16_t u : units) {  // these fonts' names stay in the BMP
      if (u < 0x80) {
        text += static_cast<char>(u);
      } else if (u < 0x800) {
        text += static_cast<char>(0xC0 | (u >> 6));
        text += static_cast<char>(0x80 | (u & 0x3F));
      } else {
        text += static_cast<char>(0xE0 | (u >> 12));
        text += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (u & 0x3F));
      }
    }
    auto& group = family ? families : subfamilies;
    if (std::find(group.begin(), group.end(), text) == group.end()) group.push_back(text);
  }
  families.insert(families.end(), subfamilies.begin(), subfamilies.end());
  return families;
}

TEST(SfntTables, AgreeWithFreeTypeOnEveryFace) {
  std::vector<std::vector<unsigned char>> files;
  for (const auto& path : regular_candidates()) {
    if (std::filesystem::exists(path)) files.push_back(read(path));
  }
  const auto icons = icon_font_data();
  files.emplace_back(icons.begin(), icons.end());
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (const auto& data : files) {
    const auto offsets = sfnt_face_offsets(data);
    ASSERT_TRUE(offsets);
    for (std::size_t i = 0; i < offsets->size(); ++i) {
      SCOPED_TRACE(i);
      FT_Face face = nullptr;
      ASSERT_EQ(FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), static_cast<FT_Long>(i), &face), 0);
      if (offsets->size() == 1) {
        EXPECT_EQ(face->num_faces, 1);
      }
      EXPECT_EQ(sfnt_face_names(data, (*offsets)[i]), freetype_names(face));
      const auto metrics = sfnt_metrics(data, (*offsets)[i]);
      ASSERT_TRUE(metrics);
      EXPECT_EQ(metrics->units_per_em, face->units_per_EM);
      EXPECT_EQ(metrics->ascender, face->ascender);
      EXPECT_EQ(metrics->descender, face->descender);
      FT_Done_Face(face);
    }
  }
  FT_Done_FreeType(library);
}

TEST(SfntTables, DataThatIsNoFontHasNoFaces) {
  EXPECT_FALSE(sfnt_face_offsets({}));
  const std::vector<unsigned char> garbage(4096, 0x5A);
  EXPECT_FALSE(sfnt_face_offsets(garbage));
  // A single font whose directory promises more tables than the file holds.
  std::vector<unsigned char> cut = {0, 1, 0, 0, 0, 40};
  cut.resize(30, 0);
  EXPECT_FALSE(sfnt_face_names(cut, 0));
  EXPECT_FALSE(sfnt_metrics(cut, 0));
}

}  // namespace
}  // namespace qmrx::ui
