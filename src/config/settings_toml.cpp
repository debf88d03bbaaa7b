// The TOML form of the settings: a hand-written writer for the fixed key order and array
// layout of the file, and a strict reader over toml++'s document tree.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <toml++/toml.h>

#include "config/settings.h"
#include "config/toml_key_parts.h"

namespace qmrx::config {
namespace {

// The words that stand for an enum's members in the file. The position of a word is the numeric
// value of its member, in both directions, so a change to the order or number of members in
// settings.h must be made here too. The general template has no body, so using an enum without its
// own list does not compile.
template <class E>
struct EnumWords;
template <>
struct EnumWords<Language> {
  static constexpr std::array<std::string_view, 2> words = {"zh", "en"};
};
template <>
struct EnumWords<ThemeChoice> {
  static constexpr std::array<std::string_view, 3> words = {"system", "light", "dark"};
};
template <>
struct EnumWords<ColorScheme> {
  static constexpr std::array<std::string_view, 3> words = {"blue", "red", "gray"};
};
template <>
struct EnumWords<StartupOpen> {
  static constexpr std::array<std::string_view, 2> words = {"todo", "last_note"};
};
template <>
struct EnumWords<DeleteProtection> {
  static constexpr std::array<std::string_view, 3> words = {"confirm", "type_name", "none"};
};
template <>
struct EnumWords<ConflictPolicy> {
  static constexpr std::array<std::string_view, 1> words = {"keep_both"};
};

// Indexes without a check, so the value must be a declared member: `ColorScheme::gray` is 2 and
// gives "gray".
template <class E>
std::string_view word_of(E value) {
  return EnumWords<E>::words[static_cast<std::size_t>(value)];
}

// ---- writing ----

std::string toml_string(std::string_view text) {
  // Builds a quoted TOML basic string. The bytes are looked at as unsigned, so those of multi-byte
  // UTF-8 characters are 0x80 or more and are copied unchanged; as signed values they would fall
  // below 0x20 and be escaped.
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += '"';
  return out;
}

std::string float_text(float value) {
  // TOML spells these values in just this way, and they must not reach the ".0" step below, which
  // would make "nan.0".
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string text = fmt::format("{}", value);
  // A whole number prints without a point, which TOML would read as an integer: 18 becomes "18.0".
  // Text with an exponent, such as "1e+20", is already a float.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

std::string bool_text(bool value) { return value ? "true" : "false"; }

// Up to one entry stays on the key's own line; more go one to a line, each with a trailing comma,
// which TOML allows in arrays.
std::string history_text(const std::vector<std::string>& history) {
  if (history.empty()) return "[]";
  if (history.size() == 1) return "[" + toml_string(history.front()) + "]";
  std::string out = "[\n";
  for (const auto& entry : history) out += "    " + toml_string(entry) + ",\n";
  out += "]";
  return out;
}

// Collects the text in call order. In TOML a key belongs to the last table header before it, so
// all top-level lines must come before the first `table` call. `take` moves the text out and is
// meant as the last call.
class Writer {
 public:
  // The value goes in as it is, so the caller must already have turned it into TOML text, quotes
  // included.
  void line(std::string_view key, std::string_view value) { text_ += fmt::format("{} = {}\n", key, value); }
  void table(std::string_view name) { text_ += fmt::format("\n[{}]\n", name); }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

// ---- reading ----

struct Reader {
  std::string_view record;  // "Settings", "SyncSettings", "GoogleSettings"

  Error wrong(std::string_view key, std::string_view wanted) const {
    return Error(fmt::format("invalid type for key `{}`: expected {} in struct {}", key, wanted, record));
  }

  // `value_exact` does not convert between types, so 1 or "true" is refused as a boolean. The same
  // holds for the other overloads, and a refused value leaves `out` as it was.
  Result<void> read(const toml::node& node, std::string_view key, bool& out) const {
    if (auto v = node.value_exact<bool>()) {
      out = *v;
      return {};
    }
    return fail(wrong(key, "a boolean"));
  }

  Result<void> read(const toml::node& node, std::string_view key, std::string& out) const {
    if (auto v = node.value_exact<std::string>()) {
      out = *v;
      return {};
    }
    return fail(wrong(key, "a string"));
  }

  Result<void> read(const toml::node& node, std::string_view key, float& out) const {
    if (auto v = node.value_exact<double>()) {
      out = static_cast<float>(*v);
      return {};
    }
    // An integer is accepted too, so a hand-written "font_size = 18" works without the ".0".
    if (auto v = node.value_exact<std::int64_t>()) {
      out = static_cast<float>(*v);
      return {};
    }
    return fail(wrong(key, "a number"));
  }

  Result<void> read(const toml::node& node, std::string_view key, std::uint32_t& out) const {
    const auto v = node.value_exact<std::int64_t>();
    if (!v) return fail(wrong(key, "an integer"));
    // Checked before the cast, which would wrap silently: 4294967296 would turn into 0. Narrower
    // limits, such as 1 to 1440 minutes, are applied later by `apply_limits`.
    if (*v < 0 || *v > std::numeric_limits<std::uint32_t>::max()) {
      return fail(fmt::format("invalid value for key `{}`: {} is out of range for u32 in struct {}", key, *v, record));
    }
    out = static_cast<std::uint32_t>(*v);
    return {};
  }

  Result<void> read(const toml::node& node, std::string_view key, std::vector<std::string>& out) const {
    const auto* array = node.as_array();
    if (!array) return fail(wrong(key, "a sequence of strings"));
    // Gathered aside first, so that a wrong element in the middle does not leave `out` half
    // filled; on success the old list is replaced, not added to.
    std::vector<std::string> values;
    for (const auto& element : *array) {
      auto v = element.value_exact<std::string>();
      if (!v) return fail(wrong(key, "a sequence of strings"));
      values.push_back(*v);
    }
    out = std::move(values);
    return {};
  }

  // Takes an enum either as its word or as a table with a single key, whose name is the word and
  // whose value is not looked at. Matching is exact, so "Dark" is not "dark".
  template <class E>
    requires std::is_enum_v<E>
  Result<void> read(const toml::node& node, std::string_view key, E& out) const {
    std::string word;
    if (auto v = node.value_exact<std::string>()) {
      word = *v;
    } else if (const auto* table = node.as_table(); table && table->size() == 1) {
      word = std::string(table->begin()->first.str());  // a one-key table naming the member
    } else {
      return fail(fmt::format("invalid type for key `{}`: wanted string or table in struct {}", key, record));
    }
    const auto& words = EnumWords<E>::words;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == word) {
        // The index is the member's value, the reverse of `word_of`.
        out = static_cast<E>(i);
        return {};
      }
    }
    std::string allowed;
    for (std::size_t i = 0; i < words.size(); ++i) {
      // Joins the words for the message: three give "`system`, `light` or `dark`", and a single
      // one stands alone because the first never gets a separator.
      allowed += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + fmt::format("`{}`", words[i]);
    }
    return fail(fmt::format("unknown variant `{}` for key `{}`, expected {}", word, key, allowed));
  }
};

// Reads a record given as a table (keys matched exactly, unknown keys ignored) or as an
// array of its values in declaration order (missing trailing values keep their defaults).
template <class Record, std::size_t N, class Fields>
Result<void> read_record(const toml::node& node, std::string_view key, std::string_view record_name,
                         const std::array<std::string_view, N>& names, Record& out, Fields&& read_field) {
  const Reader reader{record_name};
  if (const auto* table = node.as_table()) {
    // Walks the known names rather than the table, so the order of keys in the file does not
    // matter and a missing key leaves its default.
    for (std::size_t i = 0; i < N; ++i) {
      if (const auto* value = table->get(names[i])) {
        if (auto r = read_field(reader, i, *value, out); !r) return r;
      }
    }
    return {};
  }
  if (const auto* array = node.as_array()) {
    // Extra values have no field to go to, so a longer array is refused before anything is stored.
    // A shorter one fills from the front: [true, 10] sets `auto_sync` and `interval_minutes` and
    // leaves the other four.
    if (array->size() > N) {
      return fail(fmt::format("invalid length {} for key `{}`, expected struct {} with {} elements", array->size(),
                              key, record_name, N));
    }
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (auto r = read_field(reader, i, *array->get(i), out); !r) return r;
    }
    return {};
  }
  return fail(fmt::format("invalid type for key `{}`: expected struct {}", key, record_name));
}

// The position here is the index that `read_sync_field` switches on and also the place of the
// value in the array form, so a new key has to be added in both places, and at the end if existing
// arrays are to keep their meaning.
constexpr std::array<std::string_view, 6> kSyncOrder = {"auto_sync",   "interval_minutes", "paused",
                                                        "device_name", "conflict_policy",  "max_file_mb"};
constexpr std::array<std::string_view, 3> kGoogleKeys = {"client_id", "client_secret", "scope"};

Result<void> read_sync_field(const Reader& r, std::size_t i, const toml::node& v, SyncSettings& s) {
  switch (i) {
    case 0: return r.read(v, kSyncOrder[0], s.auto_sync);
    case 1: return r.read(v, kSyncOrder[1], s.interval_minutes);
    case 2: return r.read(v, kSyncOrder[2], s.paused);
    case 3: return r.read(v, kSyncOrder[3], s.device_name);
    case 4: return r.read(v, kSyncOrder[4], s.conflict_policy);
    // Reached only with 5, since `read_record` keeps the index below the number of names.
    default: return r.read(v, kSyncOrder[5], s.max_file_mb);
  }
}

// Works like `read_sync_field`, with the indices of `kGoogleKeys`.
Result<void> read_google_field(const Reader& r, std::size_t i, const toml::node& v, GoogleSettings& g) {
  switch (i) {
    case 0: return r.read(v, kGoogleKeys[0], g.client_id);
    case 1: return r.read(v, kGoogleKeys[1], g.client_secret);
    default: return r.read(v, kGoogleKeys[2], g.scope);
  }
}

Result<void> read_settings(const toml::table& root, Settings& s) {
  const Reader r{"Settings"};
  // Each known key of the top-level table, in file order, and where it goes.
  const auto field = [&](std::string_view key, auto& out) -> Result<void> {
    // An absent key is no error: the field keeps the value it had, which is the default when
    // called from `settings_from_toml`.
    if (const auto* value = root.get(key)) return r.read(*value, key, out);
    return {};
  };
  // The braced list is evaluated in full, left to right, before the loop starts. Fields after a
  // wrong one are therefore still read, and the loop then reports the first error in this order;
  // `s` may be partly filled by then.
  for (auto result : {field("language", s.language), field("theme", s.theme), field("color_scheme", s.color_scheme),
                      field("font_size", s.font_size), field("word_wrap", s.word_wrap),
                      field("show_line_numbers", s.show_line_numbers), field("notes_dir", s.notes_dir),
                      field("startup_open", s.startup_open), field("last_opened", s.last_opened),
                      field("search_history", s.search_history), field("search_ignore_case", s.search_ignore_case),
                      field("show_search_panel", s.show_search_panel), field("left_panel_width", s.left_panel_width),
                      field("right_panel_width", s.right_panel_width),
                      field("delete_protection", s.delete_protection), field("use_os_trash", s.use_os_trash)}) {
    if (!result) return result;
  }
  if (const auto* sync = root.get("sync")) {
    if (auto result = read_record(*sync, "sync", "SyncSettings", kSyncOrder, s.sync, read_sync_field); !result) {
      return result;
    }
  }
  if (const auto* google = root.get("google")) {
    if (auto result = read_record(*google, "google", "GoogleSettings", kGoogleKeys, s.google, read_google_field);
        !result) {
      return result;
    }
  }
  return {};
}

}  // namespace

