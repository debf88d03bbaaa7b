#include "support/sync_sim/sim_run.h"

#include <fmt/format.h>

#include "notes/paths.h"
#include "util/rename_race.h"

namespace qmrx::testing::sim {
namespace fs = std::filesystem;

// A change to the other side of the note this item writes, made after its plan: only the
// applier's own look just before the write keeps it. The pull must not write over an edit
// made here since; the push and the trash must not go over an edit made on Drive since.
bool Scenario::cross_race_guard(SimDevice& device, const sync::PlanItem& item) {
  const auto before = [&] { log(fmt::format("  before {} {:?}:", sync::plan_action_name(item.action), item.path)); };
  if (theme_ == Theme::MidPassLocal && item.action == sync::PlanAction::PullContent) {
    const Tree tree = local_tree(device.setup().notes_dir);
    const auto it = tree.find(item.path);
    if (it == tree.end() || !it->second) return false;
    before();
    observe();
    OwnStep own(*this);
    if (edit_note(device, tree, item.path, chance(0.6), false)) reach("pull guard crossed");
    return true;
  }
  const bool drive_write = item.action == sync::PlanAction::PushContent || item.action == sync::PlanAction::TrashRemote;
  if (theme_ == Theme::MidPassDrive && drive_write && item.remote_id && !item.is_folder) {
    const auto file = fake_.file(*item.remote_id);
    if (!file || file->trashed || file->is_folder()) return false;
    before();
    OwnStep own(*this);
    edit_on_drive(file->id, item.path, file->content);
    reach(item.action == sync::PlanAction::PushContent ? "push guard crossed" : "trash guard crossed");
    return true;
  }
  return false;
}

// On a file system without no-replace renames: right before one of the pass's renames
// into the notes folder, another program makes a note under the new name. The note must
// never be replaced.
bool Scenario::download_raced() {
  const auto root = drive_root();
  if (!root) return false;
  auto& device = any_device();
  const auto notes = device.setup().notes_dir;
  bool raced = false;
  struct RaceEnds {
    ~RaceEnds() { ::qmrx::fs::set_rename_race({}); }
  } ends;
  ::qmrx::fs::set_rename_race([&](const fs::path& to) {
    const auto rel = to.lexically_relative(notes).generic_string();
    if (raced || rel.empty() || rel.starts_with("..") || notes::any_component_ignored(rel)) return;
    // Not beside a name of another letter case only: the folder would hold both names,
    // and only one of them can sync.
    if (!fs::is_directory(to.parent_path()) || taken(to.parent_path(), to.filename().string())) return;
    raced = true;
    OwnStep own(*this);
    const auto content = new_content();
    write_file(to, content);
    note_made(device_index(device), rel, content);
    log(fmt::format("  right before a rename onto it: {}: create {} behind the program's back (n{})",
                    device.setup().device_name, rel, content_counter_));
    reach("rename raced by a new note");
  });
  // Mostly after a new note on Drive, so that the pass has a note to download.
  if (chance(0.7)) {
    OwnStep own(*this);
    const auto folders = drive_view(fake_, *root).folders;
    note_made_on_drive(pick_of(folders));
  }
  log(fmt::format("{}: pass", device.setup().device_name));
  pass(device, false);
  return true;
}

// Another program names a note in a folder while a pass writes a note from Drive there:
// after the pass looked at the folder's names and before it checks the folder again right
// before its write (the row the write records first lies between the two). Mostly after
// new notes on Drive in one folder, so that the pass brings several there; the name then
// often differs only in letter case from one it brings later, which must take another name.
bool Scenario::names_added_during_writes() {
  const auto root = drive_root();
  if (!root) return false;
  auto& device = any_device();
  if (chance(0.8)) {
    OwnStep own(*this);
    const auto folders = drive_view(fake_, *root).folders;
    const auto& folder = pick_of(folders);
    const int count = 2 + static_cast<int>(pick(3));
    for (int i = 0; i < count; ++i) note_made_on_drive(folder);
  }
  name_race_armed_ = true;
  log(fmt::format("{}: pass, a name added while it writes", device.setup().device_name));
  pass(device, false);
  name_race_armed_ = false;
  return true;
}

// While armed, for an item writing a note from Drive into a folder here (a new note or a
// pull): the name another program gives a note there as the write records itself. Never
// the case-twin of the note written now: the folder would hold both names, a corner the
// engine leaves open.
std::optional<StatementHook> Scenario::name_race_during_write(SimDevice& device, sync::DriveSession& session,
                                                    const sync::PlanItem& item) {
  const bool writes_here = item.action == sync::PlanAction::Download || item.action == sync::PlanAction::PullContent;
  if (!name_race_armed_ || item.is_folder || !writes_here || !session.db) return std::nullopt;
  const auto& notes = device.setup().notes_dir;
  const auto folder = parent_of(item.path);
  std::error_code ec;
  if (!fs::is_directory(notes / folder, ec)) return std::nullopt;
  const auto writing = lower(name_of(item.path));
  // The notes Drive holds in that folder that are not here yet: the pass may bring them later.
  std::vector<std::string> twins;
  if (const auto root = drive_root()) {
    for (const auto& file : drive_view(fake_, *root).files) {
      const auto name = name_of(file.path);
      if (lower(parent_of(file.path)) != lower(folder) || lower(name) == writing || taken(notes / folder, name)) {
        continue;
      }
      if (auto twin = case_swapped(name); twin != name) twins.push_back(std::move(twin));
    }
  }
  const bool twin = !twins.empty() && chance(0.7);
  if (!twin && chance(0.5)) return std::nullopt;
  const auto name = twin ? pick_of(twins) : pick_of(kNoteStems) + ".txt";
  if (lower(name) == writing || taken(notes / folder, name)) return std::nullopt;
  name_race_armed_ = false;
  return std::optional<StatementHook>(
      std::in_place, session.db->connection().handle(), "INSERT OR REPLACE INTO pending_ops",
      [this, &device, path = join(folder, name), twin, done = false]() mutable {
        if (std::exchange(done, true)) return;
        const auto& notes = device.setup().notes_dir;
        if (taken(notes / parent_of(path), name_of(path))) return;
        OwnStep own(*this);
        const auto content = new_content();
        write_file(notes / path, content);
        note_made(device_index(device), path, content);
        log(fmt::format("  while the pass records a write: {}: create {} behind the program's back (n{})",
                        device.setup().device_name, path, content_counter_));
        reach(twin ? "name added during a write: the case-twin of a note the pass brings later"
                   : "name added during a write: another name");
      });
}

}  // namespace qmrx::testing::sim
