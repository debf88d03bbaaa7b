#pragma once
// The fonts of the window: the built-in icon font, the best Traditional Chinese face the
// system has (found through fontconfig, judged by the names in the font files), and a bold
// Chinese face for the tree's names. Loaded once, before the first frame.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ImFont;

namespace qmrx::ui {

// The bytes of a font file, mapped read-only: only the pages FreeType reads become
// resident, and they stay the file's pages, not a private copy.
class FontBytes {
 public:
  // None when the file cannot be opened, is not a regular file, or is empty.
  static std::optional<FontBytes> map(const std::string& path);
  FontBytes(FontBytes&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  FontBytes& operator=(FontBytes&& other) noexcept;
  FontBytes(const FontBytes&) = delete;
  FontBytes& operator=(const FontBytes&) = delete;
  ~FontBytes();

  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<const unsigned char> span() const { return {data_, size_}; }
  // Lets go of the pages read so far (they are read again from the file when needed), so a
  // look over the whole file leaves nothing resident.
  void drop_resident_pages() const;

 private:
  FontBytes(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
};

// A face chosen by a search: the file, its mapped contents and the face within it.
struct CjkFace {
  std::string path;
  FontBytes data;
  std::uint32_t index = 0;
  std::string name;
  bool traditional = false;
};

struct FaceRecord {
  std::uint32_t index = 0;
  std::int32_t score = 0;
  std::string name;
};

// The font families the widgets draw in.
struct FontFamilies {
  ImFont* proportional = nullptr;
  ImFont* monospace = nullptr;
  ImFont* bold = nullptr;
  ImFont* icons = nullptr;
};

// The families installed by the last load_cjk_fonts.
const FontFamilies& font_families();

// The candidate files of each search: fontconfig's choices for Traditional Chinese first,
// then the well-known install paths of Linux distributions.
std::vector<std::string> regular_candidates();
std::vector<std::string> bold_candidates();

// For every face of a font file (TrueType, OpenType or a collection), its family names
// (name IDs 1 and 16) followed by its subfamily names (2 and 17), each text once per group.
std::vector<std::vector<std::string>> list_face_names(std::span<const unsigned char> data);
// A face's ascent plus descent in ems (what the toolkit's size of the face measures); none
// when the face cannot be read.
std::optional<float> height_per_em(std::span<const unsigned char> data, std::uint32_t index);
std::int32_t face_score(const std::vector<std::string>& names);
bool is_bold_face(const std::vector<std::string>& names);
std::optional<FaceRecord> best_face(std::span<const unsigned char> data);
std::optional<FaceRecord> best_bold_face(std::span<const unsigned char> data);

std::optional<CjkFace> find_cjk_face(const std::vector<std::string>& candidates);
std::optional<CjkFace> find_bold_cjk_face(const std::vector<std::string>& candidates);
std::optional<CjkFace> find_cjk_face();
std::optional<CjkFace> find_bold_cjk_face();

// Installs the families into the current ImGui context's font atlas and returns
// "{face name} ({path})" of the regular Chinese face, or "" when none was found.
std::string load_cjk_fonts();
// Installs them ahead of time (on any one thread, while no other uses ImGui); the next
// load_cjk_fonts in the same context keeps what is installed instead of doing it again.
void preload_fonts();

// The icon font built into the program.
std::span<const unsigned char> icon_font_data();

}  // namespace qmrx::ui
