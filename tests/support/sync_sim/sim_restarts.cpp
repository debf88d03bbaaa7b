#include "support/sync_sim/sim_run.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/startup_note.h"
#include "notes/paths.h"

namespace qmrx::testing::sim {
namespace fs = std::filesystem;

// A pass of `device` that ends in step with Drive: synced, nothing pending, its notes
// folder and Drive alike, with at least one note; false otherwise.
bool Scenario::in_step(SimDevice& device) {
  log(fmt::format("{}: pass", device.setup().device_name));
  pass(device, false);
  const auto status = device.worker().status.status->clone();
  const auto root = drive_root();
  if ((status.state != sync::SyncState::Synced && status.state != sync::SyncState::Conflict) ||
      status.pending_count != 0 || !root) {
    return false;
  }
  const Tree tree = local_tree(device.setup().notes_dir);
  return tree == drive_tree(fake_, *root) &&
         std::ranges::any_of(tree, [](const auto& item) { return item.second.has_value(); });
}

// The program started as the window starts it: the notes manager (which makes a missing
// notes folder), then the note the window opens, which writes the Todo note into a folder
// without one, then the worker's passes.
void Scenario::start_program(SimDevice& device) {
  device.open();
  const auto todo = device.setup().notes_dir / notes::kTodoNote;
  const bool had_todo = taken(device.setup().notes_dir, std::string(notes::kTodoNote));
  if (!app::startup_note(device.manager(), config::Settings{}, device.setup().notes_dir)) {
    throw std::runtime_error("the start-up note could not be written");
  }
  if (had_todo || read_file(todo) != notes::kTodoContent) return;
  // The placeholder is no one's version: Drive's Todo may take its place.
  oracle_.written(std::string(notes::kTodoContent));
  oracle_.left_open(std::string(notes::kTodoContent));
  note_made(device_index(device), std::string(notes::kTodoNote), std::string(notes::kTodoContent));
  reach("Todo placeholder written at start");
  log(fmt::format("{}: starts, writes the Todo note", device.setup().device_name));
}

// Top-level synced notes a copy of the notes folder may leave out, so that a note still
// counted as there stays: never the Todo note, which the start would write again, and never
// every note other than it. Empty when no such choice exists.
std::vector<std::string> Scenario::notes_left_out_of_copy(const Tree& tree) {
  std::vector<std::string> top_level;
  int others = 0;
  for (const auto& [path, content] : tree) {
    if (!content || lower(fs::path(path).filename().string()) == lower(notes::kTodoNote)) continue;
    ++others;
    if (path.find('/') == std::string::npos) top_level.push_back(path);
  }
  const int most = std::min<int>(static_cast<int>(top_level.size()), others - 1);
  if (most < 1) return {};
  std::ranges::shuffle(top_level, later_variants_);
  top_level.resize(1 + std::uniform_int_distribution<int>(0, most - 1)(later_variants_));
  return top_level;
}

// A device in step with Drive is closed, its notes folder emptied, removed, unmounted or
// replaced by a copy missing some notes, and started again: its passes must ask before
// anything reaches Drive, and while the question waits Drive stays as it was. An unmounted
// folder comes back afterwards.
bool Scenario::restart_without_notes() {
  auto& device = any_device();
  if (!in_step(device)) return false;
  const auto& notes = device.setup().notes_dir;
  const auto name = device.setup().device_name;
  const Tree tree = local_tree(notes);
  const auto side = device_index(device);
  enum { Emptied, Missing, Unmounted, Replaced } how = static_cast<decltype(how)>(pick(3));
  // The copy's draws come from their own stream, and seeds kept with the start-up themes
  // never take it.
  std::vector<std::string> left_out;
  if (options_.themes == ScenarioOptions::Themes::All && std::bernoulli_distribution(0.5)(later_variants_)) {
    left_out = notes_left_out_of_copy(tree);
  }
  if (!left_out.empty()) how = Replaced;
  const auto parked = base_ / (folder_names_[side] + "-unmounted");
  device.close();
  {
    OwnStep own(*this);
    if (how == Unmounted) {
      fs::rename(notes, parked);
    } else if (how == Replaced) {
      // Copied elsewhere (a new inode) without the notes the user deleted there, then moved
      // back over the original.
      const auto copy = base_ / (folder_names_[side] + "-copy");
      fs::copy(notes, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      for (const auto& path : left_out) {
        fs::remove(copy / path);
        item_deleted(side, tree, path);
      }
      fs::remove_all(notes);
      fs::rename(copy, notes);
    } else {
      for (const auto& entry : fs::directory_iterator(notes)) fs::remove_all(entry.path());
      if (how == Missing) fs::remove(notes);
      for (const auto& [path, content] : tree) {
        if (path.find('/') == std::string::npos) item_deleted(side, tree, path);
      }
      // Drive's Todo note takes the place of the one the start writes, whatever the letter
      // case of its name.
      for (const auto& [path, content] : tree) {
        if (content && lower(path) == lower(notes::kTodoNote)) oracle_.left_open(*content);
      }
    }
    constexpr const char* kHow[] = {"emptied", "removed", "unmounted", "replaced by a copy"};
    log(fmt::format("{}: closed, its notes folder {}{}", name, kHow[how],
                    left_out.empty() ? "" : fmt::format(" without {}", fmt::join(left_out, ", "))));
    reach(fmt::format("restart: notes folder {}", kHow[how]));
    start_program(device);
  }
  // With nothing to delete (the only note it synced was a Todo note just like the one the
  // start wrote) a pass need not ask; but unasked, nothing on Drive may go or change.
  const int unanswered = 1 + static_cast<int>(pick(2));
  for (int i = 0; i < unanswered; ++i) {
    const auto drive_before = drive_state(fake_);
    const auto live_before = drive_live_items(fake_);
    log(fmt::format("{}: pass", name));
    pass(device, false, false, Answer::NotNow);
    const auto state = device.worker().status.status->clone().state;
    if (state != sync::SyncState::NeedsConfirmation) {
      const auto live_after = drive_live_items(fake_);
      for (const auto& [id, item] : live_before) {
        const auto it = live_after.find(id);
        if (it == live_after.end() || it->second != item) {
          step_faults_.push_back(
              fmt::format("{} started without its notes and its pass, which did not ask, {} {} on Drive", name,
                          it == live_after.end() ? "removed" : "changed", item.first));
        }
      }
      reach("restart: nothing to ask");
      break;
    }
    if (drive_state(fake_) != drive_before) {
      step_faults_.push_back(fmt::format("{} started without its notes and Drive changed while the question waited",
                                         name));
      break;
    }
    reach("restart: asked");
    log(fmt::format("{}: not now", name));
  }
  if (how == Unmounted) {
    OwnStep own(*this);
    fs::remove_all(notes);
    fs::rename(parked, notes);
    log(fmt::format("{}: its notes folder is mounted again", name));
  }
  return true;
}

}  // namespace qmrx::testing::sim
