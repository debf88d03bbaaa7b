/*
 * Fills lines greedily: text is cut into tokens at spaces and newlines, tokens into pieces after
 * each slash, and a piece joins the current line while the measured result fits. Measuring is
 * passed in as a function, so the breaking itself needs no font; the label function supplies the
 * current one.
 */
#include "ui/name_wrap.h"

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "util/utf8.h"

namespace qmrx::ui {
namespace {

// A token split after each "/", the separator kept with the piece before it.
std::vector<std::string_view> path_pieces(std::string_view token) {
  // "a/b/c" gives "a/", "b/" and "c"; a token ending in "/" gives no empty last piece.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t slash = token.find('/'); slash != std::string_view::npos; slash = token.find('/', slash + 1)) {
    pieces.push_back(token.substr(start, slash + 1 - start));
    start = slash + 1;
  }
  if (start < token.size()) pieces.push_back(token.substr(start));
  return pieces;
}

}  // namespace

std::string break_at_names(std::string_view text, float width, const std::function<float(std::string_view)>& measure) {
  std::string out;
  std::string line;
  // Adds a piece to the line, opening a new line first when it would not fit.
  const auto place = [&](std::string_view piece, bool after_space) {
    std::string joined = line;
    // The space is measured with its piece and dropped when the piece moves to a new line.
    if (after_space && !line.empty()) joined += ' ';
    joined += piece;
    // An empty line takes a piece of any width; otherwise an overlong name would leave a blank
    // line before it.
    if (line.empty() || measure(joined) <= width) {
      line = std::move(joined);
      return;
    }
    out += line;
    out += '\n';
    line = std::string(piece);
  };
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(" \n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view token = text.substr(start, end - start);
    // Repeated spaces yield empty tokens, which are skipped, so a run of them comes out as one.
    const bool spaced = start > 0 && text[start - 1] == ' ';
    if (!token.empty()) {
      const auto pieces = path_pieces(token);
      for (std::size_t i = 0; i < pieces.size(); ++i) place(pieces[i], spaced && i == 0);
    }
    if (end < text.size() && text[end] == '\n') {
      out += line;
      out += '\n';
      line.clear();
    }
    start = end + 1;
  }
  out += line;
  return out;
}

void name_wrapped_label(std::string_view text) {
  const float width = ImGui::GetContentRegionAvail().x;
  const std::string broken = break_at_names(text, width, [](std::string_view t) {
    return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
  });
  ImGui::TextWrapped("%s", broken.c_str());
}

std::string cut_to_width(std::string_view text, float width, const std::function<float(std::string_view)>& measure) {
  constexpr std::string_view kEllipsis = "\u2026";
  if (measure(text) <= width) return std::string(text);
  // The ellipsis takes its share first: with a width of 100 and an ellipsis of 10, the text may
  // fill 90.
  const float room = std::max(width - measure(kEllipsis), 0.0f);
  std::size_t end = text.size();
  while (end > 0 && measure(text.substr(0, end)) > room) end = utf8::floor_boundary(text, end - 1);
  return std::string(text.substr(0, end)) + std::string(kEllipsis);
}

}  // namespace qmrx::ui
