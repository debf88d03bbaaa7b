#pragma once
// The few tables of a TrueType or OpenType file (or collection) the font search reads, taken
// straight from the file's bytes. Opening each face with FreeType to read its names parses far
// more (a Chinese face's glyph tables above all), and the search looks at every face of every
// candidate file before the first frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qmrx::ui {

// Where each face's table directory starts: one offset for a single font, one per face for a
// collection. None when the data is not a font file or its header lies about its size.
std::optional<std::vector<std::uint32_t>> sfnt_face_offsets(std::span<const unsigned char> data);

// The face's family names (name IDs 1 and 16) followed by its subfamily names (2 and 17), in
// the name table's order, each text once per group; Unicode and Windows names as UTF-16BE,
// Macintosh Roman ones as Latin-1. None when the face has no readable name table.
std::optional<std::vector<std::string>> sfnt_face_names(std::span<const unsigned char> data, std::uint32_t face_offset);

struct SfntMetrics {
  std::uint16_t units_per_em = 0;
  std::int16_t ascender = 0;   // the horizontal header's
  std::int16_t descender = 0;  // negative below the baseline
};
// None when the face has no readable head or hhea table.
std::optional<SfntMetrics> sfnt_metrics(std::span<const unsigned char> data, std::uint32_t face_offset);

}  // namespace qmrx::ui
