// The restore dialog: what the previewed archive would write, the overwrite choice and the
// Restore button that starts the restore with its safety backup.

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/backup_tasks.h"
#include "backup/size_text.h"
#include "ui/dialogs_kinds.h"
#include "ui/dialogs_layout.h"
#include "ui/restore_skip_text.h"
#include "ui/style.h"

namespace qmrx::ui::dialogs {

namespace layout = dialog_layout;

namespace {

struct Section {
  const char* id;
  std::size_t title;
  backup::PreviewStatus status;
};
constexpr Section kSections[] = {
    {"new", 93, backup::PreviewStatus::New},
    {"differs", 94, backup::PreviewStatus::Differs},
    {"identical", 95, backup::PreviewStatus::Identical},
};

void text_line(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

// "{title}: {count}", closed whenever the dialog opens.
bool section_header(const char* id, std::string_view title, std::size_t count) {
  const std::string label = fmt::format("{}: {}###{}", title, count, id);
  // The toolkit keeps a header's state by its id; a dialog that appears starts closed.
  if (ImGui::IsWindowAppearing()) ImGui::SetNextItemOpen(false, ImGuiCond_Always);
  return ImGui::CollapsingHeader(label.c_str());
}

// One line per file, "{path} ({size})", in a scroll area of at most 140 points.
void file_list(const char* id, const std::vector<const backup::PreviewFile*>& files) {
  const float line = ImGui::GetTextLineHeightWithSpacing();
  const float height = std::min(layout::kListHeight, line * static_cast<float>(files.size()));
  // Lines of one height for the clipper: a long one scrolls sideways instead of being cut.
  if (ImGui::BeginChild(id, ImVec2(0.0f, height), ImGuiChildFlags_None, ImGuiWindowFlags_HorizontalScrollbar)) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(files.size()));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const backup::PreviewFile& file = *files[static_cast<std::size_t>(i)];
        // An entry meeting a note whose name differs only in letter case names that note.
        text_line(file.target == file.path
                      ? fmt::format("{} ({})", file.path, backup::size_text(file.size))
                      : fmt::format("{} \u2192 {} ({})", file.path, file.target, backup::size_text(file.size)));
      }
    }
  }
  ImGui::EndChild();
}

// An amber section listing entries with their reasons; absent when there are none.
void skipped_section(const char* id, std::string_view title, const std::vector<backup::SkippedEntry>& entries,
                     config::Language language) {
  if (entries.empty()) return;
  ImGui::PushStyleColor(ImGuiCol_Text, status_color(kStatusAmber));
  const bool shown = section_header(id, title, entries.size());
  ImGui::PopStyleColor();
  if (!shown) return;
  std::vector<std::string> lines;
  for (const backup::SkippedEntry& entry : entries) lines.push_back(skip_line(entry, language));
  const std::string list_id = fmt::format("{} list", id);
  layout::name_list(list_id.c_str(), lines);
}

}  // namespace

void show(app::dialog::RestoreBackup& d, const UiTexts& texts, bool& open, app::App& app) {
  const backup::RestorePreview& preview = d.preview;
  layout::heading(texts[92]);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  layout::label(preview.zip_path.string());
  ImGui::PopStyleColor();

  for (const Section& section : kSections) {
    std::vector<const backup::PreviewFile*> files;
    for (const auto& file : preview.files) {
      if (file.status == section.status) files.push_back(&file);
    }
    if (section_header(section.id, texts[section.title], files.size()) && !files.empty()) {
      file_list(section.id, files);
    }
  }
  // Entries the restore passes over, each named: collisions, unreadable entries, then
  // unsafe entries.
  skipped_section("collisions", texts[259], preview.collisions, texts.language());
  skipped_section("unreadable", texts[kTextUnreadableEntries], preview.unreadable, texts.language());
  if (!preview.skipped.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, status_color(kStatusAmber));
    const bool shown = section_header("skipped", texts[96], preview.skipped.size());
    ImGui::PopStyleColor();
    if (shown) layout::name_list("skipped list", preview.skipped);
  }

  const std::string overwrite_label(texts[97]);
  ImGui::Checkbox(overwrite_label.c_str(), &d.overwrite);
  layout::label(texts[98]);

  const int clicked = layout::button_row({{texts[99], 0.0f, true, false, true}, {texts[7]}});
  if (clicked < 0) return;
  open = false;
  if (clicked == 0) app::start_restore(app, preview, d.overwrite);
}

}  // namespace qmrx::ui::dialogs
