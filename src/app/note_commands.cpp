// The application object's operations on the open note and the notes folder. They run on
// the UI thread and do their file work through the notes manager, which holds the
// file-operation lock the sync worker also takes.

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "app/app.h"
#include "app/startup_note.h"
#include "notes/files.h"
#include "notes/paths.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/unicode.h"

namespace qmrx::app {

namespace {

// More candidates than any folder holds; the loop ends even when every name keeps failing.
constexpr int kMaxCopyNumber = 100'000;

// Only a regular file is read as a note: a FIFO, socket or device node could block.
bool is_file(const std::filesystem::path& path) {
  // lstat does not follow links, so a symbolic link is not taken for a file even when it points to
  // one.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "name.ext" → ("name", ".ext"); a leading dot or none leaves the extension empty.
std::pair<std::string, std::string> split_extension(std::string_view name) {
  // "a.tar.gz" gives "a.tar" and ".gz", while ".hidden" stays whole.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), {}};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string join_relative(const std::optional<std::string>& folder, std::string_view name) {
  return folder ? fmt::format("{}/{}", *folder, name) : std::string(name);
}

}  // namespace

// Replaces the open note without asking, so unsaved edits must be dealt with before the call. If
// the file cannot be read, a notice appears and the previous note stays open, which is why some
// callers compare open_note->path afterwards. The path must not be a view into open_note, which is
// overwritten before the path is last used.
void App::load_note(std::string_view path) {
  auto decoded = notes::read_text_file(notes::join_segments(paths.notes_dir, path));
  if (!decoded) {
    show_notice(fmt::format("Error: {}", decoded.error().to_string()));
    return;
  }
  LoadedNote loaded;
  loaded.path = std::string(path);
  loaded.large = decoded->text.size() > kLargeNoteBytes;
  loaded.text.assign(decoded->text);
  // The hash of what was read is the reference for later: save_note uses it to notice foreign
  // changes, check_external_change to compare with the disk.
  loaded.disk_sha256 = std::move(decoded->sha256);
  loaded.had_bom = decoded->had_bom;
  loaded.lossy = decoded->lossy;
  open_note = std::move(loaded);

  // These positions refer to the previous text. A caller that wants a jump in the new note must
  // set it after this call.
  pending_jump.reset();
  pending_selection.reset();
  pending_insert.reset();
  focus_editor = false;
  editor_view = {};

  // Opens each folder above the note: "Work/2024/plan.md" adds "work" and "work/2024". The keys
  // are in lower case.
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    expanded_folders.insert(notes::lowercase_text(path.substr(0, slash)));
  }
  reveal_in_tree = true;
  settings.last_opened = std::string(path);
  settings_dirty = true;
  if (open_note->large) show_notice(std::string(text(70)));
}

// A note that is already open is not read again, only the jump is set. With unsaved edits the
// request is stored in the dialog and comes back through run_pending_action.
void App::request_open_note(std::string path, std::optional<std::pair<std::size_t, std::size_t>> selection) {
  if (open_note && open_note->path == path) {
    if (selection) pending_jump = selection;
    return;
  }
  if (open_note && open_note->dirty) {
    dialog = Dialog{dialog::UnsavedChanges{pending::OpenNote{std::move(path), selection}}};
    return;
  }
  load_note(path);
  // After a failed load the previous note is still open, and the jump would land in the wrong
  // text.
  if (open_note && open_note->path == path) pending_jump = selection;
}

void App::open_startup_note() {
  auto note = startup_note(*notes, settings, paths.notes_dir);
  if (!note) {
    show_notice(fmt::format("Error: {}", note.error().to_string()));
    return;
  }
  if (note->last_opened) {
    load_note(note->path);
  } else {
    request_open_note(std::move(note->path));
  }
}

void App::open_todo() {
  auto todo = notes->ensure_todo();
  if (!todo) {
    show_notice(fmt::format("Error: {}", todo.error().to_string()));
    return;
  }
  request_open_note(std::move(*todo));
}

void App::begin_editing() {
  if (!open_note) return;
  // The text of a lossy note differs from the bytes on disk, and saving would make that difference
  // permanent. Editing waits for confirm_lossy_editing.
  if (open_note->lossy && !open_note->lossy_confirmed) {
    dialog = Dialog{dialog::InvalidUtf8{}};
    return;
  }
  open_note->editing = true;
  focus_editor = true;
}

void App::confirm_lossy_editing() {
  if (!open_note) return;
  open_note->lossy_confirmed = true;
  open_note->editing = true;
  focus_editor = true;
}

// Returns true when nothing is left to save, and false without an open note, after a failed write
// or when the file changed on disk. In the last two cases a dialog has been set and the edits
// remain. With force the file is written without comparing hashes.
bool App::save_note(bool force) {
  if (!open_note) return false;
  LoadedNote& note = *open_note;
  if (!note.editing && !note.dirty) return true;

  Result<std::optional<std::string>> written = std::optional<std::string>();
  if (force) {
    auto digest = notes->write_note(note.path, note.text.view(), note.had_bom);
    written = digest ? Result<std::optional<std::string>>(std::move(*digest)) : fail(std::move(digest.error()));
  } else {
    written = notes->write_note_if_unchanged(note.path, note.text.view(), note.had_bom, note.disk_sha256);
  }
  if (!written) {
    show_error_dialog(written.error().to_string());
    return false;
  }
  // The write went without error but yielded no hash: the file no longer matched disk_sha256. The
  // forced path always has a hash here.
  if (!*written) {
    dialog = Dialog{dialog::ExternalChange{}};
    return false;
  }
  // Storing the new hash lets check_external_change recognise this write as our own when the
  // change report arrives.
  note.disk_sha256 = std::move(**written);
  note.editing = false;
  note.dirty = false;
  note.external = ExternalState::Unchanged;
  note.lossy = false;
  show_notice(std::string(text(53)));
  send_to_worker(sync::WorkerCommand::LocalChanged{});
  return true;
}

// Needs an open note; both callers check for one. It changes neither the note in the editor nor
// its file.
Result<std::string> App::write_copy_of_note() {
  const LoadedNote& note = *open_note;
  const std::optional<std::string> folder = notes::parent_path(note.path);
  const auto [stem, extension] = split_extension(notes::path_file_name(note.path));
  const std::filesystem::path folder_path =
      folder ? notes::join_segments(paths.notes_dir, *folder) : paths.notes_dir;
  // Encoded before the lock is taken, to hold it no longer than needed.
  const std::string bytes = notes::encode_text(note.text.view(), note.had_bom);

  // The free name is chosen and taken under the lock, ignoring letter case, and the file is
  // created only where nothing exists, so no file that appeared meanwhile is replaced.
  Result<void> created;
  std::lock_guard guard(*notes->lock());
  // Numbering starts at 2, so "plan.md" becomes "plan (copy 2).md".
  for (int n = 2; n <= kMaxCopyNumber; ++n) {
    const std::string name = fmt::format("{} (copy {}){}", stem, n, extension);
    if (notes::folder_has_name_ignoring_case(folder_path, name)) continue;
    created = notes::create_new_file(folder_path / name, bytes);
    if (created) return join_relative(folder, name);
    // EEXIST means that something took the name after the check above, so the next number is
    // tried. Other errors, such as a full disk, would come back with each name and end the search.
    if (created.error().sys_errno() != EEXIST) return fail(std::move(created.error()));
  }
  return fail("no free name for a copy");
}

void App::save_as_copy() {
  if (!open_note) return;
  auto copy = write_copy_of_note();
  if (!copy) {
    show_error_dialog(copy.error().to_string());
    return;
  }
  // Closed first, so that a copy that cannot be read back leaves no note open, rather than the old
  // one with edits that are already in the copy.
  open_note.reset();
  load_note(*copy);
  refresh_tree();
  send_to_worker(sync::WorkerCommand::LocalChanged{});
}

void App::keep_edits_on_signal() {
  if (!open_note || !open_note->dirty) return;
  const auto log = log::get(log::target::app);
  if (auto copy = write_copy_of_note()) {
    log->warn("closing on a signal: unsaved edits of {} kept in {}", open_note->path, *copy);
    // The edits are on disk now. With the flag cleared, a second call does not write another copy.
    open_note->dirty = false;
  } else {
    log->error("closing on a signal: unsaved edits of {} could not be kept: {}", open_note->path,
               copy.error().to_string());
  }
}

void App::reload_note() {
  if (!open_note) return;
  // A copy, because load_note overwrites the note that owns this string while still using the
  // path.
  const std::string path = open_note->path;
  if (is_file(notes::join_segments(paths.notes_dir, path))) {
    load_note(path);
  } else {
    open_note.reset();
  }
}

// Compares the open note with its file and picks the mildest response: a clean note is reloaded
// with cursor and mode kept, while one with unsaved edits is only marked, so the edits are not
// overwritten.
void App::check_external_change() {
  if (!open_note) return;
  const auto on_disk = notes->file_sha256(open_note->path);
  // Any failure to hash the file counts as deleted, not just a missing one.
  if (!on_disk) {
    open_note->external = ExternalState::Deleted;
    return;
  }
  if (open_note->disk_sha256 && *open_note->disk_sha256 == *on_disk) {
    // The file is back with the same content, so the mark is lifted.
    if (open_note->external == ExternalState::Deleted) open_note->external = ExternalState::Unchanged;
    return;
  }
  if (open_note->dirty) {
    open_note->external = ExternalState::Changed;
    return;
  }
  // load_note resets the mode and the editor view, so both values are saved before it and restored
  // after.
  const bool editing = open_note->editing;
  const std::size_t cursor = editor_view.cursor;
  const std::string path = open_note->path;
  load_note(path);
  if (!open_note || open_note->path != path) return;
  open_note->editing = editing;
  pending_jump = std::make_pair(cursor, std::size_t{0});
}

void App::delete_item(std::string_view path) {
  if (auto deleted = notes->delete_item(path, settings.use_os_trash); !deleted) {
    show_error_dialog(deleted.error().to_string());
    return;
  }
  // Covers the note itself and any folder above it. Closing it also drops unsaved edits, which
  // have no file to go to.
  if (open_note && notes::path_within(open_note->path, path)) open_note.reset();
  show_notice(std::string(text(50)));
  refresh_tree();
  send_to_worker(sync::WorkerCommand::LocalChanged{});
}

void App::follow_move(std::string_view old_path, std::string_view new_path) {
  if (!open_note) return;
  // Yields a value only if the note lies within the moved item: with "a/b" moved to "x/b",
  // "a/b/c.md" becomes "x/b/c.md". Text, edits and cursor stay, as nothing is loaded.
  if (auto moved = notes::rebase_path(open_note->path, old_path, new_path)) {
    open_note->path = *moved;
    settings.last_opened = std::move(*moved);
    settings_dirty = true;
  }
}

void App::show_new_note_dialog(std::optional<std::string> folder) {
  dialog = Dialog{dialog::NameInput{name_input::NewNote{std::move(folder)}, std::string(text(3)),
                                    std::string(text(40)), "newfile"}};
}

void App::show_new_folder_dialog(std::optional<std::string> folder) {
  dialog = Dialog{
      dialog::NameInput{name_input::NewFolder{std::move(folder)}, std::string(text(4)), std::string(text(39)), {}}};
}

void App::request_new_note_in(std::optional<std::string> folder) {
  if (open_note && open_note->dirty) {
    dialog = Dialog{dialog::UnsavedChanges{pending::NewNote{std::move(folder)}}};
    return;
  }
  show_new_note_dialog(std::move(folder));
}

void App::show_rename_dialog(std::string path) {
  // Taken before the path is moved into the dialog in the next statement.
  std::string name = notes::path_file_name(path);
  dialog = Dialog{dialog::NameInput{name_input::Rename{std::move(path)}, std::string(text(30)),
                                    std::string(text(41)), std::move(name)}};
}

void App::show_move_dialog(std::string path) {
  std::vector<std::string> folders;
  for (auto& folder : notes::list_folders(tree)) {
    // A folder cannot go into itself or one of its own subfolders, so those are not offered as
    // targets.
    if (!notes::path_within(folder, path)) folders.push_back(std::move(folder));
  }
  dialog = Dialog{dialog::MoveTo{std::move(path), std::move(folders), std::nullopt}};
}

void App::request_delete(std::string path, bool is_folder) {
  if (settings.delete_protection == config::DeleteProtection::none) {
    delete_item(path);
    return;
  }
  dialog = Dialog{dialog::ConfirmDelete{std::move(path), is_folder, {}}};
}

// Resumes what the unsaved-changes question interrupted. The caller has saved or discarded the
// edits by now, so no branch asks about them again.
void App::run_pending_action(const PendingAction& action) {
  std::visit(
      [this](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, pending::OpenNote>) {
          // request_open_note would otherwise find the note dirty and put the same question again.
          if (open_note) open_note->dirty = false;
          request_open_note(a.path, a.position);
        } else if constexpr (std::is_same_v<A, pending::NewNote>) {
          show_new_note_dialog(a.folder);
        } else if constexpr (std::is_same_v<A, pending::Quit>) {
          quit_confirmed = true;
          close_window = true;
        } else if constexpr (std::is_same_v<A, pending::Reload>) {
          reload_note();
        } else if constexpr (std::is_same_v<A, pending::ApplySettings>) {
          apply_settings(a.settings);
          settings_edit.reset();
        } else if constexpr (std::is_same_v<A, pending::ResolveConflict>) {
          carry_out_conflict_choice(a.entry, a.choice, a.seen);
        } else {
          open_note.reset();
        }
      },
      action);
}

