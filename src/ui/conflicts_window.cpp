/*
 * Draws the conflicts window: dismissible notices on top, below them the list of conflict copies
 * and, beside it, the chosen pair as a diff or a merge editor. conflicts_window_frame clears
 * g_layout, stops early while the list is being made or when there is nothing to show, and
 * otherwise draws both parts. Selection and merge text change directly in the state, whereas
 * decisions about files and notices are only written to the results for the caller.
 * size_conflicts_window sets the size and position of the next window, so it has to run before
 * that window begins.
 */
#include "ui/conflicts_window.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "ui/fonts.h"
#include "ui/name_wrap.h"
#include "ui/spinner.h"
#include "ui/status_bar.h"
#include "ui/string_input.h"
#include "ui/style.h"
#include "ui/wrap_row.h"

namespace qmrx::ui {

namespace {

// Shared limit of the diff, the editor and the estimated list: longer content scrolls instead of
// stretching the window.
constexpr float kMaxAreaHeight = 320.0f;
constexpr float kSmallScale = 0.85f;
// Shared by the title and the lookup by name. ImGui hashes a name from ### on, so both mean the
// same window in whatever language the title is.
constexpr const char* kWindowId = "###conflicts";

// Filled while a frame is drawn and emptied at the start of the next one.
ConflictsWindowLayout g_layout;

ImRect last_item_rect() { return ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

void text(std::string_view t) { ImGui::TextUnformatted(t.data(), t.data() + t.size()); }

void colored_text(std::string_view t, ImU32 color) {
  ImGui::PushStyleColor(ImGuiCol_Text, color);
  text(t);
  ImGui::PopStyleColor();
}

// The caption doubles as the ImGui id, so a caption that appears several times needs an id scope
// around it, as sync_notice_row provides.
bool button(std::string_view caption, bool small = false) {
  const std::string label(caption);
  const bool clicked = small ? ImGui::SmallButton(label.c_str()) : ImGui::Button(label.c_str());
  g_layout.buttons.emplace_back(label, last_item_rect());
  return clicked;
}

float text_width(std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; }

void sync_notice_row(const sync::ConflictRecord& record, const UiTexts& texts, ConflictsWindowResults& results) {
  ImGui::PushID(static_cast<int>(record.id));
  WrapRow row;
  ImFont* bold = font_families().bold;
  // The font is set before measuring, because the row needs the width of the text as it will be
  // drawn. The smaller font below is pushed early for the same reason.
  if (bold) ImGui::PushFont(bold, 0.0f);
  row.next(text_width(record.path));
  text(record.path);
  if (bold) ImGui::PopFont();

  const std::string_view detail = record.detail ? std::string_view(*record.detail) : std::string_view();
  row.next(text_width(detail));
  text(detail);

  ImGui::PushFont(nullptr, kBaseFontSize * kSmallScale);
  const std::string when = format_local_time(record.created_at);
  row.next(text_width(when));
  colored_text(when, ImGui::GetColorU32(ImGuiCol_TextDisabled));
  row.next(button_width(texts[158]));
  // Only the id is noted; the notice is drawn as long as sync_notices returns its record.
  if (button(texts[158], true)) results.dismissed = record.id;
  ImGui::PopFont();
  ImGui::PopID();
  g_layout.notices.push_back(record.path);
}

void sync_notices_list(const std::vector<const sync::ConflictRecord*>& notices, const UiTexts& texts,
                       ConflictsWindowResults& results) {
  for (const sync::ConflictRecord* record : notices) sync_notice_row(*record, texts, results);
}

void conflict_copy_list(ConflictsWindowState& state, const std::filesystem::path& notes_dir) {
  if (ImGui::BeginChild("conf_list")) {
    // A click is kept until the loop has ended, since select_conflict_row receives the very state
    // whose copies are being walked.
    std::optional<std::size_t> clicked;
    for (std::size_t i = 0; i < state.copies.size(); ++i) {
      const std::string label = fmt::format("\u26A0 {}", state.copies[i].copy_path);
      ImGui::PushID(static_cast<int>(i));
      // The path is drawn as plain text over an unlabelled row: a path is never read as an id.
      const ImVec2 pos = ImGui::GetCursorPos();
      if (ImGui::Selectable("##conf_row", state.selected == i, ImGuiSelectableFlags_AllowOverlap,
                            ImVec2(0.0f, ImGui::GetTextLineHeight()))) {
        clicked = i;
      }
      // Rectangle and hover belong to the item submitted last, so both are read before the text is
      // drawn.
      const ImRect rect = last_item_rect();
      const bool hovered = ImGui::IsItemHovered();
      // Back to the start of the row: the text then lands on the selectable instead of below it.
      ImGui::SetCursorPos(pos);
      // A name longer than the list ends in "…"; the whole path shows on hover.
      const std::string shown = cut_to_width(label, std::max(rect.GetWidth(), 10.0f),
                                             [](std::string_view t) { return text_width(t); });
      text(shown);
      // Shown only for a shortened name. Passing the path through "%s" keeps a percent sign in it
      // from being read as a format.
      if (hovered && shown != label) ImGui::SetTooltip("%s", label.c_str());
      ImGui::PopID();
      g_layout.rows.emplace_back(label, rect);
    }
    if (clicked) select_conflict_row(state, *clicked, notes_dir);
  }
  ImGui::EndChild();
}

// The height of a scrolling area: its content, but no more than 320 points.
float area_height(std::size_t rows, float row_height) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Three rows of 20 points with a padding of 8 and a scrollbar of 14 take 60 + 16 + 14 = 90;
  // twenty rows would take 430 and are held at 320.
  const float content = static_cast<float>(rows) * row_height + style.WindowPadding.y * 2 + style.ScrollbarSize;
  return std::min(content, kMaxAreaHeight);
}

void conflict_diff_view(const ConflictsWindowState& state) {
  const std::string_view this_text = state.loaded->first;
  const std::string_view other_text = state.loaded->second;
  const ImU32 normal = ImGui::GetColorU32(ImGuiCol_Text);
  // Only the ranges the clipper hands out are formatted, which keeps long diffs cheap;
  // g_layout.diff_lines therefore holds those lines, not the whole diff. Clipping relies on rows
  // of equal height.
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(state.diff.size()));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const DiffViewLine& line = state.diff[static_cast<std::size_t>(i)];
      // Unchanged lines get two spaces, so in the monospace font their text lines up with that of
      // marked lines.
      const auto [prefix, color] = line.kind == sync::DiffLineKind::Removed ? std::pair{"- ", role_color(TextRole::DiffRemoved)}
                                   : line.kind == sync::DiffLineKind::Added ? std::pair{"+ ", role_color(TextRole::DiffAdded)}
                                                                            : std::pair{"  ", normal};
      std::string shown = prefix;
      shown += diff_line_text(line, this_text, other_text);
      colored_text(shown, color);
      g_layout.diff_lines.emplace_back(std::move(shown), color);
    }
  }
}

