#include "ui/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <unicode/uchar.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "ui/icons.h"
#include "ui/sfnt_tables.h"
#include "ui/style.h"
#include "util/log.h"
#include "util/unicode.h"
#include "util/utf8.h"

extern "C" const unsigned char qmrx_icon_font_data[];
extern "C" const unsigned char qmrx_icon_font_end[];

namespace qmrx::ui {

namespace {

// Well-known install paths of Chinese fonts on Linux, tried after fontconfig's choices.
constexpr std::string_view kRegularPaths[] = {
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJKtc-Regular.otf",
    "/usr/share/fonts/noto-cjk/NotoSansCJKtc-Regular.otf",
    "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc",
    "/usr/share/fonts/truetype/arphic/uming.ttc",
    "/usr/share/fonts/truetype/arphic/ukai.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/wenquanyi/wqy-microhei/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/google-droid/DroidSansFallbackFull.ttf",
};
constexpr std::string_view kBoldPaths[] = {
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Bold.ttc",
    "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Bold.ttc",
    "/usr/share/fonts/noto/NotoSansCJK-Bold.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
};

constexpr int kMaxFontconfigFiles = 8;

FontFamilies g_families;

struct FreeTypeLibrary {
  FT_Library library = nullptr;
  FreeTypeLibrary() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  ~FreeTypeLibrary() {
    if (library) FT_Done_FreeType(library);
  }
};

struct FaceCloser {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceCloser>;

FacePtr open_face(FT_Library library, std::span<const unsigned char> data, FT_Long index) {
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), index, &face) != 0) return {};
  return FacePtr(face);
}

std::vector<std::string> tokens_of(const std::string& lowered) {
  std::vector<std::string> tokens;
  std::string token;
  for (char32_t c : utf8::to_u32(lowered)) {
    if (u_isalnum(static_cast<UChar32>(c))) {
      utf8::append(token, c);
    } else if (!token.empty()) {
      tokens.push_back(std::move(token));
      token.clear();
    }
  }
  if (!token.empty()) tokens.push_back(std::move(token));
  return tokens;
}

std::int32_t name_score(const std::string& name) {
  const std::string lowered = unicode::lowercase_full(name);
  const auto tokens = tokens_of(lowered);
  auto has_token = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& token) {
      return std::find(words.begin(), words.end(), token) != words.end();
    });
  };
  auto contains = [](const std::string& text, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view part) { return text.find(part) != std::string::npos; });
  };
  if (has_token({"tc", "hant", "tw"})) return 3;
  if (contains(lowered, {"traditional", "jhenghei", "mingliu"}) || contains(name, {"繁", "正黑", "明體"})) return 3;
  if (has_token({"hk"}) || contains(name, {"香港"})) return 2;
  if (has_token({"sc", "hans", "gb"})) return -1;
  if (has_token({"jp", "kr"})) return -1;
  if (contains(lowered, {"simplified"}) || contains(name, {"简"})) return -1;
  return 0;
}

std::optional<FaceRecord> best_of(std::span<const unsigned char> data, bool bold_only) {
  const auto faces = list_face_names(data);
  std::optional<FaceRecord> best;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (bold_only && !is_bold_face(faces[i])) continue;
    FaceRecord record{static_cast<std::uint32_t>(i), face_score(faces[i]), faces[i].empty() ? "" : faces[i][0]};
    if (!best || record.score > best->score) best = std::move(record);
  }
  return best;
}

// Font data the atlas is handed as its own (so it does not copy it) that lives elsewhere:
// a file mapping kept for the life of the process or the built-in icon font. The atlas's
// free skips these; everything else goes to free() as with ImGui's own allocator.
constexpr std::size_t kMaxLent = 16;
std::atomic<const void*> g_lent[kMaxLent];

bool is_lent(const void* p) {
  for (const auto& slot : g_lent) {
    const void* lent = slot.load(std::memory_order_acquire);
    if (lent == nullptr) return false;
    if (lent == p) return true;
  }
  return false;
}

// Called on the UI thread only, before the atlas holds the pointer.
void* lend(const void* p) {
  for (auto& slot : g_lent) {
    const void* lent = slot.load(std::memory_order_acquire);
    if (lent == p) break;
    if (lent == nullptr) {
      slot.store(p, std::memory_order_release);
      break;
    }
  }
  return const_cast<void*>(p);
}

void* atlas_alloc(std::size_t size, void*) { return std::malloc(size); }
void atlas_free(void* p, void*) {
  if (p != nullptr && is_lent(p)) return;
  std::free(p);
}

