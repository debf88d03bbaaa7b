#include "ui/tree_panel_actions.h"

#include "app/app.h"
#include "notes/paths.h"
#include "ui/file_manager.h"
#include "util/log.h"

namespace qmrx::ui {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

void carry_out_tree_action(app::App& app, const TreeAction& action) {
  std::visit(Overloaded{
                 [&](const tree_action::Open& a) {
                   // App::request_open_note (the note commands) with no cursor position.
                   (void)a;
                 },
                 [&](const tree_action::ToggleFolder& a) {
                   if (!app.expanded_folders.erase(a.folded_path)) app.expanded_folders.insert(a.folded_path);
                 },
                 [&](const tree_action::Rename& a) {
                   // Dialog::NameInput for a rename (the dialogs).
                   (void)a;
                 },
                 [&](const tree_action::MoveTo& a) {
                   // Dialog::MoveTo with move_targets(app.tree, a.path) (the dialogs).
                   (void)a;
                 },
                 [&](const tree_action::Delete& a) {
                   // App::delete_item or Dialog::ConfirmDelete (the note commands and dialogs).
                   (void)a;
                 },
                 [&](const tree_action::ShowInFileManager& a) {
                   // A desktop without a file manager simply shows nothing.
                   if (auto shown = reveal_in_file_manager(notes::join_segments(app.paths.notes_dir, a.path)); !shown) {
                     log::get(log::target::app)->info("showing {} in the file manager: {}", a.path,
                                                      shown.error().to_string());
                   }
                 },
                 [&](const tree_action::NewNoteHere& a) {
                   if (app.open_note && app.open_note->dirty) {
                     app.dialog = app::Dialog{app::dialog::UnsavedChanges{app::pending::NewNote{a.folder}}};
                     return;
                   }
                   // App::show_new_note_dialog (the note commands) for the folder.
                 },
                 [&](const tree_action::NewFolderHere& a) {
                   // App::show_new_folder_dialog (the note commands) for the folder.
                   (void)a;
                 },
             },
             action);
}

void open_todo_from_tree(app::App& app) {
  // App::open_todo (the note commands).
  (void)app;
}

}  // namespace qmrx::ui