void conflict_choice_buttons(ConflictsWindowState& state, const UiTexts& texts, ConflictsWindowResults& results) {
  // Needs a selection. The index put into the results refers to state.copies as it is in this
  // frame and loses its meaning once that list is rebuilt.
  const std::size_t index = *state.selected;
  WrapRow row;
  row.next(button_width(texts[151]));
  if (button(texts[151])) results.chosen.emplace(index, ConflictChoice::KeepLocal{});
  row.next(button_width(texts[152]));
  if (button(texts[152])) results.chosen.emplace(index, ConflictChoice::KeepOther{});
  row.next(button_width(texts[153]));
  if (button(texts[153])) results.chosen.emplace(index, ConflictChoice::KeepBoth{});
  // Merging by hand takes two files, so a copy without an original offers just the first three
  // choices.
  if (state.copies[index].original_path) {
    row.next(button_width(texts[154]));
    if (button(texts[154])) start_manual_merge(state, texts[149], texts[150]);
  }
}

// The editor's height: its text, at least four rows, at most 320 points.
float merge_editor_height(const std::string& merge_text) {
  const float row = ImGui::GetTextLineHeight();
  // One more than the line breaks: "a\nb" counts as 2 and an empty text as 1.
  const auto lines = static_cast<std::size_t>(std::count(merge_text.begin(), merge_text.end(), '\n')) + 1;
  // With rows of 20 points, window padding 8, scrollbar 14 and frame padding 3, one line asks for
  // 50 and is raised to 4 * 20 + 6 = 86.
  return std::clamp(area_height(lines, row), row * 4 + ImGui::GetStyle().FramePadding.y * 2, kMaxAreaHeight);
}