// Writes every field, defaults included, under the same key names that `read_settings` looks up; a
// key changed on one side only would fall back to its default at the next load.
Result<std::string> settings_to_toml(const Settings& s) {
  Writer w;
  w.line("language", toml_string(word_of(s.language)));
  w.line("theme", toml_string(word_of(s.theme)));
  w.line("color_scheme", toml_string(word_of(s.color_scheme)));
  w.line("font_size", float_text(s.font_size));
  w.line("word_wrap", bool_text(s.word_wrap));
  w.line("show_line_numbers", bool_text(s.show_line_numbers));
  w.line("notes_dir", toml_string(s.notes_dir));
  w.line("startup_open", toml_string(word_of(s.startup_open)));
  w.line("last_opened", toml_string(s.last_opened));
  w.line("search_history", history_text(s.search_history));
  w.line("search_ignore_case", bool_text(s.search_ignore_case));
  w.line("show_search_panel", bool_text(s.show_search_panel));
  w.line("left_panel_width", float_text(s.left_panel_width));
  w.line("right_panel_width", float_text(s.right_panel_width));
  w.line("delete_protection", toml_string(word_of(s.delete_protection)));
  w.line("use_os_trash", bool_text(s.use_os_trash));
  // From here on the keys belong to a table, so a new top-level setting must be written above this
  // line.
  w.table("sync");
  w.line("auto_sync", bool_text(s.sync.auto_sync));
  w.line("interval_minutes", fmt::format("{}", s.sync.interval_minutes));
  w.line("paused", bool_text(s.sync.paused));
  w.line("device_name", toml_string(s.sync.device_name));
  w.line("conflict_policy", toml_string(word_of(s.sync.conflict_policy)));
  w.line("max_file_mb", fmt::format("{}", s.sync.max_file_mb));
  w.table("google");
  w.line("client_id", toml_string(s.google.client_id));
  w.line("client_secret", toml_string(s.google.client_secret));
  w.line("scope", toml_string(s.google.scope));
  return w.take();
}

