#include "support/sync_sim/sim_oracle.h"

#include <algorithm>

namespace qmrx::testing::sim {

std::set<std::string> ContentOracle::aliases(const std::string& key) const {
  std::set<std::string> out{key};
  const auto parent = parent_of(key);
  if (parent.empty()) return out;
  const auto name = key.substr(parent.size() + 1);
  for (const auto& folder : folders_) {
    if (!folder.places.contains(parent)) continue;
    for (const auto& place : folder.places) out.insert(place + "/" + name);
  }
  return out;
}

// A folder never lies in itself: the target's folder known also at the mover's old or new
// place is the mover's letter-case twin there, and the target's name below that place would
// nest the mover's places further with each move.
std::set<std::string> ContentOracle::move_targets(const std::string& from_key, const std::string& to_key) const {
  auto out = aliases(to_key);
  // Only a move into a folder of the mover's own key (its letter-case twin) can make one of
  // those lie in the mover itself; elsewhere a place below one named as the mover's is
  // another folder's, renamed onto that name on another side.
  if (name_of(parent_of(to_key)) != name_of(from_key)) return out;
  std::erase_if(out, [&](const std::string& target) {
    const auto parent = parent_of(target);
    return target != to_key && (parent == from_key || parent == to_key);
  });
  return out;
}

void ContentOracle::moved(const std::string& from, const std::string& to, const Tree& before, bool unseen,
                          const std::function<bool(int, int)>& only_its_makers) {
  const auto from_key = place_key(from);
  const auto to_key = place_key(to);
  const auto targets = move_targets(from_key, to_key);
  const auto mapped = [&](const std::string& key) { return to_key + key.substr(from_key.size()); };
  // The folder moved and the folders of the target's place its move may meet there. A move
  // behind the program's back leaves as a deletion and arrives as a new folder.
  std::set<int> moving, met;
  if (const auto it = before.find(from); only_its_makers && !unseen && it != before.end() && !it->second) {
    for (const auto& folder : folders_) {
      if (folder.places.contains(from_key)) {
        moving.insert(folder.id);
      } else if (!folder.deleted && folder.places.contains(to_key) && only_its_makers(folder.made_by, folder.made_at)) {
        met.insert(folder.id);
      }
    }
  }
  std::vector<Holder> splits;
  if (unseen) {
    for (const auto& [path, content] : before) {
      if (!content || !under(place_key(path), from_key)) continue;
      for (const Holder* holder : holders_at(path, *content)) {
        Holder split;
        split.id = holder->id;
        split.moved_unseen = true;
        // Its folder there may be known by other names too (renamed on another side).
        for (const auto& target : targets) split.places.insert(target + place_key(path).substr(from_key.size()));
        split.versions.insert(*content);
        splits.push_back(std::move(split));
      }
    }
  }
  // Onto its note's name straight from the copy's, or by way of other names.
  const auto once_named_for = [&](const Holder& holder) {
    return std::ranges::any_of(holder.places, [&](const std::string& place) {
      return is_conflict_copy_name(place) && place_key(note_path_of_copy(place)) == to_key;
    });
  };
  for (auto& holder : holders_) {
    if (holder.copied && holder.places.contains(from_key) && once_named_for(holder)) holder.renamed_onto_its_note = true;
  }
  const auto move_places = [&](std::set<std::string>& places, int id) { add_below(places, id, from_key, targets, &to_key); };
  for (auto& holder : holders_) {
    move_places(holder.places, holder.id);
    move_places(holder.own_places, holder.id);
  }
  for (const auto& link : notes_of_copies_) note_follows_copy(link, from_key, targets);
  // A folder moved unseen may be taken for a new one, which a deletion of the old does not
  // reach.
  std::vector<Folder> folder_splits;
  if (unseen) {
    for (const auto& folder : folders_) {
      const auto place = std::ranges::find_if(folder.places, [&](const std::string& p) { return under(p, from_key); });
      if (place == folder.places.end()) continue;
      Folder split = folder;
      split.id = next_id_++;
      split.places.clear();
      for (const auto& target : targets) split.places.insert(target + place->substr(from_key.size()));
      split.latest = mapped(*place);
      split.optional = true;
      folder_splits.push_back(std::move(split));
    }
  }
  for (auto& folder : folders_) {
    if (under(folder.latest, from_key)) folder.latest = mapped(folder.latest);
    move_places(folder.places, folder.id);
  }
  holders_.insert(holders_.end(), std::make_move_iterator(splits.begin()), std::make_move_iterator(splits.end()));
  folders_.insert(folders_.end(), std::make_move_iterator(folder_splits.begin()),
                  std::make_move_iterator(folder_splits.end()));
  hold_parents(to_key);
  if (moving.empty() || met.empty()) return;
  // A moved folder the simulation deleted is still on Drive only while the deletion is on its
  // way: a folder linked to it goes with it when it arrives, or stays when it came first.
  std::set<std::string> moved_places;
  bool moved_live = false;
  for (const auto& folder : folders_) {
    if (!moving.contains(folder.id)) continue;
    moved_places.insert(folder.places.begin(), folder.places.end());
    moved_live = moved_live || !folder.deleted;
  }
  for (auto& folder : folders_) {
    if (met.contains(folder.id) && !moved_live) folder.optional = true;
  }
  also_below(to_key, moved_places);
}

void ContentOracle::add_below(std::set<std::string>& mine, int id, const std::string& key,
                              const std::set<std::string>& places, const std::string* moved_to) {
  const std::set<std::string> before(mine);
  for (const auto& place : before) {
    if (!under(place, key)) continue;
    for (const auto& other : places) {
      if (!moved_to && under(other, place)) continue;
      const auto moved_place = other + place.substr(key.size());
      if ((!moved_to || other != *moved_to) && lies_below_any(moved_place, before)) continue;
      mine.insert(moved_place);
      occupy(moved_place, id);
    }
  }
}

// Only a move itself takes a place below itself (into its letter-case twin). What follows
// one may also be where it went, but the place it went to, or one holding it, is never
// carried into itself: each such follow would nest the places one level deeper. Nor is a
// folder given a place below one of its own: folders whose names differ only in a number
// share a place, so such a place would feed each later move more places below places.
void ContentOracle::also_below(const std::string& key, const std::set<std::string>& places) {
  for (auto& holder : holders_) add_below(holder.places, holder.id, key, places, nullptr);
  for (auto& folder : folders_) add_below(folder.places, folder.id, key, places, nullptr);
}

bool ContentOracle::same_folder(const std::string& a, const std::string& b) const {
  const auto a_parent = parent_of(a);
  const auto b_parent = parent_of(b);
  if (a_parent == b_parent) return true;
  return std::ranges::any_of(folders_, [&](const Folder& folder) {
    return folder.places.contains(a_parent) && folder.places.contains(b_parent);
  });
}

void ContentOracle::renamed_while_moved(const std::string& from, const std::string& to, const std::string& renamed) {
  const auto from_key = place_key(from);
  const auto renamed_key = place_key(renamed);
  if (name_of(renamed_key) == name_of(from_key) || !same_folder(from_key, renamed_key)) return;
  const auto to_parent = parent_of(place_key(to));
  const auto places = aliases(to_parent.empty() ? name_of(renamed_key) : to_parent + "/" + name_of(renamed_key));
  for (auto& holder : holders_) {
    if (!holder.places.contains(from_key) || !holder.places.contains(renamed_key)) continue;
    for (const auto& place : places) {
      holder.places.insert(place);
      occupy(place, holder.id);
    }
  }
}

}  // namespace qmrx::testing::sim
