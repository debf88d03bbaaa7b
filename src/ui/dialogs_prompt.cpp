// The questions and messages: unsaved changes, a file changed on disk, a note that is not
// valid UTF-8, the message dialog, signing out and a sync pass that would delete many notes.

#include <cfloat>
#include <string>

#include "app/app.h"
#include "ui/dialogs_kinds.h"
#include "ui/dialogs_layout.h"
#include "ui/name_wrap.h"
#include "ui/style.h"

namespace qmrx::ui::dialogs {

namespace layout = dialog_layout;

namespace {
constexpr float kMessageHeight = 300.0f;
}  // namespace

// The result of the button row is the index of the clicked button, negative while none is clicked.
// Button 0 only closes the dialog, 1 discards and 2 saves before the pending action.
void show(app::dialog::UnsavedChanges& d, const UiTexts& texts, bool& open, app::App& app) {
  layout::heading(texts[55]);
  if (app.open_note) layout::strong(app.open_note->path);
  layout::label(texts[56]);
  const int clicked = layout::button_row({{texts[7]}, {texts[58]}, {texts[57], 0.0f, true, false, true}});
  if (clicked < 0) return;
  // Closed before the action runs, so a change the action makes to `open` is not overwritten here.
  open = false;
  // A copy, so that neither call below depends on the dialog's own data.
  const app::PendingAction action = d.action;
  if (clicked == 1) app.discard_then_run(action);
  if (clicked == 2) app.save_then_run(action);
}

void show(app::dialog::ExternalChange&, const UiTexts& texts, bool& open, app::App& app) {
  layout::heading(texts[55]);
  layout::label(texts[68]);
  const int clicked = layout::button_row({{texts[7]}, {texts[64]}, {texts[66]}, {texts[69], 0.0f, true, true}});
  if (clicked < 0) return;
  open = false;
  // Button 0 falls to the default: the dialog closes and nothing else is done to the note.
  switch (clicked) {
    case 1: app.reload_note(); break;
    case 2: app.save_as_copy(); break;
    case 3: (void)app.save_note(true); break;
    default: break;
  }
}

// Here the first button acts and the second only closes, the reverse of the two prompts above.
void show(app::dialog::InvalidUtf8&, const UiTexts& texts, bool& open, app::App& app) {
  layout::heading(texts[5]);
  layout::label(texts[60]);
  const int clicked = layout::button_row({{texts[61]}, {texts[7]}});
  if (clicked < 0) return;
  open = false;
  if (clicked == 0) app.confirm_lossy_editing();
}

void show(app::dialog::Error& d, const UiTexts& texts, bool& open, app::App&) {
  layout::heading(d.title);
  // The auto-resize flag lets the child grow with its text up to this limit, after which it
  // scrolls. The limit applies to the next window only, so it has to be set right before the
  // child.
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, kMessageHeight));
  if (ImGui::BeginChild("message", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY)) {
    // Messages name archives and folders: a line never ends inside a name.
    name_wrapped_label(d.message);
  }
  ImGui::EndChild();
  if (layout::button_row({{texts[37], layout::kWideButton}}) == 0) open = false;
}

void show(app::dialog::SignOut& d, const UiTexts& texts, bool& open, app::App& app) {
  layout::heading(texts[136]);
  layout::label(texts[137]);
  const std::string revoke_label(texts[138]);
  // The tick is stored in the dialog's data, so it lasts from frame to frame until a button is
  // clicked.
  ImGui::Checkbox(revoke_label.c_str(), &d.revoke);
  const int clicked = layout::button_row({{texts[132], 0.0f, true, true}, {texts[7]}});
  if (clicked < 0) return;
  open = false;
  if (clicked == 0) app.send_to_worker(sync::WorkerCommand::SignOut{.revoke = d.revoke});
}

void show(app::dialog::ConfirmMassDelete& d, const UiTexts& texts, bool& open, app::App& app) {
  layout::heading(texts[142], status_color(kStatusAmber));
  const std::string deletions = std::to_string(d.deletions);
  const std::string total = std::to_string(d.total);
  layout::label(fill_template(texts[143], {{"n", deletions}, {"t", total}}));
  if (!d.doubt.empty()) layout::label(d.doubt);
  const int clicked = layout::button_row({{texts[144], 0.0f, true, true}, {texts[145]}});
  if (clicked < 0) return;
  open = false;
  // Only the first button sends the permission; the second closes the dialog and sends nothing.
  if (clicked == 0) app.send_to_worker(sync::WorkerCommand::AllowDeletion{});
}

}  // namespace qmrx::ui::dialogs