// Fills the "merge" area; the editor scrolls its own text.
void merge_text_editor(std::string& merge_text) {
  // ImGui edits the string's own buffer. The added one is room for the terminator, and the
  // callback resizes the string when the typed text outgrows it. The negative sizes stretch the
  // field to the edges of the child.
  ImGui::InputTextMultiline("##merge_text", merge_text.data(), merge_text.capacity() + 1, ImVec2(-FLT_MIN, -FLT_MIN),
                            ImGuiInputTextFlags_CallbackResize, resize_string_callback, &merge_text);
  g_layout.merge_editor = true;
}

void merge_buttons(ConflictsWindowState& state, const UiTexts& texts, ConflictsWindowResults& results) {
  // The text is copied into the choice, and merge_text stays set, so the editor remains open until
  // the state is changed elsewhere.
  if (button(texts[155])) results.chosen.emplace(*state.selected, ConflictChoice::Merged{*state.merge_text});
  ImGui::SameLine();
  // Discards the edited text. Its absence is what brings the diff back in the next frame.
  if (button(texts[7])) state.merge_text.reset();
}

// Requires a selection and loaded texts, which show_conflicts_window checks beforehand.
void pair_view(ConflictsWindowState& state, const UiTexts& texts, ConflictsWindowResults& results) {
  const sync::ConflictCopyEntry& entry = state.copies[*state.selected];
  // Without an original, the first line holds a notice in amber instead of a path.
  std::string first = entry.original_path ? fmt::format("{}: {}", texts[149], *entry.original_path)
                                          : std::string(texts[157]);
  // Long paths wrap after a "/" within the column instead of running past its edge.
  if (!entry.original_path) ImGui::PushStyleColor(ImGuiCol_Text, status_color(kConflictAmber));
  name_wrapped_label(first);
  if (!entry.original_path) ImGui::PopStyleColor();
  std::string second = fmt::format("{}: {}", texts[150], entry.copy_path);
  name_wrapped_label(second);
  g_layout.path_lines = {std::move(first), std::move(second)};

  ImFont* mono = font_families().monospace;
  // The presence of merge_text alone selects the mode. It is tested before the buttons are drawn,
  // so a merge started there opens its editor in the next frame.
  if (!state.merge_text) {
    if (mono) ImGui::PushFont(mono, 0.0f);
    const float height = area_height(state.diff.size(), ImGui::GetTextLineHeightWithSpacing());
    if (ImGui::BeginChild("diff", ImVec2(0.0f, height), ImGuiChildFlags_Borders, ImGuiWindowFlags_HorizontalScrollbar)) {
      conflict_diff_view(state);
    }
    ImGui::EndChild();
    if (mono) ImGui::PopFont();
    ImGui::PushFont(nullptr, kBaseFontSize * kSmallScale);
    colored_text(fmt::format("- {}   + {}", texts[149], texts[150]), ImGui::GetColorU32(ImGuiCol_TextDisabled));
    ImGui::PopFont();
    conflict_choice_buttons(state, texts, results);
    return;
  }

  if (mono) ImGui::PushFont(mono, 0.0f);
  const float height = merge_editor_height(*state.merge_text);
  if (ImGui::BeginChild("merge", ImVec2(0.0f, height), ImGuiChildFlags_None, ImGuiWindowFlags_NoScrollbar)) {
    merge_text_editor(*state.merge_text);
  }
  ImGui::EndChild();
  if (mono) ImGui::PopFont();
  merge_buttons(state, texts, results);
}

void show_conflicts_window(ConflictsWindowState& state, const std::filesystem::path& notes_dir, const UiTexts& texts,
                           ConflictsWindowResults& results) {
  if (!ImGui::BeginTable("conf_columns", 2, ImGuiTableFlags_SizingStretchSame)) return;
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  conflict_copy_list(state, notes_dir);
  ImGui::TableSetColumnIndex(1);
  // The list was drawn just before, so a row clicked in this frame already counts. Without loaded
  // texts the right column stays empty.
  if (state.selected && state.loaded) pair_view(state, texts, results);
  ImGui::EndTable();
}

}  // namespace