// Adds a font source whose bytes the atlas uses in place. Without room to record the
// loan the atlas makes its own copy, as it does for any borrowed data.
ImFont* add_source(ImFontAtlas& atlas, std::span<const unsigned char> data, ImFontConfig config) {
  void* bytes = lend(data.data());
  config.FontDataOwnedByAtlas = is_lent(bytes);
  return atlas.AddFontFromMemoryTTF(bytes, static_cast<int>(data.size()), 0.0f, &config);
}

bool fontconfig_ready() {
  static std::once_flag init_once;
  static bool initialised = false;
  std::call_once(init_once, [] { initialised = FcInit() == FcTrue; });
  return initialised;
}

// Font files fontconfig offers for Traditional Chinese, best match first.
std::vector<std::string> fontconfig_files(bool bold) {
  std::vector<std::string> files;
  if (!fontconfig_ready()) return files;

  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Noto Sans CJK TC"));
  FcLangSet* langs = FcLangSetCreate();
  FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("zh-tw"));
  FcPatternAddLangSet(pattern, FC_LANG, langs);
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  if (set) {
    for (int i = 0; i < set->nfont && static_cast<int>(files.size()) < kMaxFontconfigFiles; ++i) {
      FcLangSet* font_langs = nullptr;
      if (FcPatternGetLangSet(set->fonts[i], FC_LANG, 0, &font_langs) != FcResultMatch) continue;
      if (FcLangSetHasLang(font_langs, reinterpret_cast<const FcChar8*>("zh-tw")) == FcLangDifferentLang) continue;
      FcChar8* file = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
      std::string path(reinterpret_cast<const char*>(file));
      if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(std::move(path));
    }
    FcFontSetDestroy(set);
  }
  FcLangSetDestroy(langs);
  FcPatternDestroy(pattern);
  return files;
}

// The desktop's sans-serif face for Latin text, in place of the toolkit's bitmap-style font.
std::optional<std::string> latin_face_file(bool bold) {
  if (!fontconfig_ready()) return std::nullopt;
  const char* name = bold ? "sans-serif:lang=en:weight=bold" : "sans-serif:lang=en:weight=regular";
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
  if (!pattern) return std::nullopt;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  std::optional<std::string> path;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* file = nullptr;
    int index = 0;
    // Only a single-face file: the face index of a collection would have to travel along.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch && index == 0) {
      path = reinterpret_cast<const char*>(file);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return path;
}

std::vector<std::string> with_known_paths(std::vector<std::string> files, std::span<const std::string_view> known) {
  for (std::string_view path : known) {
    if (std::find(files.begin(), files.end(), path) == files.end()) files.emplace_back(path);
  }
  return files;
}

// The Latin faces, mapped once: the regular one and, for the bold family, the bold one.
std::optional<FontBytes> g_latin;
std::optional<FontBytes> g_latin_bold;

// What the searches found, kept for the life of the process: a font context made again
// (a test's fresh context) installs the same faces without reading the files again.
struct ChosenFace {
  std::string path;
  std::uint32_t index = 0;
  std::string name;
  bool traditional = false;
  // Mapped for the life of the process; every font context uses the same pages.
  std::optional<FontBytes> bytes;
};
struct FontChoice {
  std::optional<ChosenFace> regular;
  std::optional<ChosenFace> bold;
};
std::optional<FontChoice> g_choice;

FontChoice choose_fonts() {
  const auto logger = log::get(log::target::fonts);
  FontChoice choice;
  if (auto regular = find_cjk_face()) {
    logger->info("CJK font: {} (face {}, \"{}\", traditional={})", regular->path, regular->index, regular->name,
                 regular->traditional);
    choice.regular = ChosenFace{regular->path, regular->index, regular->name, regular->traditional,
                                std::move(regular->data)};
  } else {
    logger->warn("no CJK system font found; Chinese text may not render");
  }
  if (auto bold = find_bold_cjk_face()) {
    logger->info("bold font: {} (face {}, \"{}\")", bold->path, bold->index, bold->name);
    choice.bold = ChosenFace{bold->path, bold->index, bold->name, bold->traditional, std::move(bold->data)};
  } else {
    logger->warn("no bold CJK font found; tree names use the regular face");
  }
  for (const bool bold : {false, true}) {
    auto file = latin_face_file(bold);
    if (!file) continue;
    if (auto bytes = FontBytes::map(*file); bytes && best_face(bytes->span())) {
      (bold ? g_latin_bold : g_latin) = std::move(bytes);
    }
  }
  return choice;
}

// The toolkit sizes a face by its ascent plus descent, not by its em; a Chinese face, whose
// ascent and descent are larger, would come out smaller than the Latin face it is merged
// into. Each source of a family is therefore given a size in proportion to its own ascent
// plus descent, so that the toolkit's scaling of merged sources gives all of them the em of
// the family's first source. Sources left at 0 take the first source's size, as before.
float em_matched_size(const FontBytes& bytes, std::uint32_t index) {
  return kBaseFontSize * height_per_em(bytes.span(), index).value_or(1.0f);
}

