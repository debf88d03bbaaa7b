/*
 * Reads the faces, names and vertical metrics of a font straight from its big-endian bytes.
 * sfnt_face_offsets finds where each face's directory starts; one such offset then goes to
 * sfnt_face_names or sfnt_metrics, which find their tables through `table`. Table offsets count
 * from the start of the file, so these calls need the whole file's bytes, for a collection's face
 * too. A read past the end shows up as an empty optional from u16_at or u32_at, and no state is
 * kept between calls.
 */
#include "ui/sfnt_tables.h"

#include <algorithm>
#include <string_view>

#include "util/utf8.h"

namespace qmrx::ui {
namespace {

constexpr std::uint16_t kFamily = 1, kSubfamily = 2, kTypographicFamily = 16, kTypographicSubfamily = 17;

std::optional<std::uint32_t> u32_at(std::span<const unsigned char> d, std::size_t at) {
  if (at + 4 > d.size()) return std::nullopt;
  return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) | (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}

std::optional<std::uint16_t> u16_at(std::span<const unsigned char> d, std::size_t at) {
  if (at + 2 > d.size()) return std::nullopt;
  return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}

bool is_sfnt_version(std::uint32_t version) {
  return version == 0x00010000 || version == 0x4F54544F /* OTTO */ || version == 0x74727565 /* true */ ||
         version == 0x74797031 /* typ1 */;
}

// The bytes of the table tagged `tag` of the face whose directory is at `face`.
std::optional<std::span<const unsigned char>> table(std::span<const unsigned char> d, std::uint32_t face,
                                                    std::string_view tag) {
  // A 12-byte header, then 16-byte records: record 2 of a face at 0 starts at byte 44.
  const auto version = u32_at(d, face);
  const auto count = u16_at(d, std::size_t{face} + 4);
  if (!version || !count || !is_sfnt_version(*version)) return std::nullopt;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t record = std::size_t{face} + 12 + 16 * i;
    if (record + 16 > d.size()) return std::nullopt;
    if (std::string_view(reinterpret_cast<const char*>(d.data() + record), 4) != tag) continue;
    // Both reads lie inside the record checked above, so neither can be empty.
    const auto offset = u32_at(d, record + 8);
    const auto length = u32_at(d, record + 12);
    if (std::size_t{*offset} + *length > d.size()) return std::nullopt;
    return d.subspan(*offset, *length);
  }
  return std::nullopt;
}

// Joins surrogate pairs and turns a lone surrogate into U+FFFD; D83D DE00 gives 0x10000 + (0x3D <<
// 10) + 0x200 = 0x1F600. An odd byte count is refused, while no bytes give an empty string.
std::optional<std::string> utf16be(std::span<const unsigned char> bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t unit = (static_cast<char32_t>(bytes[i]) << 8) | bytes[i + 1];
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = (static_cast<char32_t>(bytes[i + 2]) << 8) | bytes[i + 3];
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        // Skips the low half; the loop's own step skips the high half.
        i += 2;
      }
    }
    if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
    utf8::append(out, unit);
  }
  return out;
}

std::optional<std::string> decode(std::uint16_t platform, std::uint16_t encoding, std::span<const unsigned char> bytes) {
  // Unicode; Windows Symbol, Unicode BMP and UCS-4; Macintosh Roman.
  if (platform == 0 || (platform == 3 && (encoding == 0 || encoding == 1 || encoding == 10))) return utf16be(bytes);
  if (platform == 1 && encoding == 0) {
    std::string out;
    for (const unsigned char c : bytes) utf8::append(out, c);
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> sfnt_face_offsets(std::span<const unsigned char> data) {
  const auto tag = u32_at(data, 0);
  if (!tag) return std::nullopt;
  if (*tag != 0x74746366 /* ttcf */) {
    if (!is_sfnt_version(*tag)) return std::nullopt;
    return std::vector<std::uint32_t>{0};
  }
  const auto count = u32_at(data, 8);
  // Counted in 64 bits: in 32 a count of 0x40000000 times 4 would wrap to 0 and pass. Once this
  // holds, the reads below cannot be empty.
  if (!count || 12 + std::uint64_t{*count} * 4 > data.size()) return std::nullopt;
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t i = 0; i < *count; ++i) offsets.push_back(*u32_at(data, 12 + std::size_t{i} * 4));
  return offsets;
}

std::optional<std::vector<std::string>> sfnt_face_names(std::span<const unsigned char> data, std::uint32_t face_offset) {
  const auto names = table(data, face_offset, "name");
  if (!names) return std::nullopt;
  const auto count = u16_at(*names, 2);
  const auto strings = u16_at(*names, 4);
  if (!count || !strings) return std::nullopt;
  std::vector<std::string> families;
  std::vector<std::string> subfamilies;
  for (std::size_t i = 0; i < *count; ++i) {
    const std::size_t record = 6 + 12 * i;
    // A name table cut short still yields the names read so far.
    if (record + 12 > names->size()) break;
    const std::uint16_t platform = *u16_at(*names, record);
    const std::uint16_t encoding = *u16_at(*names, record + 2);
    const std::uint16_t id = *u16_at(*names, record + 6);
    const std::size_t length = *u16_at(*names, record + 8);
    // A name's offset counts from the string area, whose own offset counts from the start of the
    // name table: 30 and 12 give byte 42.
    const std::size_t offset = std::size_t{*strings} + *u16_at(*names, record + 10);
    std::vector<std::string>* group = id == kFamily || id == kTypographicFamily         ? &families
                                      : id == kSubfamily || id == kTypographicSubfamily ? &subfamilies
                                                                                        : nullptr;
    if (!group || offset + length > names->size()) continue;
    auto text = decode(platform, encoding, names->subspan(offset, length));
    // The same name often stands in several platform records; comparing the decoded text keeps one
    // of each.
    if (!text || std::find(group->begin(), group->end(), *text) != group->end()) continue;
    group->push_back(std::move(*text));
  }
  // The duplicate check ran within each group, so a text in both stays twice.
  families.insert(families.end(), std::make_move_iterator(subfamilies.begin()), std::make_move_iterator(subfamilies.end()));
  return families;
}

std::optional<SfntMetrics> sfnt_metrics(std::span<const unsigned char> data, std::uint32_t face_offset) {
  const auto head = table(data, face_offset, "head");
  const auto hhea = table(data, face_offset, "hhea");
  if (!head || !hhea) return std::nullopt;
  const auto units = u16_at(*head, 18);
  const auto ascender = u16_at(*hhea, 4);
  const auto descender = u16_at(*hhea, 6);
  if (!units || !ascender || !descender) return std::nullopt;
  // The two heights are signed: 0xFF38 becomes -200.
  return SfntMetrics{*units, static_cast<std::int16_t>(*ascender), static_cast<std::int16_t>(*descender)};
}

}  // namespace qmrx::ui
