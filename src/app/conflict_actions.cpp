#include "app/conflict_actions.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "notes/files.h"
#include "notes/paths.h"
#include "sync/plan/conflict_names.h"
#include "sync/plan/local_names.h"
#include "util/fs.h"
#include "util/overloaded.h"

namespace qmrx::app {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

Result<std::string> read_bytes(const notes::NotesManager& notes, std::string_view relative) {
  const std::filesystem::path path = notes::join_segments(notes.root(), relative);
  auto bytes = notes::read_file_bytes(path);
  if (!bytes) return fail(std::move(bytes.error()).context(fmt::format("reading {}", fs::display(path))));
  return bytes;
}

// The exact bytes over a note, under the file-operation lock.
Result<void> write_bytes(const notes::NotesManager& notes, std::string_view relative, std::string_view bytes) {
  std::lock_guard guard(*notes.lock());
  return notes::atomic_write(notes::join_segments(notes.root(), relative), bytes);
}

Result<void> remove_file(const notes::NotesManager& notes, std::string_view relative) {
  const std::filesystem::path path = notes::join_segments(notes.root(), relative);
  std::lock_guard guard(*notes.lock());
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return fail(Error::system(errno).context(fmt::format("removing {}", fs::display(path))));
  }
  return {};
}

// The copy to the recycle bin or the program's trash folder, the error naming it.
Result<void> remove_copy(notes::NotesManager& notes, const sync::ConflictCopyEntry& entry, bool use_recycle_bin) {
  auto removed = notes.delete_item(entry.copy_path, use_recycle_bin);
  if (!removed) return fail(std::move(removed.error()).context(fmt::format("deleting {}", entry.copy_path)));
  return {};
}

// The note was written; now the copy goes. When it cannot, the note gets back what it held
// before (`old_note`; none when it did not exist), so the pair stays as it was.
Result<void> remove_copy_or_undo(notes::NotesManager& notes, const sync::ConflictCopyEntry& entry,
                                 const std::string& note, const std::optional<std::string>& old_note,
                                 bool use_recycle_bin) {
  auto removed = remove_copy(notes, entry, use_recycle_bin);
  if (removed) return {};
  auto undone = old_note ? write_bytes(notes, note, *old_note) : remove_file(notes, note);
  if (!undone) {
    return fail(Error(fmt::format("{}; putting {} back also failed: {}", removed.error().to_string(), note,
                                  undone.error().to_string())));
  }
  return removed;
}

Result<void> keep_other(notes::NotesManager& notes, const sync::ConflictCopyEntry& entry, bool use_recycle_bin) {
  if (!entry.original_path) {
    // The note is gone: the copy takes its name.
    const std::string copy_name = notes::path_file_name(entry.copy_path);
    const std::string name = sync::conflict_copy_original_name(copy_name).value_or(copy_name);
    auto renamed = notes.rename(entry.copy_path, name);
    if (!renamed) return fail(std::move(renamed.error()));
    return {};
  }
  const std::string& note = *entry.original_path;
  // The copy's bytes as they are: its byte-order mark, line ends and any bytes that are
  // not UTF-8 reach the note unchanged.
  auto copy_bytes = read_bytes(notes, entry.copy_path);
  if (!copy_bytes) return fail(std::move(copy_bytes.error()));
  auto old_note = read_bytes(notes, note);
  if (!old_note) return fail(std::move(old_note.error()));
  if (auto written = write_bytes(notes, note, *copy_bytes); !written) return written;
  return remove_copy_or_undo(notes, entry, note, *old_note, use_recycle_bin);
}

// Both versions stay as ordinary notes: the copy takes a name without the conflict mark,
// which travels to the other devices like any rename.
Result<void> keep_both(notes::NotesManager& notes, const sync::ConflictCopyEntry& entry) {
  const std::string name = sync::kept_copy_name(notes::path_file_name(entry.copy_path));
  const std::filesystem::path folder = notes::join_segments(notes.root(), entry.copy_path).parent_path();
  std::string free = name;
  for (std::uint64_t n = 2; notes::folder_has_name_ignoring_case(folder, free); ++n) {
    free = sync::numbered_name(name, n);
  }
  auto renamed = notes.rename(entry.copy_path, free);
  if (!renamed) return fail(std::move(renamed.error()));
  return {};
}

