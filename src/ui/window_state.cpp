/*
 * Turns a window state into a small parenthesised text and back. Writing is one format call, with
 * the toolkit's text escaped by quoted(). Reading is a single pass in which read() takes the outer
 * record and read_window() the nested one, both built on small scanning helpers that move the
 * shared position pos_ forward. A failed step returns an error carrying that position, so the
 * caller gets a complete state or none.
 */
#include "ui/window_state.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>

namespace qmrx::ui {

namespace {

// The escapes written here must match the ones string() accepts; other bytes go out unchanged.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

// A reader of exactly the shape window_state_to_text writes; fields may come in any order
// and unknown ones are refused, so a damaged file is noticed rather than half read.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Result<WindowState> read() {
    WindowState state;
    if (!expect('(')) return error("expected '('");
    bool have_window = false;
    // The end of the text needs no check of its own: peek() gives '\0' there, identifier() comes
    // back empty, and a record cut short ends in an error instead of looping on.
    while (true) {
      skip_space();
      if (peek() == ')') {
        ++pos_;
        break;
      }
      auto key = identifier();
      if (key.empty() || !expect(':')) return error("expected a field");
      if (key == "window") {
        // A repeated window field is read into the same state, so its later values replace the
        // earlier ones.
        if (auto ok = read_window(state); !ok) return fail(ok.error());
        have_window = true;
      } else if (key == "ui_memory") {
        auto text = string();
        if (!text) return error("expected a text for ui_memory");
        state.ui_memory = std::move(*text);
      } else {
        return error(fmt::format("unknown field {}", key));
      }
      skip_space();
      // The comma is optional, and one may stand before the closing parenthesis, as in the
      // writer's own output.
      if (peek() == ',') ++pos_;
    }
    skip_space();
    if (pos_ != text_.size()) return error("text after the record");
    if (!have_window) return error("no window field");
    // Also catches a width or height that was left out, since both start at 0.
    if (state.width <= 0 || state.height <= 0) return error("window size must be positive");
    return state;
  }

 private:
  Result<void> read_window(WindowState& state) {
    if (!expect('(')) return error("expected '(' after window");
    while (true) {
      skip_space();
      if (peek() == ')') {
        ++pos_;
        return {};
      }
      auto key = identifier();
      if (key.empty() || !expect(':')) return error("expected a window field");
      skip_space();
      if (key == "maximized" || key == "fullscreen") {
        auto word = identifier();
        // The whole word is compared, so "truex" is refused rather than read as true.
        if (word != "true" && word != "false") return error(fmt::format("{} must be true or false", key));
        (key == "maximized" ? state.maximized : state.fullscreen) = word == "true";
      } else if (key == "x" || key == "y" || key == "width" || key == "height") {
        // Stops at the first character that is not a digit: "800.5" gives 800, and the "." is then
        // refused as a missing field name.
        auto number = integer();
        if (!number) return error(fmt::format("{} must be a whole number", key));
        if (key == "x") state.x = *number;
        if (key == "y") state.y = *number;
        if (key == "width") state.width = *number;
        if (key == "height") state.height = *number;
      } else {
        return error(fmt::format("unknown window field {}", key));
      }
      skip_space();
      if (peek() == ',') ++pos_;
    }
  }

  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void skip_space() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool expect(char c) {
    skip_space();
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  std::string_view identifier() {
    skip_space();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
      ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }
  // Needs the position already on the number, because from_chars skips no white space. A minus
  // sign is accepted, a plus sign is not, and a value outside the range of int gives nothing.
  std::optional<int> integer() {
    int value = 0;
    const char* begin = text_.data() + pos_;
    auto [end, ec] = std::from_chars(begin, text_.data() + text_.size(), value);
    if (ec != std::errc{} || end == begin) return std::nullopt;
    pos_ += static_cast<std::size_t>(end - begin);
    return value;
  }
  // Undoes quoted(). An unknown escape or a missing closing quote gives nothing, never a shortened
  // text.
  std::optional<std::string> string() {
    skip_space();
    if (peek() != '"') return std::nullopt;
    ++pos_;
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      switch (text_[pos_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }
  // The position is where reading stopped, often just past the culprit: "(foo: 1)" reports the
  // unknown field at byte 5, after the colon.
  std::unexpected<Error> error(std::string what) const {
    return fail(Error(fmt::format("{} at byte {}", what, pos_)));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string window_state_to_text(const WindowState& state) {
  std::string position;
  // A position is written when both coordinates are known; one alone is dropped.
  if (state.x && state.y) position = fmt::format("x: {}, y: {}, ", *state.x, *state.y);
  return fmt::format(
      "(\n    window: ({}width: {}, height: {}, maximized: {}, fullscreen: {}),\n    ui_memory: {},\n)\n", position,
      state.width, state.height, state.maximized, state.fullscreen, quoted(state.ui_memory));
}

Result<WindowState> parse_window_state(std::string_view text) { return Reader(text).read(); }

}  // namespace qmrx::ui