void conflicts_window_frame(ConflictsWindowState& state, const std::vector<sync::ConflictRecord>& records,
                            const std::filesystem::path& notes_dir, const UiTexts& texts,
                            ConflictsWindowResults& results) {
  // Comes before the early returns, so a frame with nothing but the spinner keeps no rows or
  // buttons of the previous one.
  g_layout = ConflictsWindowLayout{};
  if (state.listing) {
    spinner(20.0f);
    g_layout.spinner = true;
    return;
  }
  const std::vector<const sync::ConflictRecord*> notices = sync_notices(records);
  if (state.copies.empty() && notices.empty()) {
    text(texts[148]);
    g_layout.no_conflicts = true;
    return;
  }
  if (!notices.empty()) {
    g_layout.notices_header = fmt::format("{} ({})", texts[159], notices.size());
    // The number in the caption changes as notices come and go; the fixed id behind ### keeps the
    // header open or closed regardless.
    const std::string header_id = g_layout.notices_header + "###sync_notices";
    if (ImGui::CollapsingHeader(header_id.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
      sync_notices_list(notices, texts, results);
    }
    ImGui::Separator();
  }
  show_conflicts_window(state, notes_dir, texts, results);
}

// Estimates the size from counts and font metrics alone, without any drawn content.
ImVec2 conflicts_window_size(const ConflictsWindowState& state, std::size_t notices, ImVec2 room) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float line = ImGui::GetTextLineHeightWithSpacing();
  const float frame = ImGui::GetFrameHeightWithSpacing();
  float height = ImGui::GetFrameHeight() + style.WindowPadding.y * 2;  // title bar and margins
  // One row for the header and one per notice: two notices take three rows and the spacing of the
  // separator.
  if (notices > 0) height += frame * static_cast<float>(notices + 1) + style.ItemSpacing.y;
  // The list: its rows in a scrolling area of at most 320 points, or the one-line notice.
  const std::size_t rows = std::max<std::size_t>(state.copies.size(), 1);
  float body = area_height(rows, line);
  float width = 560.0f;
  if (state.selected) {
    // Two path lines (each may wrap once), the diff or the merge editor, the legend and
    // the choices (which may wrap to a second row).
    const float area = state.merge_text ? kMaxAreaHeight : area_height(state.diff.size(), line);
    // List and pair stand side by side, so the taller one counts. With lines of 20, frames of 26
    // and a full area the pair takes 100 + 320 + 52 = 472.
    body = std::max(body, line * 5 + area + frame * 2);
    width = 860.0f;
  }
  height += body;
  return ImVec2(std::min(width, room.x), std::min(height, room.y));
}

void size_conflicts_window(const ConflictsWindowState& state, const std::vector<sync::ConflictRecord>& records) {
  const std::size_t notices = sync_notices(records).size();
  // The shape last sized for: rows, notices, whether a pair is chosen and merged by hand.
  static std::tuple<bool, std::size_t, std::size_t, bool, bool> g_sized{};
  // Compares counts and modes, not contents: choosing another pair while one is already chosen
  // leaves the window's size alone.
  const auto shape = std::make_tuple(state.listing, state.copies.size(), notices, state.selected.has_value(),
                                     state.merge_text.has_value());
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 room(viewport->WorkSize.x - 40.0f, viewport->WorkSize.y - 40.0f);
  // The minimum must not exceed the maximum: with 260 points of room it drops from 320 to 260.
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(320.0f, room.x), 0.0f), room);
  const ImGuiWindow* window = ImGui::FindWindowByName(kWindowId);
  // While the shape stays the same, a size the user has dragged is kept. A window that was not
  // shown in the last frame is sized anew.
  if (shape == g_sized && window != nullptr && window->WasActive) return;
  g_sized = shape;
  const ImVec2 size = conflicts_window_size(state, notices, room);
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  // Grown where it stood, the window could reach past the main window's edge with its close
  // button: it moves back in as far as it must.
  if (window != nullptr) {
    const ImVec2 area_end(viewport->WorkPos.x + viewport->WorkSize.x, viewport->WorkPos.y + viewport->WorkSize.y);
    // In an area from 0 to 1000, a window 860 wide at 300 moves to 140. The outer maximum keeps
    // the top left corner inside the area.
    const ImVec2 pos(std::max(viewport->WorkPos.x, std::min(window->Pos.x, area_end.x - size.x)),
                     std::max(viewport->WorkPos.y, std::min(window->Pos.y, area_end.y - size.y)));
    ImGui::SetNextWindowPos(pos, ImGuiCond_Always);
  }
}

std::string conflicts_window_title(const UiTexts& texts) { return fmt::format("\u26A0 {}{}", texts[147], kWindowId); }

const ConflictsWindowLayout& conflicts_window_layout() { return g_layout; }

}  // namespace qmrx::ui
