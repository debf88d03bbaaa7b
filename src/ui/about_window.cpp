/*
 * Draws the About content afresh each frame from the App's current state and records the texts and
 * links it draws. show_about_window empties g_items, sets a wrap position and calls the section
 * functions from top to bottom; text and link append each string with its rectangle, so
 * about_layout gives the items in drawing order until the next frame clears them. The update
 * section reads the variant app.update_check to choose between spinner, error and result, and its
 * button starts a check through the App. Failures pass through update_error_words first, which
 * replaces messages that carry a request address.
 */
#include "ui/about_window.h"

#include <fmt/format.h>
#include <imgui_internal.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cfloat>

#include "app/app.h"
#include "platform/browser.h"
#include "ui/file_manager.h"
#include "ui/fonts.h"
#include "ui/ideograph_wrap.h"
#include "ui/name_wrap.h"
#include "ui/spinner.h"
#include "ui/style.h"
#include "update/update_check.h"
#include "util/fs.h"

#ifndef QMRX_MAKER_NAME
#define QMRX_MAKER_NAME "the Quillmarrowex developers"
#endif
#ifndef QMRX_MAKER_NAME_ZH
#define QMRX_MAKER_NAME_ZH "Quillmarrowex 開發者"
#endif

namespace qmrx::ui {

namespace {

// Width of the text column in points. The wrap position, the centring, the error text and the room
// for paths are all measured from it, so a change moves them together.
constexpr float kWrapWidth = 520.0f;
constexpr float kNotesHeight = 120.0f;

// Cleared only at the start of show_about_window: while the window is not drawn, the items of its
// last frame remain.
std::vector<AboutItem> g_items;

// Reads the rectangle of the last ImGui item, so it has to run straight after the draw call,
// before another item is submitted.
void record(std::string_view text, bool link = false) {
  g_items.push_back({std::string(text), ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), link});
}

// Outside texts (versions, notes, paths, errors) are drawn as they are: never as a
// format string and never as a widget label.
void text(std::string_view value, ImU32 color = 0) {
  // Zero stands for the current text colour. Push and pop share the same test, which keeps the
  // colour stack balanced.
  if (color != 0) ImGui::PushStyleColor(ImGuiCol_Text, color);
  // Under a wrap position Chinese breaks between ideographs, not only at the last space.
  if (ImGui::GetCurrentWindow()->DC.TextWrapPos >= 0.0f && has_ideographs(value)) {
    ideograph_wrapped_text(value);
  } else {
    ImGui::TextUnformatted(value.data(), value.data() + value.size());
  }
  if (color != 0) ImGui::PopStyleColor();
  record(value);
}

void small(std::string_view value, bool weak) {
  // A null font keeps the current face and changes only the size.
  ImGui::PushFont(nullptr, kBaseFontSize * 0.85f);
  text(value, weak ? ImGui::GetColorU32(ImGuiCol_TextDisabled) : 0);
  ImGui::PopFont();
}

void strong(std::string_view value, ImU32 color) {
  ImFont* bold = font_families().bold;
  // Size 0 keeps the current size. Without a bold face the text is still drawn, told apart by its
  // colour alone.
  if (bold) ImGui::PushFont(bold, 0.0f);
  text(value, color);
  if (bold) ImGui::PopFont();
}

// Belongs to the item submitted last. The flag lets the tip appear over a disabled button too,
// which ImGui otherwise reports as not hovered.
void tooltip(std::string_view value) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) || value.empty()) return;
  if (ImGui::BeginTooltip()) {
    // Wrapped to fit the window: a long reply or error runs past a narrow one otherwise.
    const float room = ImGui::GetMainViewport()->Size.x - 2.0f * ImGui::GetStyle().WindowPadding.x - 20.0f;
    // A viewport 400 points wide with a padding of 8 gives 400 - 16 - 20 = 364; the result stays
    // between 200 and 560.
    ImGui::PushTextWrapPos(std::clamp(room, 200.0f, 560.0f));
    ImGui::TextUnformatted(value.data(), value.data() + value.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
}

// A text that acts on a primary click, underlined while hovered. A text wider than `width`
// (a path too long for its column) breaks after a "/", not inside a name.
bool link(std::string_view value, float width = FLT_MAX) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_TextLink));
  const std::string shown = break_at_names(value, width, [](std::string_view t) {
    return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
  });
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopStyleColor();
  // The original text is recorded, not the broken one, so an item can be found by its path
  // whatever the column width was.
  g_items.push_back({std::string(value), ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), true});
  const bool hovered = ImGui::IsItemHovered();
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // Runs along the bottom of the whole rectangle: a link broken over several lines gets one
    // underline, below the last.
    ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y), max, ImGui::GetColorU32(ImGuiCol_TextLink));
  }
  return hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
}