Result<Settings> settings_from_toml(std::string_view text) {
  // Refused before the library sees it: such a key would exhaust its stack.
  if (most_toml_key_parts(text) > kMaxTomlKeyParts) {
    return fail(fmt::format("TOML parse error: a key with more than {} dotted parts", kMaxTomlKeyParts));
  }
  // Also done ahead of the parser, on the raw text. The position is worked out here because the
  // scan gives only a byte offset.
  if (const auto at = first_toml_hazard(text)) {
    const std::string_view before = text.substr(0, at->offset);
    const auto line_start = before.rfind('\n');
    const std::size_t column = line_start == std::string_view::npos ? at->offset + 1 : at->offset - line_start;
    return fail(fmt::format("TOML parse error at line {}, column {}: {}", std::ranges::count(before, '\n') + 1, column,
                            toml_hazard_text(at->hazard)));
  }
  toml::table root;
  try {
    // The library reports bad syntax by throwing; it is turned into an error value here so that
    // callers have one way of failing to handle.
    root = toml::parse(text);
  } catch (const toml::parse_error& error) {
    const auto& where = error.source().begin;
    return fail(fmt::format("TOML parse error at line {}, column {}: {}", where.line, where.column,
                            error.description()));
  }
  // Starts from the defaults, so keys missing from the text keep them. On an error the partly
  // filled record is dropped. Limits are not applied here; `read_settings_file` does that
  // afterwards.
  Settings settings;
  if (auto read = read_settings(root, settings); !read) return fail(std::move(read.error()));
  return settings;
}

}  // namespace qmrx::config
