#include "ui/ideograph_wrap.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

#include "util/utf8.h"

namespace qmrx::ui {
namespace {

bool is_ideograph(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Marks that stay with the character before them.
bool is_closing(char32_t c) {
  return std::u32string_view(U"，。、；：！？）」』》〉】〕…,.;:!?)]}").find(c) != std::u32string_view::npos;
}

// Marks that stay with the character after them.
bool is_opening(char32_t c) { return std::u32string_view(U"（「『《〈【〔([{").find(c) != std::u32string_view::npos; }

// The text cut into pieces a line may end after; a piece's trailing space is where a line
// may end too, and is dropped there.
std::vector<std::string_view> breakable_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t pos = 0;
  char32_t previous = 0;
  while (pos < text.size()) {
    const std::size_t here = pos;
    const char32_t c = utf8::next(text, pos);
    const bool after_space = previous == U' ' && c != U' ';
    const bool around_ideograph = (is_ideograph(previous) || is_ideograph(c)) && previous != 0 && previous != U' ' &&
                                  c != U' ' && !is_closing(c) && !is_opening(previous);
    if (here > start && (after_space || around_ideograph)) {
      pieces.push_back(text.substr(start, here - start));
      start = here;
    }
    previous = c;
  }
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

std::string_view without_trailing_spaces(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

bool has_ideographs(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (is_ideograph(utf8::next(text, pos))) return true;
  }
  return false;
}

std::string break_between_ideographs(std::string_view text, float width,
                                     const std::function<float(std::string_view)>& measure) {
  std::string out;
  std::size_t paragraph_start = 0;
  while (paragraph_start <= text.size()) {
    std::size_t paragraph_end = text.find('\n', paragraph_start);
    if (paragraph_end == std::string_view::npos) paragraph_end = text.size();
    std::string line;
    for (const std::string_view piece : breakable_pieces(text.substr(paragraph_start, paragraph_end - paragraph_start))) {
      const std::string joined = line + std::string(piece);
      if (line.empty() || measure(without_trailing_spaces(joined)) <= width) {
        line = joined;
        continue;
      }
      out += without_trailing_spaces(line);
      out += '\n';
      line = std::string(piece);
    }
    out += without_trailing_spaces(line);
    if (paragraph_end == text.size()) break;
    out += '\n';
    paragraph_start = paragraph_end + 1;
  }
  return out;
}

void ideograph_wrapped_text(std::string_view text) {
  if (!has_ideographs(text)) {
    ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
    return;
  }
  // Where the toolkit's wrapping would end the line: a pushed wrap position, else the content edge.
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float wrap_pos = window->DC.TextWrapPos;
  const float width = wrap_pos >= 0.0f ? ImGui::CalcWrapWidthForPos(window->DC.CursorPos, wrap_pos)
                                       : ImGui::GetContentRegionAvail().x;
  const std::string broken = break_between_ideographs(text, width, [](std::string_view t) {
    return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
  });
  // Still wrapped by the toolkit, which cuts a Latin word wider than the whole line.
  ImGui::TextWrapped("%s", broken.c_str());
}

}  // namespace qmrx::ui
