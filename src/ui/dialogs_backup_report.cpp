// The messages of a finished backup and of a finished restore: a summary, then what was
// left out, each with its reason, in a list that scrolls.

#include <string_view>

#include "ui/backup_report_text.h"
#include "ui/dialogs_kinds.h"
#include "ui/dialogs_layout.h"
#include "ui/name_wrap.h"

namespace qmrx::ui::dialogs {

namespace layout = dialog_layout;

namespace {

void show_report(std::string_view title, const ReportText& text, const UiTexts& texts, bool& open) {
  layout::heading(title);
  // The summary names an archive: a line never ends inside a name.
  name_wrapped_label(text.summary);
  if (!text.list_title.empty()) layout::label(text.list_title);
  if (!text.lines.empty()) {
    // The toolkit keeps a list's scrolling by its id: a report that appears starts at its top.
    if (ImGui::IsWindowAppearing()) ImGui::SetNextWindowScroll(ImVec2(0.0f, 0.0f));
    layout::name_list("left out", text.lines);
  }
  if (layout::button_row({{texts[37], layout::kWideButton}}) == 0) open = false;
}

}  // namespace

void show(app::dialog::BackupCreated& d, const UiTexts& texts, bool& open, app::App&) {
  show_report(texts[12], backup_created_text(d.backup, texts.language()), texts, open);
}

void show(app::dialog::RestoreFinished& d, const UiTexts& texts, bool& open, app::App&) {
  show_report(texts[92], restore_finished_text(d.report, texts.language()), texts, open);
}

}  // namespace qmrx::ui::dialogs
