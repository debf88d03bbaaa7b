#pragma once
// The glyphs the window's first frame drew, kept in the toolkit's UI memory, so the next
// start rasterizes them on the builder thread while the window is being made instead of in
// its first frame (a glyph of a Chinese face costs about a tenth of a millisecond).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ImDrawData;

namespace qmrx::ui {

// The glyphs of one font (its place in the atlas) at one size and rasterizer density.
struct GlyphSet {
  int font = 0;
  float size = 0;
  float density = 1;
  std::vector<char32_t> codepoints;

  bool operator==(const GlyphSet&) const = default;
};

// "font size density" and the code points in hexadecimal, separated by spaces.
std::string glyph_set_line(const GlyphSet& set);
// None for a line that is not such a set or holds a value out of range.
std::optional<GlyphSet> parse_glyph_set_line(std::string_view line);

// Registers the memo with the current context's settings; before they are loaded.
void register_glyph_memo();
// What the memo holds now: read from the settings, or remembered since.
const std::vector<GlyphSet>& remembered_glyphs();
// Rasterizes the remembered glyphs into the current context's font atlas. On any one
// thread while no other uses the toolkit.
void bake_remembered_glyphs();
// Remembers the glyphs `draw_data` draws, with the blank ones (spaces) of the same fonts
// and sizes; saved with the settings from then on.
void remember_drawn_glyphs(const ImDrawData& draw_data);

}  // namespace qmrx::ui
