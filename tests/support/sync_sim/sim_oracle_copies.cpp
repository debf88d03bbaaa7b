#include "support/sync_sim/sim_oracle.h"

#include <algorithm>

namespace qmrx::testing::sim {
namespace {

// Whether a tree still holds `content` at the place `note_key`: the side whose upload of it
// became a copy has not followed it to the copy's name yet.
bool at_its_note(const std::vector<const Tree*>& trees, const std::string& note_key, const std::string& content) {
  return std::ranges::any_of(trees, [&](const Tree* tree) {
    return std::ranges::any_of(*tree, [&](const auto& item) {
      return item.second == content && place_key(item.first) == note_key;
    });
  });
}

}  // namespace

void ContentOracle::labelled(const std::string& content, const std::string& device) {
  labels_[content].insert(device);
}

void ContentOracle::may_yield(const std::string& path, const std::string& device) {
  yielders_[place_key(path)].insert(device);
}

void ContentOracle::copy_on_drive(const std::string& path, const std::string& content, const std::string& device) {
  const auto named = conflict_copy_device(path);
  if (named && !same_device(device, *named)) copies_of_others_.emplace(place_key(path), content);
}

void ContentOracle::copy_follows(const std::string& from, const std::string& to, const std::string& device) {
  copies_to_follow_.push_back({device, from, to});
  follow(copies_to_follow_.back());
}

void ContentOracle::follow(const CopyToFollow& move) {
  const auto key = place_key(move.from);
  for (auto& holder : holders_) {
    if (!holder.copied || holder.places.contains(key)) continue;
    const bool made_elsewhere = std::ranges::any_of(
        holder.places, [&](const std::string& place) { return copies_of_others_.contains({place, *holder.copied}); });
    if (made_elsewhere) continue;
    const bool copy_of_it = std::ranges::any_of(holder.places, [&](const std::string& place) {
      const auto named = conflict_copy_device(place);
      return named && same_device(move.device, *named) && place_key(note_path_of_copy(place)) == key;
    });
    if (!copy_of_it) continue;
    for (const auto& place : aliases(place_key(move.to))) {
      holder.places.insert(place);
      occupy(place, holder.id);
    }
  }
}

void ContentOracle::pass_ended(const std::string& device) {
  std::erase_if(copies_to_follow_, [&](const CopyToFollow& move) { return move.device == device; });
  std::erase_if(notes_of_copies_, [&](const NoteOfCopy& link) {
    if (!same_device(device, link.device)) return false;
    for (auto& holder : holders_) {
      if (holder.id != link.copy) continue;
      for (const auto& place : aliases(link.place)) {
        holder.own_places.insert(place);
        occupy(place, holder.id);
      }
    }
    return true;
  });
  std::erase_if(notes_of_yielded_items_, [&](const NoteOfYieldedItem& link) {
    if (link.side != device) return false;
    carry_to_copy(link);
    return true;
  });
}

void ContentOracle::carry_to_copy(const NoteOfYieldedItem& link) {
  std::set<std::string> since;
  for (const auto& holder : holders_) {
    if (holder.id != link.note) continue;
    for (const auto& version : holder.versions) {
      if (!link.had.contains(version) && holds(holder, version)) since.insert(version);
    }
  }
  for (auto& holder : holders_) {
    if (holder.id == link.copy) holder.versions.insert(since.begin(), since.end());
  }
}

void ContentOracle::copy_lost_beside_twins(const std::string& path, const std::string& content,
                                           const std::vector<std::string>& twins) {
  const auto key = place_key(path);
  std::set<std::string> places;
  for (const auto& twin : twins) places.merge(aliases(place_key(twin)));
  for (const auto& link : notes_of_copies_) {
    const bool lost = std::ranges::any_of(holders_, [&](const Holder& h) {
      return h.id == link.copy && h.copied == content && h.places.contains(key);
    });
    if (!lost) continue;
    for (auto& holder : holders_) {
      if (holder.id != link.note) continue;
      for (const auto& place : places) {
        holder.places.insert(place);
        occupy(place, holder.id);
      }
    }
  }
}

void ContentOracle::note_follows_copy(const NoteOfCopy& link, const std::string& from_key,
                                      const std::set<std::string>& targets) {
  std::set<std::string> reached;
  for (const auto& holder : holders_) {
    if (holder.id != link.copy) continue;
    for (const auto& place : holder.places) {
      if (!under(place, from_key)) continue;
      for (const auto& target : targets) reached.insert(target + place.substr(from_key.size()));
    }
  }
  for (auto& holder : holders_) {
    if (holder.id != link.note) continue;
    for (const auto& place : reached) {
      holder.places.insert(place);
      occupy(place, holder.id);
    }
  }
}

void ContentOracle::observe(const std::vector<const Tree*>& trees, const std::set<std::string>& on_drive,
                            const std::vector<std::string>& sides) {
  for (const auto& link : notes_of_yielded_items_) carry_to_copy(link);
  for (std::size_t index = 0; index < trees.size(); ++index) {
    for (const auto& [path, content] : *trees[index]) {
      if (!content || !known_.contains(*content) || !is_conflict_copy_name(path)) continue;
      observe_copy({trees, index, path, *content, place_key(path), on_drive, sides});
    }
  }
  for (const auto& move : copies_to_follow_) follow(move);
}

bool ContentOracle::CopySeen::holds_copy(std::size_t tree, const std::string& at, const std::string& version) const {
  return tree < trees.size() && std::ranges::any_of(*trees[tree], [&](const auto& item) {
           return item.second == version && place_key(item.first) == at;
         });
}

void ContentOracle::observe_copy(const CopySeen& seen) {
  const Tree& tree = *seen.trees[seen.index];
  const bool anew = copied_anew(tree, seen.index, seen.path, seen.content);
  if (!anew && explained(seen.path, seen.content)) {
    for (auto& holder : holders_) {
      if (holder.copied == seen.content && holds(holder, seen.content) && placed(holder.places, seen.path)) {
        holder.seen_in.insert(seen.index);
      }
    }
    copy_beside_its_version(tree, seen.path, seen.content);
    return;
  }
  if (deleted_copy_seen(seen, anew) && !anew) return;
  if (note_behind(seen) && !anew) return;
  // Beside the note whose version it keeps, under the note's name.
  const auto note_key = place_key(note_path_of_copy(seen.path));
  const bool of_a_note = std::ranges::any_of(holders_, [&](const Holder& h) {
    return holds(h, seen.content) && h.places.contains(note_key);
  });
  // Or a version Drive still held when the pass began, whose deletion elsewhere had not
  // reached Drive yet.
  if (!of_a_note && !seen.on_drive.contains(seen.content)) return;
  copy_made(seen);
}

// A copy renamed onto its note's name whose version there was replaced after Drive got
// it: another device's conflict with that version, not having seen the replacement,
// copies it anew, maybe under the renamed copy's old name.
bool ContentOracle::replaced_at_its_note(const Holder& h, const CopySeen& seen) const {
  return h.renamed_onto_its_note && h.places.contains(place_key(note_path_of_copy(seen.path))) &&
         !holds(h, seen.content) && seen.on_drive.contains(seen.content);
}

// A copy the simulation deleted does not come back as a new one. Another device's
// conflict may make a copy of the same version under the same name (the same device
// named, in the same second): it is that one when none of the trees that held the
// deleted copy holds it now. A tree found holding the deleted copy so got it from Drive
// before the deletion reached there: it holds that copy too, also once the trees that
// held it first show it no more (Drive's, say, while its root folder is in the trash).
// So too, whoever holds it now, with an edit of the copy itself that no note ever held:
// no conflict can copy that anew, so the tree got it from Drive before the deletion.
bool ContentOracle::deleted_copy_seen(const CopySeen& seen, bool anew) {
  const auto own_edit_only = [&](const Holder& h) {
    return seen.content != *h.copied && !h.renamed_onto_its_note &&
           !h.places.contains(place_key(note_path_of_copy(seen.path))) &&
           std::ranges::none_of(holders_, [&](const Holder& other) {
             return &other != &h && other.versions.contains(seen.content);
           });
  };
  bool deleted_copy = false;
  for (auto& h : holders_) {
    if (!h.copied || !h.places.contains(seen.key) || !h.versions.contains(seen.content) ||
        replaced_at_its_note(h, seen)) {
      continue;
    }
    if (!own_edit_only(h) && std::ranges::none_of(h.seen_in, [&](std::size_t tree) {
          return seen.holds_copy(tree, seen.key, seen.content);
        })) {
      continue;
    }
    deleted_copy = true;
    if (!anew) h.seen_in.insert(seen.index);
  }
  return deleted_copy;
}

// The note of this very place (one whose own name is a copy's), holding a version that an
// edit made elsewhere took from it since: a side that has not caught up yet.
bool ContentOracle::note_behind(const CopySeen& seen) const {
  return std::ranges::any_of(holders_, [&](const Holder& h) {
    const bool edited_since = std::ranges::any_of(h.versions, [&](const std::string& v) { return holds(h, v); });
    return h.places.contains(seen.key) && h.versions.contains(seen.content) && edited_since &&
           !replaced_at_its_note(h, seen);
  });
}

// A conflict copy the engine made: a holder of its own, and the notes that follow it.
void ContentOracle::copy_made(const CopySeen& seen) {
  const Tree& tree = *seen.trees[seen.index];
  const auto note_path = note_path_of_copy(seen.path);
  const auto note_key = place_key(note_path);
  // A note made here at the place of another side's note is linked to that note's Drive
  // file by its first sync, the other text becoming the copy: from then on it goes where
  // that file goes, renames made elsewhere before the link included.
  const auto note = tree.find(note_path);
  if (note != tree.end() && note->second && *note->second != seen.content) {
    taken_for(note->first, *note->second, {seen.content});
  }
  Holder copy;
  copy.id = next_id_++;
  // Its folder may be known by other names too (renamed on a side whose rename has not
  // reached this one yet): the copy arrives there under them.
  copy.places = aliases(seen.key);
  // A copy of the very version the note holds (another device's copy of a text every
  // device was set up with, sent over the item that yielded its name as this copy): a
  // side's file at the note's place may be either of the two.
  if (note != tree.end() && note->second == seen.content) copy.places.insert(note_key);
  copy.versions.insert(seen.content);
  copy.copied = seen.content;
  copy.seen_in.insert(seen.index);
  for (const auto& place : copy.places) occupy(place, copy.id);
  link_note_whose_upload_it_was(seen, copy.id);
  link_notes_of_yielded_item(seen, copy.id);
  holders_.push_back(std::move(copy));
}

// The side whose upload became this copy still holds at the note's place the copied
// version, or the version it uploaded there, which Drive wrote over before the upload
// yielded its name. Not so when a tree holds there another version the note still holds:
// the note's own file stayed at its place with the other side of an edit-edit conflict,
// and the copy is a new file, whatever device it names.
void ContentOracle::link_note_whose_upload_it_was(const CopySeen& seen, int copy) {
  const auto device = conflict_copy_device(seen.path);
  if (!device) return;
  const auto note_key = place_key(note_path_of_copy(seen.path));
  const bool copied_at_note = at_its_note(seen.trees, note_key, seen.content);
  const auto at_note = [&](const auto& accept) {
    return std::ranges::any_of(seen.trees, [&](const Tree* t) {
      return std::ranges::any_of(*t, [&](const auto& item) {
        return item.second && place_key(item.first) == note_key && accept(*item.second);
      });
    });
  };
  const auto its_upload_at_note = [&](const Holder& h) {
    const bool kept_at_its_place =
        at_note([&](const std::string& v) { return v != seen.content && holds(h, v); });
    return !kept_at_its_place && (copied_at_note || at_note([&](const std::string& v) {
      const auto labels = labels_.find(v);
      return h.versions.contains(v) && labels != labels_.end() &&
             std::ranges::any_of(labels->second, [&](const std::string& l) { return same_device(l, *device); });
    }));
  };
  for (const auto& h : holders_) {
    if (!h.copied && holds(h, seen.content) && h.places.contains(note_key) && its_upload_at_note(h)) {
      notes_of_copies_.push_back({*device, h.id, copy, note_key});
    }
  }
}

// A side still holding the version at the note's place, whose item another side's pass
// gave the copy's name: the side's next pass moves its file there, with its edits. So
// too with an edit of the note there that Drive never got: that pass keeps it in the
// item, at the copy's name, and copies the version Drive holds anew beside it. Not so
// when the tree the copy came from holds the note's own file at its place with another
// of its versions: that copy is an edit-edit conflict's new file, the item kept its name.
void ContentOracle::link_notes_of_yielded_item(const CopySeen& seen, int copy) {
  const auto named = conflict_copy_device(seen.path);
  const auto note_key = place_key(note_path_of_copy(seen.path));
  const Tree& tree = *seen.trees[seen.index];
  const auto kept_its_name = [&](const Holder& h) {
    return std::ranges::any_of(tree, [&](const auto& item) {
      return item.second && *item.second != seen.content && place_key(item.first) == note_key &&
             holds(h, *item.second);
    });
  };
  const auto& sides = seen.sides;
  for (std::size_t side = 0; named && side < sides.size() && side < seen.trees.size(); ++side) {
    if (same_device(sides[side], *named)) continue;
    const bool copied_there = seen.holds_copy(side, note_key, seen.content);
    for (const auto& h : holders_) {
      if (h.copied || !holds(h, seen.content) || !h.places.contains(note_key)) continue;
      if (copied_there) {
        notes_of_yielded_items_.push_back({sides[side], h.id, copy, h.versions});
        continue;
      }
      if (kept_its_name(h)) continue;
      for (const auto& version : h.versions) {
        if (version == seen.content || !holds(h, version) || labels_.contains(version) ||
            !seen.holds_copy(side, note_key, version)) {
          continue;
        }
        auto had = h.versions;
        had.erase(version);
        notes_of_yielded_items_.push_back({sides[side], h.id, copy, std::move(had)});
      }
    }
  }
}

bool ContentOracle::copied_anew(const Tree& tree, std::size_t index, const std::string& path,
                                const std::string& content) const {
  const auto note = tree.find(note_path_of_copy(path));
  if (note == tree.end() || !note->second || *note->second == content) return false;
  // A copy made anew names a device Drive named for the version it copied: under a name that
  // names none, the file is the renamed copy's own item back at its Drive name, with a version
  // it came to hold there since.
  if (!names_a_writer(path, content)) return false;
  const auto note_key = place_key(note->first);
  bool renamed_copy = false;
  for (const auto& holder : holders_) {
    if (!holds(holder, content) || !placed(holder.places, path)) continue;
    if (!holder.copied || !holder.renamed_onto_its_note) return false;
    const bool followed_the_rename = holder.places.contains(note_key) && holds(holder, *note->second);
    if (holder.seen_in.contains(index) && !followed_the_rename) return false;
    renamed_copy = true;
  }
  return renamed_copy;
}

// A copy first seen beside a note holding another version, whose note has come to hold the
// copy's very version since (a third device's first sync sent its own copy of a text every
// device was set up with over the item the copy yielded its name to): from then on a side's
// file at the note's place may be either of the two, as for a copy seen so from the start.
bool ContentOracle::names_a_writer(const std::string& path, const std::string& content) const {
  const auto device = conflict_copy_device(path);
  if (!device) return false;
  const auto named = [&](const std::map<std::string, std::set<std::string>>& devices, const std::string& key) {
    const auto found = devices.find(key);
    return found != devices.end() &&
           std::ranges::any_of(found->second, [&](const std::string& d) { return same_device(d, *device); });
  };
  return named(labels_, content) || named(yielders_, place_key(note_path_of_copy(path)));
}

void ContentOracle::copy_beside_its_version(const Tree& tree, const std::string& path, const std::string& content) {
  const auto note_path = note_path_of_copy(path);
  const auto note = tree.find(note_path);
  if (note == tree.end() || note->second != content) return;
  const auto key = place_key(path);
  const auto note_key = place_key(note_path);
  for (auto& holder : holders_) {
    if (holder.copied != content || !holds(holder, content) || !holder.places.contains(key)) continue;
    if (holder.places.insert(note_key).second) occupy(note_key, holder.id);
  }
}

}  // namespace qmrx::testing::sim
