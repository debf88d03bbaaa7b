#pragma once
// A parsed JSON document that keeps every member of an object in order, duplicates
// included, and tells integers, unsigned integers and fractions apart, so the record
// readers can refuse a repeated key and name the kind of a wrong value.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qmrx::sync::google_drive {

// Deeper nesting is refused while reading: no Drive or token record comes near it.
inline constexpr std::size_t kMaxJsonDepth = 256;

struct JsonValue {
  enum class Type { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

  JsonValue() = default;
  JsonValue(const JsonValue&) = default;
  JsonValue(JsonValue&&) noexcept = default;
  JsonValue& operator=(const JsonValue&) = default;
  JsonValue& operator=(JsonValue&&) noexcept = default;
  // Takes nested values apart one level at a time, so no depth can exhaust the stack.
  ~JsonValue();

  Type type = Type::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  std::string text;  // String: the value; Float: the number as written
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // How a wrong value is described in a read error: "null", "boolean `true`",
  // "integer `5`", "floating point `4.5`", "string \"x\"", "sequence", "map".
  std::string describe() const;
  // The same without the value: "string", "integer", "map".
  std::string kind() const;
};

// One JSON value with nothing but white space around it, nested at most kMaxJsonDepth
// levels; the error is the JSON reader's own description.
std::expected<JsonValue, std::string> parse_json_value(std::string_view body);

}  // namespace qmrx::sync::google_drive