Result<void> save_merged(notes::NotesManager& notes, const sync::ConflictCopyEntry& entry, std::string_view text,
                         bool use_recycle_bin) {
  if (!entry.original_path) return fail(Error("original missing"));
  const std::string& note = *entry.original_path;
  std::optional<std::string> old_note;
  if (auto read = read_bytes(notes, note)) {
    old_note = std::move(*read);
  } else if (read.error().sys_errno() != ENOENT) {
    // A note that exists but cannot be read could not be put back after a failure.
    return fail(std::move(read.error()));
  }
  const bool had_bom = old_note && old_note->starts_with(kBom);
  if (auto written = notes.write_note(note, text, had_bom); !written) return fail(std::move(written.error()));
  return remove_copy_or_undo(notes, entry, note, old_note, use_recycle_bin);
}

}  // namespace

Result<void> settle_conflict_files(notes::NotesManager& notes, const sync::ConflictCopyEntry& entry,
                                   const ui::ConflictChoice& choice, bool use_recycle_bin) {
  return std::visit(Overloaded{
                        [&](const ui::ConflictChoice::KeepLocal&) -> Result<void> {
                          return remove_copy(notes, entry, use_recycle_bin);
                        },
                        [&](const ui::ConflictChoice::KeepOther&) { return keep_other(notes, entry, use_recycle_bin); },
                        [&](const ui::ConflictChoice::KeepBoth&) { return keep_both(notes, entry); },
                        [&](const ui::ConflictChoice::Merged& merged) {
                          return save_merged(notes, entry, merged.text, use_recycle_bin);
                        },
                    },
                    choice.value);
}

std::vector<std::int64_t> conflict_records_of(const std::vector<sync::ConflictRecord>& records,
                                              const sync::ConflictCopyEntry& entry) {
  std::vector<std::int64_t> ids;
  for (const auto& record : records) {
    const bool has_copy = record.copy_path && !record.copy_path->empty();
    const bool names_copy = has_copy && *record.copy_path == entry.copy_path;
    const bool notice_of_note = !has_copy && entry.original_path && record.path == *entry.original_path;
    if (names_copy || notice_of_note) ids.push_back(record.id);
  }
  return ids;
}

bool conflict_choice_needs_question(const std::optional<LoadedNote>& open_note, const sync::ConflictCopyEntry& entry) {
  if (!open_note || !open_note->dirty) return false;
  return open_note->path == entry.copy_path || (entry.original_path && open_note->path == *entry.original_path);
}

BackgroundEvent conflict_copies_listing(const std::filesystem::path& notes_dir, std::uint64_t generation) {
  return BackgroundEvent{BackgroundEvent::ConflictCopiesListed{generation, sync::list_conflict_copies(notes_dir)}};
}

void App::request_conflict_choice(const sync::ConflictCopyEntry& entry, const ui::ConflictChoice& choice,
                                  const ui::ConflictPairDigests& seen) {
  if (conflict_choice_needs_question(open_note, entry)) {
    dialog = Dialog{dialog::UnsavedChanges{pending::ResolveConflict{entry, choice, seen}}};
    return;
  }
  carry_out_conflict_choice(entry, choice, seen);
}

void App::carry_out_conflict_choice(const sync::ConflictCopyEntry& entry, const ui::ConflictChoice& choice,
                                    const ui::ConflictPairDigests& seen) {
  // A save from the editor (also the one the unsaved-changes question just made) or a
  // download since the pair was shown would be overwritten or thrown away unseen.
  if (ui::conflict_pair_digests(paths.notes_dir, entry) != seen) {
    show_error_dialog(std::string(text(ui::kTextConflictPairChanged)));
    if (conflicts_window) ui::select_conflict_copy(*conflicts_window, entry.copy_path, paths.notes_dir);
    return;
  }
  if (auto settled = settle_conflict_files(*notes, entry, choice, settings.use_os_trash); !settled) {
    show_error_dialog(settled.error().to_string());
    return;
  }
  const auto records = sync_status->read([](const sync::SyncStatus& s) { return s.open_conflicts; });
  for (const std::int64_t id : conflict_records_of(records, entry)) send_to_worker(sync::WorkerCommand::ResolveConflict{id});
  if (open_note && open_note->path == entry.copy_path) open_note.reset();
  check_external_change();
  refresh_tree();
  send_to_worker(sync::WorkerCommand::LocalChanged{});
  if (conflicts_window) ui::remove_settled_copy(*conflicts_window, entry.copy_path);
}

}  // namespace qmrx::app