// The first source of the proportional family: the desktop's sans-serif face when it can
// be read, else the toolkit's built-in font.
ImFont* add_latin(ImFontAtlas& atlas) {
  if (g_latin) {
    ImFontConfig config;
    config.SizePixels = em_matched_size(*g_latin, 0);
    std::snprintf(config.Name, sizeof config.Name, "%s", "latin");
    return add_source(atlas, g_latin->span(), config);
  }
  return atlas.AddFontDefault();
}

ImFont* add_icon_source(ImFontAtlas& atlas, bool merge) {
  ImFontConfig config;
  config.MergeMode = merge;
  std::snprintf(config.Name, sizeof config.Name, "%s", "noto-emoji-mono");
  return add_source(atlas, icon_font_data(), config);
}

// A face at the em of its family (see em_matched_size); without a sized first source (the
// toolkit's built-in font) a merged face keeps the family's size.
ImFont* add_face(ImFontAtlas& atlas, const FontBytes& bytes, std::uint32_t index, const char* name, bool merge,
                 bool em_matched) {
  ImFontConfig config;
  config.MergeMode = merge;
  config.FontNo = index;
  if (em_matched) config.SizePixels = em_matched_size(bytes, index);
  std::snprintf(config.Name, sizeof config.Name, "%s", name);
  return add_source(atlas, bytes.span(), config);
}

}  // namespace

const FontFamilies& font_families() { return g_families; }

std::span<const unsigned char> icon_font_data() {
  return {qmrx_icon_font_data, static_cast<std::size_t>(qmrx_icon_font_end - qmrx_icon_font_data)};
}

std::vector<std::string> regular_candidates() { return with_known_paths(fontconfig_files(false), kRegularPaths); }
std::vector<std::string> bold_candidates() { return with_known_paths(fontconfig_files(true), kBoldPaths); }

std::optional<float> height_per_em(std::span<const unsigned char> data, std::uint32_t index) {
  const auto offsets = sfnt_face_offsets(data);
  if (offsets && index < offsets->size()) {
    const auto metrics = sfnt_metrics(data, (*offsets)[index]);
    if (metrics && metrics->units_per_em != 0 && (metrics->ascender != 0 || metrics->descender != 0)) {
      if (metrics->ascender - metrics->descender <= 0) return std::nullopt;
      return static_cast<float>(metrics->ascender - metrics->descender) / static_cast<float>(metrics->units_per_em);
    }
  }
  // A face without horizontal-header heights: FreeType takes them from its other tables.
  static FreeTypeLibrary freetype;
  if (!freetype.library) return std::nullopt;
  const auto face = open_face(freetype.library, data, static_cast<FT_Long>(index));
  if (!face || face->units_per_EM == 0 || face->ascender - face->descender <= 0) return std::nullopt;
  return static_cast<float>(face->ascender - face->descender) / static_cast<float>(face->units_per_EM);
}

std::vector<std::vector<std::string>> list_face_names(std::span<const unsigned char> data) {
  std::vector<std::vector<std::string>> faces;
  const auto offsets = sfnt_face_offsets(data);
  if (!offsets) return faces;
  for (const std::uint32_t offset : *offsets) {
    faces.push_back(sfnt_face_names(data, offset).value_or(std::vector<std::string>{}));
  }
  return faces;
}

std::int32_t face_score(const std::vector<std::string>& names) {
  std::int32_t score = 0;
  for (const auto& name : names) {
    const std::int32_t s = name_score(name);
    score = score == 0 ? s : std::max(score, s);
  }
  return score;
}

bool is_bold_face(const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [](const std::string& name) {
    const std::string lowered = unicode::lowercase_full(name);
    return lowered.find("bold") != std::string::npos || lowered.find("粗") != std::string::npos;
  });
}

std::optional<FaceRecord> best_face(std::span<const unsigned char> data) { return best_of(data, false); }
std::optional<FaceRecord> best_bold_face(std::span<const unsigned char> data) { return best_of(data, true); }

std::optional<CjkFace> find_cjk_face(const std::vector<std::string>& candidates) {
  std::optional<CjkFace> fallback;
  for (const auto& path : candidates) {
    auto bytes = FontBytes::map(path);
    if (!bytes) continue;
    const auto best = best_face(bytes->span());
    bytes->drop_resident_pages();
    const FaceRecord record = best.value_or(FaceRecord{});
    if (best && best->score >= 3) {
      return CjkFace{path, std::move(*bytes), record.index, record.name, true};
    }
    if (!fallback) fallback = CjkFace{path, std::move(*bytes), record.index, record.name, false};
  }
  return fallback;
}