// Only moves the cursor, so the matching text call must follow at once. In 520 points a text of
// 200 is indented by (520 - 200) / 2 = 160; one wider than the room is not indented.
void centred(std::string_view value) {
  const float width = ImGui::CalcTextSize(value.data(), value.data() + value.size()).x;
  const float avail = std::max(ImGui::GetContentRegionAvail().x, kWrapWidth);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((avail - width) * 0.5f, 0.0f));
}

void about_heading(const UiTexts& texts) {
  const std::string heading = fmt::format("Quillmarrowex v{}", update::kRunningVersion);
  ImFont* bold = font_families().bold;
  // Pushed before centred measures, so the width is that of the enlarged heading. A missing bold
  // face needs no test here: null keeps the current face and the size still applies.
  ImGui::PushFont(bold, kBaseFontSize * 1.5f);
  centred(heading);
  text(heading, accent_color());
  ImGui::PopFont();
  const std::string_view maker = texts.language() == config::Language::zh ? QMRX_MAKER_NAME_ZH : QMRX_MAKER_NAME;
  // The template is the table's; the maker's name is a build setting, filled in one pass.
  const std::string credit = fmt::format(fmt::runtime(texts[241]), maker);
  centred(credit);
  text(credit);
}

void update_check_button(const UiTexts& texts, app::App& app) {
  // Read before the button, this value governs the greying. The branches further down look at the
  // variant again, so a state set by the click already shows in the same frame.
  const bool checking = std::holds_alternative<update::check_state::Checking>(app.update_check);
  ImGui::BeginDisabled(checking);
  // Only the part from ### on forms the id, so the button stays the same widget when the language
  // changes its caption.
  const std::string caption = fmt::format("{}###check_update", texts[216]);
  const bool clicked = ImGui::Button(caption.c_str());
  record(texts[216]);
  ImGui::EndDisabled();
  tooltip(texts[222]);
  if (clicked && !checking) app.start_update_check();

  using namespace update::check_state;
  if (std::holds_alternative<Checking>(app.update_check)) {
    ImGui::SameLine();
    spinner(ImGui::GetFrameHeight());
    ImGui::SameLine();
    text(texts[217]);
  } else if (const auto* failed = std::get_if<Failed>(&app.update_check)) {
    ImGui::SameLine();
    // The last item is still the button; taking off its width leaves the error the rest of the
    // column. Beside a button of 120 points it wraps after 400.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWrapWidth - ImGui::GetItemRectSize().x);
    text(fmt::format("{}{}", texts[221], update_error_words(texts, failed->error)), status_color(kStatusRed));
    ImGui::PopTextWrapPos();
  } else if (const auto* done = std::get_if<Done>(&app.update_check)) {
    ImGui::SameLine();
    if (done->info.update_available) {
      strong(fmt::format("{}v{}", texts[219], done->info.latest_version), accent_color());
      ImGui::SameLine();
      // A failure of the browser is not shown.
      if (link(texts[220], ImGui::GetContentRegionAvail().x)) (void)platform::open_in_browser(done->info.page_url);
    } else {
      text(fmt::format("{} (v{})", texts[218], update::kRunningVersion), status_color(kStatusGreen));
    }
  }
}

void show_release_notes(const app::App& app) {
  const auto* done = std::get_if<update::check_state::Done>(&app.update_check);
  if (!done || !done->info.update_available || done->info.release_notes.empty()) return;
  // The child grows with the notes up to the limit and scrolls beyond it.
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, kNotesHeight));
  if (ImGui::BeginChild("update_notes", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY)) {
    text(done->info.release_notes);
  }
  // Needed even when BeginChild returned false, unlike EndTable below, which may follow only a
  // successful BeginTable.
  ImGui::EndChild();
}

