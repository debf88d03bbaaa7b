/*
 * Records the folders a simulation makes, moves, links and deletes, for ContentOracle::check_tree
 * to judge a tree by. Each folder has a set of places it may be found at, and events here add
 * places without taking any away. Two flags relax what is demanded: deleted lets the folder be
 * absent, optional accepts it both present and absent, and a folder with neither must be there.
 * New records go to the back of folders_, so a search from the back finds the newest folder at a
 * reused place.
 */
#include "support/sync_sim/sim_oracle.h"

#include <algorithm>

namespace qmrx::testing::sim {

// The record joins folders_ last, so the calls before that do not find it there yet. Its id comes
// from the counter that numbers conflict copies too, which keeps the ids given to occupy distinct
// between the two.
void ContentOracle::folder_made(const std::string& path, bool required, int made_by) {
  Folder folder;
  folder.optional = !required;
  folder.made_by = made_by;
  folder.made_at = tick();
  folder.latest = place_key(path);
  folder.id = next_id_++;
  folder.places = aliases(place_key(path));
  for (const auto& place : folder.places) occupy(place, folder.id);
  hold_parents(place_key(path));
  folders_.push_back(std::move(folder));
}

void ContentOracle::folder_left_open(const std::string& path) {
  const auto key = place_key(path);
  for (auto& folder : folders_) {
    // Only the latest place counts: a folder that merely had this place among its others keeps its
    // demand.
    if (folder.latest == key) folder.optional = true;
  }
}

void ContentOracle::folder_left_in_trash(const std::string& path, const std::set<std::string>& held_places) {
  const auto key = place_key(path);
  for (auto& folder : folders_) {
    const bool held = std::ranges::any_of(folder.places, [&](const std::string& place) {
      return held_places.contains(place);
    });
    // A folder last known at this place is relaxed regardless of held_places; one that only has it
    // among its places is relaxed unless any of its places is held.
    if (folder.latest == key || (folder.places.contains(key) && !held)) folder.optional = true;
  }
}

void ContentOracle::folders_moved_as_new(int made_by, const std::string& from) {
  const auto key = place_key(from);
  for (auto& folder : folders_) {
    if (folder.made_by == made_by && under(folder.latest, key)) folder.optional = true;
  }
}

void ContentOracle::folder_taken_for(const std::string& path) {
  const auto key = place_key(path);
  std::set<std::string> places;
  for (const auto& folder : folders_) {
    // Only deleted folders lend their places; a live folder at the same key adds nothing.
    if (folder.deleted && folder.places.contains(key)) places.insert(folder.places.begin(), folder.places.end());
  }
  also_below(key, places);
}

void ContentOracle::folder_may_follow(const std::string& path, const std::string& to) {
  const auto key = place_key(path);
  const auto made = std::ranges::find_if(folders_.rbegin(), folders_.rend(),
                                         [&](const Folder& folder) { return folder.places.contains(key); });
  if (made == folders_.rend()) return;
  const auto places = move_targets(key, place_key(to));
  // A snapshot, because the loop adds to the set it would otherwise test against: with targets b
  // and b/c, adding b first would make b/c look like a place inside the folder itself.
  const std::set<std::string> before(made->places);
  for (const auto& place : places) {
    if (lies_below_any(place, before)) continue;  // a folder never lies in itself
    made->places.insert(place);
    occupy(place, made->id);
  }
  also_below(key, places);
}

void ContentOracle::folder_linked(const std::string& path, const std::string& from) {
  const auto key = place_key(path);
  const auto made = std::ranges::find_if(folders_.rbegin(), folders_.rend(),
                                         [&](const Folder& folder) { return folder.places.contains(key); });
  if (made != folders_.rend()) link(*made, key, place_key(from));
}

void ContentOracle::carried_folder_linked(const std::string& path, const std::string& from) {
  const auto key = place_key(path);
  const auto from_key = place_key(from);
  // Who is carried is settled by id before the first link, as link adds places to the folders it
  // is given.
  std::vector<int> carried;
  for (const auto& folder : folders_) {
    if (!folder.deleted && folder.latest == key && !folder.places.contains(from_key)) carried.push_back(folder.id);
  }
  for (auto& folder : folders_) {
    if (std::ranges::find(carried, folder.id) != carried.end()) link(folder, key, from_key);
  }
}

// Gives made all places of the other folders known at both keys. With made at x and another folder
// at x, y and z, made ends up at all three. With no such folder nothing changes, the demand
// included.
void ContentOracle::link(Folder& made, const std::string& key, const std::string& from_key) {
  std::set<std::string> places;
  bool linked_live = false;
  for (const auto& folder : folders_) {
    if (folder.id == made.id || !folder.places.contains(key) || !folder.places.contains(from_key)) continue;
    places.insert(folder.places.begin(), folder.places.end());
    linked_live = linked_live || !folder.deleted;
  }
  if (places.empty()) return;
  for (const auto& place : places) {
    if (made.places.insert(place).second) occupy(place, made.id);
  }
  // Deleted already, that one is still on Drive only while the deletion is on its way: the
  // folder goes with it when it arrives, or stays when it came first.
  if (!linked_live) made.optional = true;
}

// Marks what a deletion at path means for each folder with a place under it. An empty reach counts
// every such folder as reached. The collected pointers stay valid because nothing is added to
// folders_ meanwhile.
void ContentOracle::folder_deleted(const std::string& path, const std::function<FolderReach(int, int)>& reach) {
  const auto key = place_key(path);
  std::vector<Folder*> there, last_there, unknown;
  std::set<std::string> deleted_later;  // places below `key` of Drive folders the deletion reaches later
  for (auto& folder : folders_) {
    if (!std::ranges::any_of(folder.places, [&](const std::string& place) { return under(place, key); })) continue;
    const auto how = reach ? reach(folder.made_by, folder.made_at) : FolderReach::Deleted;
    if (how == FolderReach::Unknown) {
      unknown.push_back(&folder);
      continue;
    }
    if (how == FolderReach::Maybe) {
      folder.optional = true;
      continue;
    }
    there.push_back(&folder);
    if (under(folder.latest, key)) last_there.push_back(&folder);
    if (how != FolderReach::DeletedLater) continue;
    for (const auto& place : folder.places) {
      if (under(place, key)) deleted_later.insert(place);
    }
  }
  // Waits until the loop above is done, since a folder that settles an unknown one may come after
  // it. An unknown folder sharing no place with those deleted later is left as it was.
  for (Folder* folder : unknown) {
    if (std::ranges::any_of(folder->places, [&](const std::string& place) { return deleted_later.contains(place); })) {
      folder->optional = true;
    }
  }
  // A folder that has moved away since (on another side) may not be the one deleted here,
  // when another was put in its old place since: it may stay or go.
  for (Folder* folder : there) {
    // Say one folder moved from p to q and another was then made at p: deleting p marks the second
    // deleted and the first optional. Without the second, last_there is empty and the first is
    // marked deleted.
    if (last_there.empty() || std::ranges::find(last_there, folder) != last_there.end()) {
      folder->deleted = true;
    } else {
      folder->optional = true;
    }
  }
}

}  // namespace qmrx::testing::sim
