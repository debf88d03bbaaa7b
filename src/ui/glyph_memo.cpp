/*
 * Carries the glyphs drawn in one frame over to a later run, so that they can be baked ahead of
 * need. remember_drawn_glyphs compares a frame's vertices with the baked glyphs and replaces the
 * memo; the settings handler writes it as text lines in ImGui's ini data and reads them back;
 * bake_remembered_glyphs then looks each glyph up again. All of them share one unlocked global
 * memo. The handler must be registered before ImGui loads its settings, and the fonts installed
 * before baking, because a set names its font by its index in the atlas.
 */
#include "ui/glyph_memo.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <unordered_set>

namespace qmrx::ui {

namespace {

// The memo saves work only: a memo past these is cut short rather than trusted.
constexpr std::size_t kMaxSets = 64;
// The total over all sets, not a limit for each one.
constexpr std::size_t kMaxGlyphs = 4096;
constexpr int kMaxFonts = 64;
constexpr const char* kEntryName = "First frame";

// One process draws one window, so one memo serves it.
std::vector<GlyphSet> g_memo;

// The whole token must be used up: "12x" gives nothing, not 12. The two branches exist because
// from_chars takes a base for integers only.
template <typename T>
std::optional<T> parse_number(std::string_view token, int base = 10) {
  T value{};
  const auto [end, error] = [&] {
    if constexpr (std::is_floating_point_v<T>) {
      return std::from_chars(token.data(), token.data() + token.size(), value);
    } else {
      return std::from_chars(token.data(), token.data() + token.size(), value, base);
    }
  }();
  if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return value;
}

std::size_t glyph_count(const std::vector<GlyphSet>& sets) {
  std::size_t count = 0;
  for (const auto& set : sets) count += set.codepoints.size();
  return count;
}

// A non-null result makes ImGui pass the entry's lines to read_line, which ignores the pointer and
// uses g_memo itself. Entries of another name are skipped.
void* read_open(ImGuiContext*, ImGuiSettingsHandler*, const char* name) {
  return std::string_view(name) == kEntryName ? &g_memo : nullptr;
}

// A set that would break a limit is dropped whole, while a smaller one on a later line may still
// fit.
void read_line(ImGuiContext*, ImGuiSettingsHandler*, void*, const char* line) {
  auto set = parse_glyph_set_line(line);
  if (!set || g_memo.size() >= kMaxSets || glyph_count(g_memo) + set->codepoints.size() > kMaxGlyphs) return;
  g_memo.push_back(std::move(*set));
}

void write_all(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
  if (g_memo.empty()) return;
  out->appendf("[%s][%s]\n", handler->TypeName, kEntryName);
  for (const auto& set : g_memo) out->appendf("%s\n", glyph_set_line(set).c_str());
  out->append("\n");
}

void clear_memo(ImGuiContext*, ImGuiSettingsHandler*) { g_memo.clear(); }

// Gives -1 for a font that is not in the atlas's list.
int font_index(const ImFontAtlas& atlas, const ImFont* font) {
  for (int i = 0; i < atlas.Fonts.Size; ++i) {
    if (atlas.Fonts[i] == font) return i;
  }
  return -1;
}

// Packs the exact bits of both floats into one key, u in the upper half, so corners match only
// when bit for bit equal; no tolerance is applied.
std::uint64_t uv_key(float u, float v) {
  return (std::uint64_t{std::bit_cast<std::uint32_t>(u)} << 32) | std::bit_cast<std::uint32_t>(v);
}

}  // namespace

// Writes font index, size and density, then the codepoints in hex: font 0 at size 16 and density 1
// with "A" and U+4E2D becomes "0 16 1 41 4e2d". to_chars without a precision gives the shortest
// text that reads back as the same float, so the size survives the round trip unchanged.
std::string glyph_set_line(const GlyphSet& set) {
  char buffer[32];
  std::string line = std::to_string(set.font);
  for (const float value : {set.size, set.density}) {
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    line += ' ';
    line.append(buffer, end);
  }
  for (const char32_t c : set.codepoints) {
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::uint32_t>(c), 16).ptr;
    line += ' ';
    line.append(buffer, end);
  }
  return line;
}

