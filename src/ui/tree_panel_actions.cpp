/*
 * Turns the actions collected while the tree was drawn into calls on the application, one call per
 * action. The panel runs it after its child window has ended, so a command that changes the tree
 * or the open note cannot disturb a row loop still reading them. std::visit picks the lambda by
 * the variant's type, and a new TreeAction alternative without its own lambda does not compile.
 */
#include "ui/tree_panel_actions.h"

#include "app/app.h"
#include "notes/paths.h"
#include "ui/file_manager.h"
#include "util/log.h"
#include "util/overloaded.h"

namespace qmrx::ui {

void carry_out_tree_action(app::App& app, const TreeAction& action) {
  std::visit(Overloaded{
                 [&](const tree_action::Open& a) { app.request_open_note(a.path); },
                 [&](const tree_action::ToggleFolder& a) {
                   // erase returns how many entries it removed: 1 closes an open folder, 0 means
                   // it was closed, so the path goes in. The panel has already lowercased it, as
                   // its lookups expect.
                   if (!app.expanded_folders.erase(a.folded_path)) app.expanded_folders.insert(a.folded_path);
                 },
                 [&](const tree_action::Rename& a) { app.show_rename_dialog(a.path); },
                 [&](const tree_action::MoveTo& a) { app.show_move_dialog(a.path); },
                 [&](const tree_action::Delete& a) { app.request_delete(a.path, a.is_folder); },
                 [&](const tree_action::ShowInFileManager& a) {
                   // A desktop without a file manager simply shows nothing.
                   if (auto shown = reveal_in_file_manager(notes::join_segments(app.paths.notes_dir, a.path)); !shown) {
                     log::get(log::target::app)->info("showing {} in the file manager: {}", a.path,
                                                      shown.error().to_string());
                   }
                 },
                 [&](const tree_action::NewNoteHere& a) { app.request_new_note_in(a.folder); },
                 [&](const tree_action::NewFolderHere& a) { app.show_new_folder_dialog(a.folder); },
                 [&](const tree_action::ResolveConflicts& a) { app.refresh_conflict_copies(a.copy_path); },
             },
             action);
}

void open_todo_from_tree(app::App& app) { app.open_todo(); }

}  // namespace qmrx::ui
