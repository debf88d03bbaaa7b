// The predecessor import's dialogs: the preview of the plan with its two options, and the
// folder typed by hand where no folder chooser can be shown.

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include "app/app.h"
#include "ui/dialogs_kinds.h"
#include "ui/dialogs_layout.h"
#include "ui/legacy_refusal_text.h"
#include "util/fs.h"
#include "util/unicode.h"

namespace qmrx::ui::dialogs {

namespace layout = dialog_layout;

namespace {

// A closed-at-first section listing the targets of one status. Its ids come from the
// title alone, so the changing count does not reset it.
void plan_section(const legacy::LegacyImportPlan& plan, legacy::LegacyItemStatus status, std::string_view title) {
  const auto count = std::ranges::count_if(plan.items, [&](const auto& item) { return item.status == status; });
  const std::string header = fmt::format("{}: {}###{}", title, count, title);
  if (!ImGui::CollapsingHeader(header.c_str())) return;
  const std::string id(title);
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, layout::kListHeight));
  // Too many lines to wrap each frame: a long one scrolls sideways instead of being cut.
  if (ImGui::BeginChild(id.c_str(), ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY,
                        ImGuiWindowFlags_HorizontalScrollbar)) {
    for (const auto& item : plan.items) {
      if (item.status == status) ImGui::TextUnformatted(item.target.data(), item.target.data() + item.target.size());
    }
  }
  ImGui::EndChild();
}

// The old notes that are not imported, each with its reason; shown only when there are any.
void refused_section(const legacy::LegacyImportPlan& plan, const UiTexts& texts) {
  if (plan.refused.empty()) return;
  const std::string_view title = texts[247];
  const std::string header = fmt::format("{}: {}###{}", title, plan.refused.size(), title);
  if (!ImGui::CollapsingHeader(header.c_str())) return;
  std::vector<std::string> lines;
  for (const auto& refusal : plan.refused) lines.push_back(refusal_line(refusal, texts.language()));
  const std::string id(title);
  layout::name_list(id.c_str(), lines);
}

void weak(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  layout::label(text);
  ImGui::PopStyleColor();
}

}  // namespace

void show(app::dialog::ImportLegacy& d, const UiTexts& texts, bool& open, app::App& app) {
  layout::heading(texts[101]);
  weak(fs::display(d.plan.old_dir));
  plan_section(d.plan, legacy::LegacyItemStatus::New, texts[103]);
  plan_section(d.plan, legacy::LegacyItemStatus::Renamed, texts[105]);
  plan_section(d.plan, legacy::LegacyItemStatus::Identical, texts[104]);
  refused_section(d.plan, texts);
  if (d.plan.config) {
    const std::string label(texts[106]);
    ImGui::Checkbox(label.c_str(), &d.import_settings);
  }
  const bool upload_offered = app.sync_status->state() != sync::SyncState::LocalOnly;
  if (upload_offered) {
    const std::string label(texts[107]);
    ImGui::Checkbox(label.c_str(), &d.upload_after_import);
  }
  layout::label(texts[108]);
  const int clicked = layout::button_row({{texts[109], 0.0f, true, false, true}, {texts[7]}});
  if (clicked < 0) return;
  open = false;
  if (clicked == 0) app.start_legacy_import(d, upload_offered);
}

void show(app::dialog::LegacyFolderPath& d, const UiTexts& texts, bool& open, app::App& app) {
  layout::heading(texts[101]);
  layout::label(texts[102]);
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  const bool entered = layout::input_text("##legacy_folder", d.path, layout::kMaxContentWidth, true);
  const std::string folder(unicode::trim(d.path));
  const int clicked = layout::button_row({{texts[37], layout::kWideButton, !folder.empty()}, {texts[7]}});
  if (clicked == 1) open = false;
  if ((clicked == 0 || entered) && !folder.empty()) {
    open = false;
    app.start_legacy_scan(folder);
  }
}

}  // namespace qmrx::ui::dialogs