std::optional<CjkFace> find_bold_cjk_face(const std::vector<std::string>& candidates) {
  std::optional<CjkFace> fallback;
  for (const auto& path : candidates) {
    auto bytes = FontBytes::map(path);
    if (!bytes) continue;
    const auto best = best_bold_face(bytes->span());
    bytes->drop_resident_pages();
    if (!best || best->score < 0) continue;
    if (best->score >= 3) return CjkFace{path, std::move(*bytes), best->index, best->name, true};
    if (!fallback) fallback = CjkFace{path, std::move(*bytes), best->index, best->name, false};
  }
  return fallback;
}

std::optional<CjkFace> find_cjk_face() { return find_cjk_face(regular_candidates()); }
std::optional<CjkFace> find_bold_cjk_face() { return find_bold_cjk_face(bold_candidates()); }

namespace {
// The context whose atlas preload_fonts filled and not yet handed to load_cjk_fonts.
ImGuiContext* g_preloaded = nullptr;
std::string g_preloaded_description;
std::string install_fonts();
}  // namespace

void preload_fonts() {
  g_preloaded_description = install_fonts();
  g_preloaded = ImGui::GetCurrentContext();
}

std::string load_cjk_fonts() {
  if (g_preloaded != nullptr && g_preloaded == ImGui::GetCurrentContext()) {
    g_preloaded = nullptr;
    return std::move(g_preloaded_description);
  }
  return install_fonts();
}

namespace {
std::string install_fonts() {
  // The same malloc and free as ImGui's own, except that the font data lent to the atlas
  // is never freed; safe to install while blocks of the default ones are live.
  ImGui::SetAllocatorFunctions(atlas_alloc, atlas_free);
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  atlas.Clear();

  // Family "icons": the built-in icon font alone.
  ImFont* icons = add_icon_source(atlas, false);
  for (const IconRemap& remap : icon_remaps()) icons->AddRemapChar(remap.from, remap.to);

  if (!g_choice) g_choice = choose_fonts();
  auto& regular = g_choice->regular;
  auto& bold = g_choice->bold;
  const FontBytes* regular_bytes = regular && regular->bytes ? &*regular->bytes : nullptr;
  const FontBytes* bold_bytes = bold && bold->bytes ? &*bold->bytes : nullptr;
  std::string description;
  if (regular) description = fmt::format("{} ({})", regular->name, regular->path);

  // Proportional: the Latin face, then the Chinese face at the same em, then the icon font
  // for symbols neither of them has. The monospace family is the same list.
  ImFont* proportional = add_latin(atlas);
  if (regular_bytes) add_face(atlas, *regular_bytes, regular->index, "cjk", true, g_latin.has_value());
  add_icon_source(atlas, true);

  // Bold: the desktop's bold Latin face, then the bold Chinese face at the same em (so bold
  // text is as large as the regular text beside it), then the icons. Without a bold Latin
  // face the bold Chinese face comes first and draws the Latin letters too. The regular
  // Chinese face is left out of this list: every bold candidate covers the same characters,
  // and a second copy of a 20 MB face would double start-up work.
  ImFont* bold_font = proportional;
  if (bold_bytes && g_latin_bold) {
    bold_font = add_face(atlas, *g_latin_bold, 0, "latin-bold", false, true);
    add_face(atlas, *bold_bytes, bold->index, "cjk-bold", true, true);
    add_icon_source(atlas, true);
  } else if (bold_bytes) {
    bold_font = add_face(atlas, *bold_bytes, bold->index, "cjk-bold", false, false);
    add_icon_source(atlas, true);
  }

  g_families = FontFamilies{proportional, proportional, bold_font, icons};
  ImGui::GetIO().FontDefault = proportional;
  return description;
}
}  // namespace

}  // namespace qmrx::ui

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps a few blocks of its parsed configuration unreachable for the life of the
// process; the leak checker is told so, nothing of ours is hidden.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace qmrx::ui {

std::optional<FontBytes> FontBytes::map(const std::string& path) {
  // Opened without blocking, so a FIFO or device in place of a font file is refused, not
  // waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  void* mapped = MAP_FAILED;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    mapped = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);
  if (mapped == MAP_FAILED) return std::nullopt;
  // FreeType reads a few tables and the outlines of the glyphs drawn, scattered over the
  // file: read ahead of none of them.
  ::madvise(mapped, static_cast<std::size_t>(st.st_size), MADV_RANDOM);
  return FontBytes(static_cast<const unsigned char*>(mapped), static_cast<std::size_t>(st.st_size));
}

void FontBytes::drop_resident_pages() const {
  if (data_) ::madvise(const_cast<unsigned char*>(data_), size_, MADV_DONTNEED);
}

FontBytes& FontBytes::operator=(FontBytes&& other) noexcept {
  if (this != &other) {
    if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

FontBytes::~FontBytes() {
  if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
}

}  // namespace qmrx::ui