void App::save_then_run(const PendingAction& action) {
  // If the save fails the action is dropped, and the dialog that save_note has set explains why.
  if (save_note(false)) run_pending_action(action);
}

void App::discard_then_run(const PendingAction& action) {
  // The discarded edits leave the editor now: were the action to end without replacing
  // the note (a cancelled new-note dialog), a later save would otherwise write them.
  if (open_note && (open_note->dirty || open_note->editing)) {
    reload_note();
    if (open_note && open_note->dirty) open_note.reset();  // the file could not be read again
  }
  run_pending_action(action);
}

// False means only that the name was blank after trimming. True says the name was tried, not that
// it worked: a failure shows up as an error dialog.
bool App::submit_name(const NameInputKind& kind, std::string_view typed) {
  const std::string name(unicode::trim(typed));
  if (name.empty()) return false;
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, name_input::NewNote>) {
          auto created = notes->create_note(k.folder, name);
          if (!created) return show_error_dialog(created.error().to_string());
          notify_local_change();
          load_note(*created);
          begin_editing();
          show_notice(std::string(text(54)));
        } else if constexpr (std::is_same_v<K, name_input::NewFolder>) {
          auto created = notes->create_folder(k.folder, name);
          if (!created) return show_error_dialog(created.error().to_string());
          notify_local_change();
          show_notice(std::string(text(54)));
        } else {
          // The edits go to the old path while it still exists. Should the save fail, they stay in
          // the editor and follow_move takes them along to the new path.
          if (open_note && open_note->dirty && notes::path_within(open_note->path, k.path)) (void)save_note(false);
          auto renamed = notes->rename(k.path, name);
          if (!renamed) return show_error_dialog(renamed.error().to_string());
          // The open note gets its new path before the tree refresh and the sync are started, so
          // later checks do not look for it at the old one.
          follow_move(k.path, *renamed);
          notify_local_change();
          show_notice(std::string(text(52)));
        }
      },
      kind);
  return true;
}

void App::move_item_to(std::string_view path, std::optional<std::string> target_folder) {
  // As with renaming, the edits are written before the path changes, and a failed save does not
  // stop the move.
  if (open_note && open_note->dirty && notes::path_within(open_note->path, path)) (void)save_note(false);
  auto moved = notes->move_item(path, target_folder);
  if (!moved) {
    show_error_dialog(moved.error().to_string());
    return;
  }
  follow_move(path, *moved);
  refresh_tree();
  send_to_worker(sync::WorkerCommand::LocalChanged{});
  show_notice(std::string(text(51)));
}

void App::notify_local_change() {
  refresh_tree();
  send_to_worker(sync::WorkerCommand::LocalChanged{});
}

}  // namespace qmrx::app
