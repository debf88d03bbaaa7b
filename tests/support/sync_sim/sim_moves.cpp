#include "support/sync_sim/sim_run.h"

#include <algorithm>

namespace qmrx::testing::sim {

void Scenario::item_moved(std::size_t side, const Tree& tree, const std::string& from, const std::string& to,
                          bool unseen) {
  if (moved_before_first_sync(side, tree, from, to)) return;
  // A folder another device made where this one arrives, not on Drive yet, is linked to it
  // by its maker's next pass, as any two folders of one place meeting there for the first time.
  oracle_.moved(from, to, tree, unseen, [&](int made_by, int made_at) {
    const auto maker = static_cast<std::size_t>(made_by);
    return maker != side && maker != drive_side() && !folder_on_drive(made_by, made_at);
  });
  copies_follow_their_upload(side, tree, from, to);
  folder_moved(side, tree, from, to, unseen);
  notes_left_behind(side, tree, from, to);
  deletions_follow_folder(side, tree, from, to);
  if (unseen) left_unseen(side, tree, from, to);
  arrived_where_deleted(side, tree, from, to);
}

// A device that has not synced yet moves only its own copy of a text every device was
// set up with: a note of its own from then on. A folder holding such copies that it moves
// goes up from the new place as a folder of its own, with everything in it, beside the one
// the others sync at the old place. A note or folder its first pass, killed or cut short
// half-way, linked already moves as any synced one: the next pass sends the folder's move,
// which takes Drive's files in it along. True when the move is told so.
bool Scenario::moved_before_first_sync(std::size_t side, const Tree& tree, const std::string& from,
                                       const std::string& to) {
  if (side >= devices_.size() || first_synced_.contains(devices_[side].get())) return false;
  const auto shared_within = [&](const auto& item) {
    return item.second && within(item.first, from) && shared_.contains(*item.second);
  };
  if (const auto it = tree.find(from); it != tree.end() && it->second) {
    if (shared_.contains(*it->second) && !linked(*devices_[side], from)) {
      oracle_.created(to, *it->second);
      return true;
    }
  } else if (!linked(*devices_[side], from) && std::ranges::any_of(tree, shared_within)) {
    oracle_.folders_moved_as_new(static_cast<int>(side), from);
    for (const auto& [inner, content] : tree) {
      if (!within(inner, from)) continue;
      const auto moved = to + inner.substr(from.size());
      content ? note_made(side, moved, *content) : folder_made(side, moved);
    }
    return true;
  }
  return false;
}

// The device's own upload of a text it was set up with, or any later upload of its own,
// may have yielded its name as a conflict copy it has not seen yet, or may do so before
// the device's next pass.
void Scenario::copies_follow_their_upload(std::size_t side, const Tree& tree, const std::string& from,
                                          const std::string& to) {
  for (const auto& [inner, content] : tree) {
    if (!content || !within(inner, from) || side >= devices_.size()) continue;
    if (set_up_with_.contains({side, *content}) || !copy_seen(tree, inner, *content)) {
      oracle_.copy_follows(inner, to + inner.substr(from.size()), devices_[side]->setup().device_name);
    }
  }
}

void Scenario::folder_moved(std::size_t side, const Tree& tree, const std::string& from, const std::string& to,
                            bool unseen) {
  const auto it = tree.find(from);
  if (it == tree.end() || it->second) return;
  // Moved unseen, it arrives as a new folder, which its side's next pass may link to a
  // Drive folder of that place.
  if (unseen && side < devices_.size()) may_follow_folder_left(side, to);
  // Moved where another device deleted a Drive folder whose deletion is still on its way,
  // it may be linked to that folder and go with it, as a folder made there may.
  if (side < devices_.size() && awaits_deletion_elsewhere(side, to)) {
    for (const auto& [inner, content] : tree) {
      if (!content && within(inner, from)) oracle_.folder_left_open(to + inner.substr(from.size()));
    }
  }
  folders_left_.push_back({side, from, to, oracle_.tick()});
}

// A device that has not synced yet still holds its copy of such a text at the old place:
// when the move reaches Drive before that device's first sync, the copy is a note of its
// own. So is the other file of a text Drive holds twice (the uploads of two devices whose
// first syncs overlapped): each device follows its own, and once one of them left the
// place they share, neither is the other's duplicate. Of a text Drive holds twice, the
// file moved keeps it too, as a note of its own: an edit a device made to its own file of
// the two, not yet sent, took the version from the note they shared.
void Scenario::notes_left_behind(std::size_t side, const Tree& tree, const std::string& from, const std::string& to) {
  for (const auto& [inner, content] : tree) {
    if (!content || !within(inner, from)) continue;
    const bool twice = uploaded_twice(fake_, *content);
    if (shared_.contains(*content) || twice) oracle_.created(inner, *content, true);
    if (twice) oracle_.created(to + inner.substr(from.size()), *content);
  }
  // So is a text Drive holds twice at the place a device's note leaves that its own file
  // does not hold yet: another device's first sync sent that text over the item this device
  // follows, beside a third device's upload of it.
  if (side < devices_.size()) {
    if (const auto root = drive_root()) {
      for (const auto& item : drive_items(fake_, *root)) {
        if (!item.folder && within(lower(item.path), lower(from)) && uploaded_twice(fake_, item.content)) {
          oracle_.created(item.path, item.content);
        }
      }
    }
  }
}

// A note a device deleted in a folder before a sync keeps its record there, which
// follows the folder's move: a note made at the moved place may be taken for it as at
// the old one.
void Scenario::deletions_follow_folder(std::size_t side, const Tree& tree, const std::string& from,
                                       const std::string& to) {
  const auto it = tree.find(from);
  if (side >= devices_.size() || it == tree.end() || it->second) return;
  deleted_at_.resize(devices_.size() + 1);
  const auto old_place = lower(from);
  std::map<std::string, std::set<std::string>> followed;
  for (const auto& [place, versions] : deleted_at_[side]) {
    if (within(place, old_place)) followed.emplace(lower(to) + place.substr(old_place.size()), versions);
  }
  for (const auto& [place, versions] : followed) deleted_at_[side][place].insert(versions.begin(), versions.end());
}

// A note made where one left unseen may be taken for an edit of it, as for one deleted,
// and a folder for that folder.
void Scenario::left_unseen(std::size_t side, const Tree& tree, const std::string& from, const std::string& to) {
  deleted_at_.resize(devices_.size() + 1);
  folders_deleted_at_.resize(devices_.size() + 1);
  moved_unseen_.resize(devices_.size() + 1);
  for (const auto& [inner, content] : tree) {
    if (!within(inner, from)) continue;
    if (content) {
      deleted_at_[side][lower(inner)].insert(*content);
      moved_unseen_[side][lower(inner)].emplace(to + inner.substr(from.size()), *content);
    } else {
      folders_deleted_at_[side].insert(lower(inner));
    }
  }
}

void Scenario::arrived_where_deleted(std::size_t side, const Tree& tree, const std::string& from,
                                     const std::string& to) {
  folders_deleted_at_.resize(devices_.size() + 1);
  for (const auto& [inner, content] : tree) {
    if (!within(inner, from)) continue;
    const auto moved = to + inner.substr(from.size());
    if (content) {
      // Renamed in letter case only, the note is the one that left there: taken for itself,
      // it would take the places of every other holder of its version (a conflict copy of it).
      if (lower(moved) != lower(inner)) made_at(side, moved, *content);
    } else if (folders_deleted_at_[side].contains(lower(moved))) {
      // A folder moved where one was deleted, as one made there; taken for that one, it and
      // what it holds go wherever that one went.
      oracle_.folder_left_open(moved);
      oracle_.folder_taken_for(moved);
    }
  }
}

// A note Drive moved from `from` to `to` while passes run: a running pass's side that renamed
// it in its folder sends that name alone, which Drive gives the note where it is by then.
void Scenario::moved_while_passes_run(const std::string& from, const std::string& to) {
  for (const auto& [side, start] : passing_) {
    if (side >= devices_.size()) continue;
    for (const auto& [path, content] : local_tree(devices_[side]->setup().notes_dir)) {
      if (content) oracle_.renamed_while_moved(from, to, path);
    }
  }
}

}  // namespace qmrx::testing::sim