std::optional<GlyphSet> parse_glyph_set_line(std::string_view line) {
  std::vector<std::string_view> tokens;
  while (!line.empty()) {
    const auto start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    // For the last token find returns npos, which min turns into the rest of the line.
    const auto end = std::min(line.find(' '), line.size());
    tokens.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  if (tokens.size() < 3 || tokens.size() - 3 > kMaxGlyphs) return std::nullopt;
  const auto font = parse_number<int>(tokens[0]);
  const auto size = parse_number<float>(tokens[1]);
  const auto density = parse_number<float>(tokens[2]);
  if (!font || *font < 0 || *font >= kMaxFonts) return std::nullopt;
  // Written as a negated range so that NaN, which from_chars accepts, is refused too.
  if (!size || !(*size >= 1.0f && *size <= 512.0f)) return std::nullopt;
  if (!density || !(*density >= 0.25f && *density <= 8.0f)) return std::nullopt;
  GlyphSet set{*font, *size, *density, {}};
  for (std::size_t i = 3; i < tokens.size(); ++i) {
    const auto c = parse_number<std::uint32_t>(tokens[i], 16);
    // One bad codepoint rejects the whole line.
    if (!c || *c == 0 || *c > IM_UNICODE_CODEPOINT_MAX) return std::nullopt;
    set.codepoints.push_back(static_cast<char32_t>(*c));
  }
  return set;
}

void register_glyph_memo() {
  ImGuiSettingsHandler handler;
  handler.TypeName = "Glyphs";
  handler.TypeHash = ImHashStr(handler.TypeName);
  handler.ClearAllFn = clear_memo;
  // Clearing before a read makes loaded settings replace the memo instead of adding to it.
  handler.ReadInitFn = clear_memo;
  handler.ReadOpenFn = read_open;
  handler.ReadLineFn = read_line;
  handler.WriteAllFn = write_all;
  ImGui::AddSettingsHandler(&handler);
}

const std::vector<GlyphSet>& remembered_glyphs() { return g_memo; }

void bake_remembered_glyphs() {
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  for (const GlyphSet& set : g_memo) {
    // The settings may come from a run with more fonts installed.
    if (set.font >= atlas.Fonts.Size) continue;
    ImFontBaked* baked = atlas.Fonts[set.font]->GetFontBaked(set.size, set.density);
    if (baked == nullptr) continue;
    // The lookup is made for its side effect: a glyph not yet baked is baked now, and the result
    // is not needed.
    for (const char32_t c : set.codepoints) baked->FindGlyph(static_cast<ImWchar>(c));
  }
}

void remember_drawn_glyphs(const ImDrawData& draw_data) {
  // A drawn glyph is a quad whose first corner carries the glyph's (U0, V0). Another shape
  // at the same place of the atlas would only add a glyph to bake.
  std::unordered_set<std::uint64_t> corners;
  for (const ImDrawList* list : draw_data.CmdLists) {
    for (const ImDrawVert& vertex : list->VtxBuffer) corners.insert(uv_key(vertex.uv.x, vertex.uv.y));
  }
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  // Leaves the previous memo in place.
  if (atlas.Builder == nullptr) return;
  std::vector<GlyphSet> sets;
  for (int i = 0; i < atlas.Builder->BakedPool.Size; ++i) {
    const ImFontBaked& baked = atlas.Builder->BakedPool[i];
    const int font = font_index(atlas, baked.ContainerFont);
    if (baked.WantDestroy || font < 0) continue;
    GlyphSet drawn{font, baked.Size, baked.RasterizerDensity, {}};
    // Glyphs without visible pixels, such as the space, leave no quad to find. They are kept aside
    // and added only when the same baked size drew something visible.
    std::vector<char32_t> blank;
    for (const ImFontGlyph& glyph : baked.Glyphs) {
      if (!glyph.Visible) {
        blank.push_back(glyph.Codepoint);
      } else if (corners.contains(uv_key(glyph.U0, glyph.V0))) {
        drawn.codepoints.push_back(glyph.Codepoint);
      }
    }
    if (drawn.codepoints.empty()) continue;
    drawn.codepoints.insert(drawn.codepoints.end(), blank.begin(), blank.end());
    // Ends the collection at the first set that does not fit; those gathered so far are kept.
    if (sets.size() >= kMaxSets || glyph_count(sets) + drawn.codepoints.size() > kMaxGlyphs) break;
    sets.push_back(std::move(drawn));
  }
  g_memo = std::move(sets);
}

}  // namespace qmrx::ui
