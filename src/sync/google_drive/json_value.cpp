/*
 * Turns JSON text into a JsonValue tree and words values for error texts. parse_json_value runs
 * nlohmann's SAX parser with a Builder as its target: scalars go through add, containers through
 * open and close, and the top of the stack is the container being filled. A callback that returns
 * false ends the parse, and the Builder's error then becomes the result. Destruction flattens a
 * tree into a list instead of recursing through it.
 */
#include "sync/google_drive/json_value.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qmrx::sync::google_drive {
namespace {

// Builds JsonValue from nlohmann's SAX events; nlohmann's own DOM would merge
// repeated keys.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  JsonValue root;
  std::string error;

  bool null() override { return add(JsonValue{}); }
  bool boolean(bool value) override {
    JsonValue v;
    v.type = JsonValue::Type::Boolean;
    v.boolean = value;
    return add(std::move(v));
  }
  // The parser reports a literal with a minus sign here and one without to number_unsigned, so -5
  // becomes Integer and 5 becomes Unsigned.
  bool number_integer(number_integer_t value) override {
    JsonValue v;
    v.type = JsonValue::Type::Integer;
    v.integer = value;
    return add(std::move(v));
  }
  bool number_unsigned(number_unsigned_t value) override {
    JsonValue v;
    v.type = JsonValue::Type::Unsigned;
    v.unsigned_integer = value;
    return add(std::move(v));
  }
  // Keeps the spelling and drops the converted number, so 4.50 is quoted as 4.50. An integer too
  // large for 64 bits also arrives here and becomes a Float.
  bool number_float(number_float_t, const string_t& raw) override {
    JsonValue v;
    v.type = JsonValue::Type::Float;
    v.text = raw;
    return add(std::move(v));
  }
  bool string(string_t& value) override {
    JsonValue v;
    v.type = JsonValue::Type::String;
    v.text = std::move(value);
    return add(std::move(v));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    JsonValue v;
    v.type = JsonValue::Type::Object;
    return open(std::move(v));
  }
  // The key waits here until its value arrives; the next add or open moves it into the parent's
  // members.
  bool key(string_t& value) override {
    pending_key_ = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    JsonValue v;
    v.type = JsonValue::Type::Array;
    return open(std::move(v));
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    // "[json.exception.parse_error.101] parse error at ..." loses its bracketed tag.
    if (const auto pos = error.find("] "); error.starts_with("[json.exception") && pos != std::string::npos) {
      error.erase(0, pos + 2);
    }
    return false;
  }

 private:
  // Containers are built on a stack of pointers into their parents.
  bool add(JsonValue value) {
    // With no container open, a scalar is the whole document.
    if (stack_.empty()) {
      root = std::move(value);
      return true;
    }
    JsonValue& parent = *stack_.back();
    if (parent.type == JsonValue::Type::Object) {
      parent.members.emplace_back(std::move(pending_key_), std::move(value));
    } else {
      parent.items.push_back(std::move(value));
    }
    return true;
  }
  bool open(JsonValue value) {
    // The stack holds the containers now open, so with 256 open the next one is refused, while a
    // scalar inside the 256th still passes.
    if (stack_.size() >= kMaxJsonDepth) {
      error = fmt::format("nesting deeper than {} levels", kMaxJsonDepth);
      return false;
    }
    if (stack_.empty()) {
      root = std::move(value);
      stack_.push_back(&root);
      return true;
    }
    JsonValue& parent = *stack_.back();
    JsonValue* child = nullptr;
    if (parent.type == JsonValue::Type::Object) {
      parent.members.emplace_back(std::move(pending_key_), std::move(value));
      child = &parent.members.back().second;
    } else {
      parent.items.push_back(std::move(value));
      child = &parent.items.back();
    }
    // The pointer into the parent's vector stays valid while it is on the stack: the parent can
    // grow, and so move its elements, only after this child is closed and popped.
    stack_.push_back(child);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<JsonValue*> stack_;
  std::string pending_key_;
};

}  // namespace

JsonValue::~JsonValue() {
  // Leaves and emptied values stop here, which also ends the recursion for the values destroyed in
  // the loop below.
  if (items.empty() && members.empty()) return;
  std::vector<JsonValue> pending;
  const auto take_children = [&pending](JsonValue& value) {
    for (JsonValue& item : value.items) pending.push_back(std::move(item));
    for (auto& member : value.members) pending.push_back(std::move(member.second));
    value.items.clear();
    value.members.clear();
  };
  take_children(*this);
  while (!pending.empty()) {
    // The value is moved out before its children are appended, since growing pending would
    // invalidate a reference to its last element.
    JsonValue value = std::move(pending.back());
    pending.pop_back();
    take_children(value);
  }  // each value ends here without children
}

std::string JsonValue::describe() const {
  switch (type) {
    case Type::Boolean: return fmt::format("{} `{}`", kind(), boolean);
    case Type::Integer: return fmt::format("{} `{}`", kind(), integer);
    case Type::Unsigned: return fmt::format("{} `{}`", kind(), unsigned_integer);
    case Type::Float: return fmt::format("{} `{}`", kind(), text);
    case Type::String: return fmt::format("{} \"{}\"", kind(), text);
    default: return kind();
  }
}

std::string JsonValue::kind() const {
  switch (type) {
    case Type::Null: return "null";
    case Type::Boolean: return "boolean";
    case Type::Integer:
    case Type::Unsigned: return "integer";
    case Type::Float: return "floating point";
    case Type::String: return "string";
    case Type::Array: return "sequence";
    case Type::Object: return "map";
  }
  return "value";
}

std::expected<JsonValue, std::string> parse_json_value(std::string_view body) {
  Builder builder;
  bool ok = false;
  try {
    // The last argument makes the parse strict: text after the first value, as in "1 2", is an
    // error.
    ok = nlohmann::json::sax_parse(body, &builder, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& ex) {
    return std::unexpected(std::string(ex.what()));
  }
  if (!ok) return std::unexpected(builder.error.empty() ? std::string("invalid JSON") : builder.error);
  // root is a member, not a local variable, so without the move the whole tree would be copied.
  return std::move(builder.root);
}

}  // namespace qmrx::sync::google_drive
