/*
 * Draws the status bar as one row: the left side shows one text, chosen in the order busy task,
 * fresh notice, default text; the right side collects its items in a list and paints them from the
 * right edge. The texts come from small functions that read the App each frame. note_char_count,
 * char_count_text and encoding_text use app.open_note unchecked, so call them only with a note
 * open, as show_status_bar does. The only state kept here is the last character count.
 */
#include "ui/spinner.h"
#include "ui/status_bar.h"

#include <imgui.h>
#include <fmt/format.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/app.h"
#include "ui/editor_panel_state.h"
#include "ui/style.h"
#include "util/time.h"

namespace qmrx::ui {

namespace {

struct Item {
  std::string text;
  ImU32 color;
};

ImU32 weak_color() { return ImGui::GetColorU32(ImGuiCol_TextDisabled); }

void label(std::string_view text, ImU32 color) {
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

}  // namespace

// Rounds to the nearest whole number: 15.5 reads 16px.
std::string font_size_text(float font_size) { return fmt::format("{}px", static_cast<long>(std::lround(font_size))); }

// Shown every frame: the editor already keeps the count of the text it mirrors; any other
// text is counted once per revision.
std::size_t note_char_count(const app::App& app) {
  const GapText& text = app.open_note->text;
  if (app.editor_state && app.editor_state->field.editing().mirrors(text)) {
    return app.editor_state->field.editing().buffer().char_count();
  }
  static std::uint64_t counted_revision = 0;
  static std::size_t count = 0;
  // The revision alone is the key, so this relies on texts with different contents having
  // different revisions.
  if (counted_revision != text.revision()) {
    count = count_chars(text, 0, text.size());
    counted_revision = text.revision();
  }
  return count;
}

std::string char_count_text(const app::App& app) { return fmt::format("{} {}", note_char_count(app), app.text(76)); }

std::string position_text(const app::App& app) {
  return fmt::format("{} {}, {} {}", app.text(74), app.editor_view.line, app.text(75), app.editor_view.column);
}

std::string_view encoding_text(const app::App& app) {
  // A lossy note shows this mark even when it had a byte order mark.
  if (app.open_note->lossy) return "\u2260UTF-8";
  return app.open_note->had_bom ? "UTF-8 BOM" : "UTF-8";
}

// A notice exactly kNoticeSeconds old is already gone.
bool notice_visible(double notice_time, double now) { return now - notice_time < app::kNoticeSeconds; }

void show_status_bar(const app::App& app) {
  const float row = ImGui::GetFrameHeight();
  // Centres the text in the row: a 26-point row with 16-point text gives 5.
  const float text_offset = (row - ImGui::GetTextLineHeight()) * 0.5f;
  const float top = ImGui::GetCursorPosY();

  // Left part.
  ImGui::SetCursorPosY(top + text_offset);
  if (app.busy_text) {
    ImGui::SetCursorPosY(top);
    spinner(row);
    ImGui::SameLine();
    // SameLine went back to the spinner's height, so the text offset is set again.
    ImGui::SetCursorPosY(top + text_offset);
    label(*app.busy_text, ImGui::GetColorU32(ImGuiCol_Text));
  } else if (app.notice && notice_visible(app.notice->time, app.ui->time())) {
    label(app.notice->text, accent_color());
  } else {
    label(app.text(77), weak_color());
  }

  // Right part, laid out from the right edge leftwards.
  std::vector<Item> items;
  items.push_back({font_size_text(app.settings.font_size), weak_color()});
  if (app.open_note) {
    if (app.open_note->editing) {
      items.push_back({std::string(app.text(72)), status_color(kStatusGreen)});
    } else {
      items.push_back({std::string(app.text(71)), status_color(kStatusGrey)});
    }
    items.push_back({std::string(encoding_text(app)), app.open_note->lossy ? status_color(kStatusAmber) : weak_color()});
    items.push_back({char_count_text(app), ImGui::GetColorU32(ImGuiCol_Text)});
    items.push_back({position_text(app), ImGui::GetColorU32(ImGuiCol_Text)});
  }
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // The label ended its line, so the cursor is at the left edge again and this sum is the right
  // edge, however long the label is.
  float x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 window_pos = ImGui::GetWindowPos();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ImVec2 size = ImGui::CalcTextSize(items[i].text.c_str());
    // From 800, a text 30 wide starts at 770; with a spacing of 8 the separator stands at 762 and
    // the next text ends at 754.
    x -= size.x;
    const ImVec2 at(window_pos.x + x, window_pos.y + top + text_offset);
    draw->AddText(at, items[i].color, items[i].text.c_str());
    if (i + 1 < items.size()) {
      x -= spacing;
      const float sx = window_pos.x + x;
      draw->AddLine(ImVec2(sx, window_pos.y + top + 4.0f), ImVec2(sx, window_pos.y + top + row - 4.0f),
                    ImGui::GetColorU32(ImGuiCol_Separator));
      x -= spacing;
    }
  }
}

std::string format_local_time(std::string_view text) {
  const auto time = parse_rfc3339(text);
  if (!time) return std::string(text);
  return format_local(*time, "%Y-%m-%d %H:%M:%S");
}

}  // namespace qmrx::ui
