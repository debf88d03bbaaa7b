#pragma once
// The three settings the predecessor kept in its "Larkspurdle.exe.config", read the way
// that product read them: a plain scan for "<add" elements with key and value
// attributes, not an XML parser (which would read some of its files differently).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"

namespace qmrx::legacy {

inline constexpr std::string_view kLegacyConfigName = "Larkspurdle.exe.config";
// A larger configuration file is not read: the three settings need a few kilobytes.
inline constexpr std::uint64_t kMaxLegacyConfigBytes = 4u << 20;

struct LegacyConfig {
  // File order, no empty entry and no entry twice; only the first entries, as many as the
  // search history keeps, since no more are used.
  std::vector<std::string> search_history;
  // Present only when the stored value parsed and is greater than 0.
  std::optional<float> font_size;
  std::optional<config::Language> language;

  bool operator==(const LegacyConfig&) const = default;
};

LegacyConfig parse_legacy_config(std::string_view text);

// The five predefined entities, "&amp;" last so that "&amp;lt;" stays "&lt;".
std::string xml_unescape(std::string_view text);

// A whole 32-bit float text: optional sign, then decimal digits with an optional
// fraction and exponent, or inf / infinity / nan in any letter case.
std::optional<float> parse_float_text(std::string_view text);

}  // namespace qmrx::legacy