void show_about_paths(const UiTexts& texts, const app::App& app) {
  struct Row {
    // An index into the text table, used as the row's ImGui id as well; the four differ, so the
    // links do not clash.
    std::size_t label;
    const std::filesystem::path& path;
  };
  const Row rows[] = {
      {28, app.paths.notes_dir},
      {12, app.paths.backups_dir},
      {22, app.paths.config_file},
      {224, app.paths.internal_dir},
  };
  // The paths' room, measured in this frame: a table sizes its columns from the frame before,
  // which is nothing when the window opens.
  float label_width = 0.0f;
  for (const Row& row : rows) {
    const std::string_view label = texts[row.label];
    label_width = std::max(label_width, ImGui::CalcTextSize(label.data(), label.data() + label.size()).x);
  }
  // With a widest label of 100 points and a cell padding of 4, the paths get 520 - 100 - 8 = 412.
  // Very long labels cannot press this below 120.
  const float room = std::max(kWrapWidth - label_width - 2.0f * ImGui::GetStyle().CellPadding.x, 120.0f);
  if (!ImGui::BeginTable("about_paths", 2)) return;
  for (const Row& row : rows) {
    ImGui::PushID(static_cast<int>(row.label));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    text(texts[row.label]);
    ImGui::TableNextColumn();
    // A failure of the file manager is not shown.
    if (link(fs::display(row.path), room)) (void)reveal_in_file_manager(row.path);
    tooltip(texts[33]);
    ImGui::PopID();
  }
  ImGui::EndTable();
}

}  // namespace

// Chooses by the wording of the error: a text without the address marker passes through unchanged,
// the rest is sorted into status, timeout or general failure.
std::string update_error_words(const UiTexts& texts, std::string_view error) {
  // The transfer's own texts name the whole request address; the log keeps them.
  if (error.find(" for url (") == std::string_view::npos && error != "builder error") return std::string(error);
  constexpr std::string_view kStatusPrefixes[] = {"HTTP status client error (", "HTTP status server error ("};
  for (const std::string_view prefix : kStatusPrefixes) {
    if (!error.starts_with(prefix)) continue;
    // The search starts behind the prefix. From "HTTP status client error (404 Not Found) for url
    // (...)" it takes "404 Not Found" for the template.
    const std::size_t close = error.find(')', prefix.size());
    if (close == std::string_view::npos) break;
    return fmt::format(fmt::runtime(texts[244]), error.substr(prefix.size(), close - prefix.size()));
  }
  if (error.find("Timeout was reached") != std::string_view::npos || error.find("timed out") != std::string_view::npos) {
    return std::string(texts[242]);
  }
  // Also reached by a status text that lacks its closing parenthesis, unless it mentions a
  // timeout.
  return std::string(texts[243]);
}

std::string build_line() {
#if defined(__clang__)
  // Clang has to be tested first: it defines __GNUC__ as well and would otherwise be reported as
  // GCC.
  const std::string compiler = fmt::format("Clang {}.{}.{}", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
  const std::string compiler = fmt::format("GCC {}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
  const std::string compiler = "C++ compiler";
#endif
#if defined(__x86_64__)
  const std::string arch = "x86_64";
#elif defined(__aarch64__)
  const std::string arch = "aarch64";
#else
  // Other processors are named by the running system; a failing uname gives "unknown".
  utsname name{};
  const std::string arch = ::uname(&name) == 0 ? name.machine : "unknown";
#endif
  return fmt::format("{} \u00b7 Dear ImGui {} \u00b7 linux {}", compiler, IMGUI_VERSION, arch);
}

void show_about_window(const UiTexts& texts, app::App& app) {
  g_items.clear();
  // The text function looks at this position to decide how Chinese breaks, so it must stay pushed
  // until the last section is drawn.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWrapWidth);
  about_heading(texts);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  text(texts[223]);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  small(texts[146], false);
  ImGui::Separator();
  update_check_button(texts, app);
  show_release_notes(app);
  ImGui::Separator();
  show_about_paths(texts, app);
  if (!app.cjk_font_label.empty()) small(fmt::format("{}{}", texts[225], app.cjk_font_label), true);
  ImGui::Separator();
  small(build_line(), true);
  ImGui::PopTextWrapPos();
}

// The reference stays valid, but its content is replaced when the window is next drawn; copy it to
// compare two frames.
const std::vector<AboutItem>& about_layout() { return g_items; }

}  // namespace qmrx::ui
