#include "support/sync_sim/sim_run.h"

#include <functional>

#include <fmt/format.h>

namespace qmrx::testing::sim {
namespace fs = std::filesystem;

// Devices set up from one copy of the notes (a few of them differing), whose first syncs
// overlap: each later device's first pass runs while a request of the one before is on
// its way.
void Scenario::same_notes_first_syncs() {
  {
    OwnStep own(*this);
    const bool in_folder = chance(0.5);
    const std::string folder = pick_of(kFolderNames);
    const int count = 3 + static_cast<int>(pick(10));
    for (std::size_t side = 0; side < devices_.size(); ++side) {
      if (in_folder) {
        fs::create_directory(devices_[side]->setup().notes_dir / folder);
        folder_made(side, folder);
      }
    }
    for (int i = 0; i < count; ++i) {
      const auto path = join(in_folder && chance(0.5) ? folder : "", fmt::format("same {}.txt", i));
      const auto content = new_content();
      for (std::size_t side = 0; side < devices_.size(); ++side) {
        const auto text = side > 0 && chance(0.2) ? new_content() : content;
        write_file(devices_[side]->setup().notes_dir / path, text);
        // One text at one place is one note, whichever devices hold it; any of them may be
        // the one whose upload Drive keeps.
        if (side == 0 || text != content) note_made(side, path, text);
        oracle_.labelled(text, devices_[side]->setup().device_name);
        set_up_with_.emplace(side, text);
        if (text == content) shared_.insert(text);
      }
    }
    log(fmt::format("every device holds the same {} notes{}", count, in_folder ? " in and beside " + folder : ""));
  }
  // Device A's pass starts; B's runs during one of A's requests, C's during a later one.
  std::function<void(std::size_t)> overlap = [&](std::size_t next) {
    if (next >= devices_.size()) return;
    FailureScript script;
    script.after = static_cast<int>(pick(6));
    script.meanwhile = [this, next, &overlap] {
      log(fmt::format("  while a request is on its way: {}: first pass", devices_[next]->setup().device_name));
      reach("first syncs overlapped");
      overlap(next + 1);
      pass(*devices_[next], false, true);
    };
    const Target target = chance(0.6) ? kWrites[pick(std::size(kWrites))] : Target{"", "/"};
    fake_.fail(target.method, target.prefix, script, 1);
  };
  overlap(1);
  log(fmt::format("{}: first pass", devices_[0]->setup().device_name));
  pass(*devices_[0], false);
}

// A device makes a note, syncs it, deletes it and syncs again; another device that never
// saw the note then makes one of the same name and text, which is a new note of its own.
bool Scenario::made_again_unseen() {
  auto& maker = any_device();
  auto& other = *devices_[(device_index(maker) + 1 + pick(devices_.size() - 1)) % devices_.size()];
  const auto note = pick_of(kNoteStems) + ".txt";
  if (taken(maker.setup().notes_dir, note) || taken(other.setup().notes_dir, note)) return false;
  std::string content;
  {
    OwnStep own(*this);
    content = new_content();
    write_file(maker.setup().notes_dir / note, content);
    note_made(device_index(maker), note, content);
    log(fmt::format("{}: create {} (n{})", maker.setup().device_name, note, content_counter_));
  }
  log(fmt::format("{}: pass", maker.setup().device_name));
  pass(maker, false);
  {
    OwnStep own(*this);
    const Tree tree = local_tree(maker.setup().notes_dir);
    if (!tree.contains(note) || tree.at(note) != content) return true;
    if (chance(0.6)) {
      if (!maker.manager().delete_item(note, chance(0.3))) return true;
    } else {
      fs::remove(maker.setup().notes_dir / note);
    }
    item_deleted(device_index(maker), tree, note);
    log(fmt::format("{}: delete {}", maker.setup().device_name, note));
  }
  log(fmt::format("{}: pass", maker.setup().device_name));
  pass(maker, false, false, Answer::Allow);
  if (drive_contents(fake_).contains(content)) return true;
  {
    OwnStep own(*this);
    if (taken(other.setup().notes_dir, note)) return true;
    if (chance(0.6)) {
      auto created = other.manager().create_note(std::nullopt, note);
      if (!created || *created != note || !other.manager().write_note(note, content, false)) return true;
    } else {
      write_file(other.setup().notes_dir / note, content);
    }
    oracle_.written(content);
    note_made(device_index(other), note, content);
    if (creation_left_trashed_with(other, note, content)) oracle_.left_open(content);
    log(fmt::format("{}: create {} again ({} again)", other.setup().device_name, note,
                    content_tag(content).substr(1)));
    reach("note made again after an unseen deletion");
  }
  return true;
}

}  // namespace qmrx::testing::sim
