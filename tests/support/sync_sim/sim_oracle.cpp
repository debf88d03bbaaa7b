#include "support/sync_sim/sim_oracle.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "notes/paths.h"

namespace qmrx::testing::sim {
namespace {

constexpr std::string_view kConflictMarker = "_conflict_";

std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) return out;
    start = slash + 1;
  }
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A name's stem and extension as the engine splits them: at the last dot, unless it leads.
std::pair<std::string, std::string> split_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

// The name without the " (n)" a numbered name adds to its stem, however often it was
// numbered (a twin of a numbered name is numbered again).
std::string without_number(const std::string& name) {
  static const std::regex numbered(R"((.*) \(([2-9]|[1-9][0-9]+)\))");
  auto [stem, extension] = split_extension(name);
  std::smatch match;
  while (std::regex_match(stem, match, numbered)) stem = match[1].str();
  return stem + extension;
}

bool under(const std::string& key, const std::string& folder) {
  return key == folder || (key.size() > folder.size() && key.starts_with(folder) && key[folder.size()] == '/');
}

// Strictly below one of `places`: a folder there would lie in itself.
bool lies_below_any(const std::string& key, const std::set<std::string>& places) {
  return std::ranges::any_of(places, [&](const std::string& place) { return key != place && under(key, place); });
}

std::string shown(const std::string& content) { return fmt::format("{:?}", content.substr(0, 80)); }

// Where the last conflict marker of a name starts, letter case ignored.
std::size_t conflict_marker(const std::string& name) {
  std::string ascii_lower = name;
  for (auto& c : ascii_lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ascii_lower.rfind(kConflictMarker);
}

}  // namespace

std::string note_path_of_copy(const std::string& path) {
  const auto name = without_number(name_of(path));
  const auto note_name = name.substr(0, conflict_marker(name)) + split_extension(name).second;
  const auto parent = parent_of(path);
  return parent.empty() ? note_name : parent + "/" + note_name;
}

namespace {

// Whether a device's name as Drive's tag holds it, and as a conflict copy's name holds it
// (spaces as "-"), are one, letter case ignored (a rename of letter case only may have
// flipped the copy's name).
bool same_device(std::string label, const std::string& named) {
  std::ranges::replace(label, ' ', '-');
  return label.size() == named.size() && std::ranges::equal(label, named, [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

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

bool is_conflict_copy_name(const std::string& path) { return conflict_marker(name_of(path)) != std::string::npos; }

std::optional<std::string> conflict_copy_device(const std::string& path) {
  const std::string name = without_number(name_of(path));
  const auto marker = conflict_marker(name);
  if (marker == std::string::npos) return std::nullopt;
  static const std::regex device_and_time(R"((.*)_[0-9]{8}_[0-9]{6})");
  const auto stem = split_extension(name.substr(marker + kConflictMarker.size())).first;
  std::smatch match;
  if (!std::regex_match(stem, match, device_and_time)) return std::nullopt;
  return match[1].str();
}

std::string place_key(const std::string& path) {
  std::string key;
  for (const auto& segment : segments(path)) {
    if (!key.empty()) key += '/';
    key += notes::lowercase_text(without_number(segment));
  }
  return key;
}

// --- versions

void ContentOracle::written(const std::string& content) {
  known_.insert(content);
  live_.insert(content);
  gone_.erase(content);
}

void ContentOracle::replaced(const std::string& content) {
  if (live_.erase(content) > 0) gone_.insert(content);
}

void ContentOracle::left_open(const std::string& content) {
  live_.erase(content);
  gone_.erase(content);
  open_.insert(content);
}

void ContentOracle::restored(const std::string& content) {
  if (gone_.erase(content) == 0) return;
  live_.insert(content);
  for (auto& holder : holders_) holder.gone.erase(content);
}

void ContentOracle::back_at(const std::string& path, const std::string& content) {
  const auto places = aliases(place_key(path));
  bool held = false;
  for (auto& holder : holders_) {
    if (!holder.versions.contains(content)) continue;
    held = true;
    for (const auto& place : places) {
      holder.places.insert(place);
      occupy(place, holder.id);
    }
  }
  if (!held) created(path, content);
}

std::set<std::string> ContentOracle::copied() const {
  std::set<std::string> out;
  for (const auto& holder : holders_) {
    if (holder.copied) out.insert(*holder.copied);
  }
  return out;
}

// --- places

bool ContentOracle::holds(const Holder& holder, const std::string& content) const {
  return holder.versions.contains(content) && (!holder.gone.contains(content) || open_.contains(content));
}

// The path is one of the places, and each numbered segment of it stands beside another item
// that held the plain name.
bool ContentOracle::placed(const std::set<std::string>& places, const std::string& path) const {
  if (!places.contains(place_key(path))) return false;
  std::string prefix;
  for (const auto& segment : segments(path)) {
    prefix += (prefix.empty() ? "" : "/") + segment;
    if (without_number(segment) == segment) continue;
    const auto it = occupants_.find(place_key(prefix));
    if (it == occupants_.end() || it->second.size() < 2) return false;
  }
  return true;
}

// The holders of the note at `path` holding `content`: by its place first, even when the
// version is gone for it there (edited over elsewhere, it still names the note), else any
// holder of the version.
std::vector<ContentOracle::Holder*> ContentOracle::holders_at(const std::string& path, const std::string& content) {
  std::vector<Holder*> holding, placed_there, anywhere;
  const auto key = place_key(path);
  for (auto& holder : holders_) {
    const bool here = holder.places.contains(key) || (holder.own_places.contains(key) && holder.copied != content);
    if (holds(holder, content)) {
      (here ? holding : anywhere).push_back(&holder);
    } else if (here && holder.versions.contains(content)) {
      placed_there.push_back(&holder);
    }
  }
  if (holding.empty()) return placed_there.empty() ? anywhere : placed_there;
  // A note that lost the version on another side still holds it on a side that has not seen
  // that yet: the side may have acted on it, and a copy left beside it keeps the version.
  const bool only_copies_left = std::ranges::all_of(holding, [](const Holder* h) { return h->left_beside; });
  return only_copies_left && !placed_there.empty() ? placed_there : holding;
}

void ContentOracle::occupy(const std::string& key, int id) { occupants_[key].insert(id); }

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

void ContentOracle::hold_parents(const std::string& key) {
  for (auto folder = parent_of(key); !folder.empty(); folder = parent_of(folder)) {
    for (auto& f : folders_) {
      if (f.places.contains(folder)) f.held = true;
    }
  }
}

void ContentOracle::created(const std::string& path, const std::string& content, bool left_beside) {
  Holder holder;
  holder.id = next_id_++;
  holder.left_beside = left_beside;
  holder.places = aliases(place_key(path));
  holder.versions.insert(content);
  for (const auto& place : holder.places) occupy(place, holder.id);
  hold_parents(place_key(path));
  holders_.push_back(std::move(holder));
}

// Two notes holding the version at one place: a device's own copy of a text every device
// was set up with, left where the note moved away from before that device's first sync,
// beside the note that still names its old place. Which of them the side acted on, the
// places cannot tell, so the version may stay in the other one.
void ContentOracle::take_from(const std::vector<Holder*>& holders, const std::string& version) {
  const bool several = std::ranges::any_of(holders, [&](const Holder* h) {
    return h->id != holders.front()->id && holds(*h, version) && holds(*holders.front(), version);
  });
  for (Holder* holder : holders) holder->gone.insert(version);
  if (several) left_open(version);
}

void ContentOracle::edited(const std::string& path, const std::string& old, const std::string& content) {
  const auto holders = holders_at(path, old);
  if (holders.empty()) return created(path, content);
  for (Holder* holder : holders) holder->versions.insert(content);
  take_from(holders, old);
}

void ContentOracle::deleted(const std::string& path, const std::string& content) {
  take_from(holders_at(path, content), content);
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

void ContentOracle::copy_follows(const std::string& from, const std::string& to, const std::string& device) {
  copies_to_follow_.push_back({device, from, to});
  follow(copies_to_follow_.back());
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

void ContentOracle::taken_for(const std::string& path, const std::string& content,
                              const std::set<std::string>& deleted) {
  std::vector<std::pair<int, std::set<std::string>>> places_of;
  for (const auto& holder : holders_) {
    if (std::ranges::any_of(deleted, [&](const std::string& v) { return holder.versions.contains(v); })) {
      places_of.emplace_back(holder.id, holder.places);
    }
  }
  for (Holder* holder : holders_at(path, content)) {
    for (const auto& [id, places] : places_of) {
      // Never its own note's places: a file moved here unseen is taken for the note tracked
      // here, not for the one it left, even when its version was once deleted here too.
      if (id == holder->id) continue;
      for (const auto& place : places) {
        holder->places.insert(place);
        occupy(place, holder->id);
      }
    }
  }
}

void ContentOracle::kept_as_new(const std::string& path, const std::string& content) {
  const auto key = place_key(path);
  for (auto& holder : holders_) {
    if (holder.moved_unseen && holder.places.contains(key) && holder.versions.contains(content)) {
      holder.gone.erase(content);
    }
  }
}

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
    if (folder.latest == key) folder.optional = true;
  }
}

void ContentOracle::folder_left_in_trash(const std::string& path, const std::set<std::string>& held_places) {
  const auto key = place_key(path);
  for (auto& folder : folders_) {
    const bool held = std::ranges::any_of(folder.places, [&](const std::string& place) {
      return held_places.contains(place);
    });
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
  std::vector<int> carried;
  for (const auto& folder : folders_) {
    if (!folder.deleted && folder.latest == key && !folder.places.contains(from_key)) carried.push_back(folder.id);
  }
  for (auto& folder : folders_) {
    if (std::ranges::find(carried, folder.id) != carried.end()) link(folder, key, from_key);
  }
}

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
  for (Folder* folder : unknown) {
    if (std::ranges::any_of(folder->places, [&](const std::string& place) { return deleted_later.contains(place); })) {
      folder->optional = true;
    }
  }
  // A folder that has moved away since (on another side) may not be the one deleted here,
  // when another was put in its old place since: it may stay or go.
  for (Folder* folder : there) {
    if (last_there.empty() || std::ranges::find(last_there, folder) != last_there.end()) {
      folder->deleted = true;
    } else {
      folder->optional = true;
    }
  }
}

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

void ContentOracle::observe(const std::vector<const Tree*>& trees, const std::set<std::string>& on_drive,
                            const std::vector<std::string>& sides) {
  for (const auto& link : notes_of_yielded_items_) carry_to_copy(link);
  const auto holds_copy = [&](std::size_t tree, const std::string& key, const std::string& content) {
    return tree < trees.size() && std::ranges::any_of(*trees[tree], [&](const auto& item) {
             return item.second == content && place_key(item.first) == key;
           });
  };
  for (std::size_t index = 0; index < trees.size(); ++index) {
    const Tree* tree = trees[index];
    for (const auto& [path, content] : *tree) {
      if (!content || !known_.contains(*content) || !is_conflict_copy_name(path)) continue;
      const bool anew = copied_anew(*tree, index, path, *content);
      if (!anew && explained(path, *content)) {
        for (auto& holder : holders_) {
          if (holder.copied == *content && holds(holder, *content) && placed(holder.places, path)) {
            holder.seen_in.insert(index);
          }
        }
        copy_beside_its_version(*tree, path, *content);
        continue;
      }
      const auto key = place_key(path);
      // A copy renamed onto its note's name whose version there was replaced after Drive got
      // it: another device's conflict with that version, not having seen the replacement,
      // copies it anew, maybe under the renamed copy's old name.
      const auto replaced_at_its_note = [&](const Holder& h) {
        return h.renamed_onto_its_note && h.places.contains(place_key(note_path_of_copy(path))) &&
               !holds(h, *content) && on_drive.contains(*content);
      };
      // A copy the simulation deleted does not come back as a new one. Another device's
      // conflict may make a copy of the same version under the same name (the same device
      // named, in the same second): it is that one when none of the trees that held the
      // deleted copy holds it now. A tree found holding the deleted copy so got it from Drive
      // before the deletion reached there: it holds that copy too, also once the trees that
      // held it first show it no more (Drive's, say, while its root folder is in the trash).
      // So too, whoever holds it now, with an edit of the copy itself that no note ever held:
      // no conflict can copy that anew, so the tree got it from Drive before the deletion.
      const auto own_edit_only = [&](const Holder& h) {
        return *content != *h.copied && !h.renamed_onto_its_note &&
               !h.places.contains(place_key(note_path_of_copy(path))) &&
               std::ranges::none_of(holders_, [&](const Holder& other) {
                 return &other != &h && other.versions.contains(*content);
               });
      };
      bool deleted_copy = false;
      for (auto& h : holders_) {
        if (!h.copied || !h.places.contains(key) || !h.versions.contains(*content) || replaced_at_its_note(h)) continue;
        if (!own_edit_only(h) &&
            std::ranges::none_of(h.seen_in, [&](std::size_t seen) { return holds_copy(seen, key, *content); })) {
          continue;
        }
        deleted_copy = true;
        if (!anew) h.seen_in.insert(index);
      }
      if (deleted_copy && !anew) continue;
      // The note of this very place (one whose own name is a copy's), holding a version that an
      // edit made elsewhere took from it since: a side that has not caught up yet.
      const bool behind = std::ranges::any_of(holders_, [&](const Holder& h) {
        const bool edited_since = std::ranges::any_of(h.versions, [&](const std::string& v) { return holds(h, v); });
        return h.places.contains(key) && h.versions.contains(*content) && edited_since && !replaced_at_its_note(h);
      });
      if (behind && !anew) continue;
      // Beside the note whose version it keeps, under the note's name.
      const auto note_path = note_path_of_copy(path);
      const auto note_key = place_key(note_path);
      const bool of_a_note = std::ranges::any_of(holders_, [&](const Holder& h) {
        return holds(h, *content) && h.places.contains(note_key);
      });
      // Or a version Drive still held when the pass began, whose deletion elsewhere had not
      // reached Drive yet.
      if (!of_a_note && !on_drive.contains(*content)) continue;
      // A note made here at the place of another side's note is linked to that note's Drive
      // file by its first sync, the other text becoming the copy: from then on it goes where
      // that file goes, renames made elsewhere before the link included.
      const auto note = tree->find(note_path);
      if (note != tree->end() && note->second && *note->second != *content) {
        taken_for(note->first, *note->second, {*content});
      }
      Holder copy;
      copy.id = next_id_++;
      // Its folder may be known by other names too (renamed on a side whose rename has not
      // reached this one yet): the copy arrives there under them.
      copy.places = aliases(key);
      // A copy of the very version the note holds (another device's copy of a text every
      // device was set up with, sent over the item that yielded its name as this copy): a
      // side's file at the note's place may be either of the two.
      if (note != tree->end() && note->second == *content) copy.places.insert(note_key);
      copy.versions.insert(*content);
      copy.copied = *content;
      copy.seen_in.insert(index);
      for (const auto& place : copy.places) occupy(place, copy.id);
      // The side whose upload became this copy still holds at the note's place the copied
      // version, or the version it uploaded there, which Drive wrote over before the upload
      // yielded its name. Not so when a tree holds there another version the note still holds:
      // the note's own file stayed at its place with the other side of an edit-edit conflict,
      // and the copy is a new file, whatever device it names.
      const bool copied_at_note = at_its_note(trees, note_key, *content);
      const auto at_note = [&](const auto& accept) {
        return std::ranges::any_of(trees, [&](const Tree* t) {
          return std::ranges::any_of(*t, [&](const auto& item) {
            return item.second && place_key(item.first) == note_key && accept(*item.second);
          });
        });
      };
      const auto its_upload_at_note = [&](const Holder& h, const std::string& device) {
        const bool kept_at_its_place =
            at_note([&](const std::string& v) { return v != *content && holds(h, v); });
        return !kept_at_its_place && (copied_at_note || at_note([&](const std::string& v) {
          const auto labels = labels_.find(v);
          return h.versions.contains(v) && labels != labels_.end() &&
                 std::ranges::any_of(labels->second, [&](const std::string& l) { return same_device(l, device); });
        }));
      };
      if (const auto device = conflict_copy_device(path)) {
        for (const auto& h : holders_) {
          if (!h.copied && holds(h, *content) && h.places.contains(note_key) && its_upload_at_note(h, *device)) {
            notes_of_copies_.push_back({*device, h.id, copy.id, note_key});
          }
        }
      }
      // A side still holding the version at the note's place, whose item another side's pass
      // gave the copy's name: the side's next pass moves its file there, with its edits. So
      // too with an edit of the note there that Drive never got: that pass keeps it in the
      // item, at the copy's name, and copies the version Drive holds anew beside it. Not so
      // when the tree the copy came from holds the note's own file at its place with another
      // of its versions: that copy is an edit-edit conflict's new file, the item kept its name.
      const auto named = conflict_copy_device(path);
      const auto kept_its_name = [&](const Holder& h) {
        return std::ranges::any_of(*tree, [&](const auto& item) {
          return item.second && *item.second != *content && place_key(item.first) == note_key && holds(h, *item.second);
        });
      };
      for (std::size_t side = 0; named && side < sides.size() && side < trees.size(); ++side) {
        if (same_device(sides[side], *named)) continue;
        const bool copied_there = holds_copy(side, note_key, *content);
        for (const auto& h : holders_) {
          if (h.copied || !holds(h, *content) || !h.places.contains(note_key)) continue;
          if (copied_there) {
            notes_of_yielded_items_.push_back({sides[side], h.id, copy.id, h.versions});
            continue;
          }
          if (kept_its_name(h)) continue;
          for (const auto& version : h.versions) {
            if (version == *content || !holds(h, version) || labels_.contains(version) ||
                !holds_copy(side, note_key, version)) {
              continue;
            }
            auto had = h.versions;
            had.erase(version);
            notes_of_yielded_items_.push_back({sides[side], h.id, copy.id, std::move(had)});
          }
        }
      }
      holders_.push_back(std::move(copy));
    }
  }
  for (const auto& move : copies_to_follow_) follow(move);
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

// --- checks

bool ContentOracle::explained(const std::string& path, const std::string& content) const {
  return std::ranges::any_of(holders_,
                             [&](const Holder& h) {
                               return holds(h, content) &&
                                      (placed(h.places, path) || (h.copied != content && placed(h.own_places, path)));
                             });
}

void ContentOracle::check_tree(const Tree& tree, std::set<std::string>& faults) const {
  for (const auto& [path, content] : tree) {
    if (!content) {
      const auto key = place_key(path);
      const bool filled = std::ranges::any_of(tree, [&](const auto& item) {
        return item.first.size() > path.size() && item.first.starts_with(path + "/");
      });
      const bool made = std::ranges::any_of(folders_, [&](const Folder& f) {
        return placed(f.places, path) && (!f.deleted || f.held || f.optional || filled);
      });
      if (made) continue;
      const bool deleted = std::ranges::any_of(folders_, [&](const Folder& f) { return f.places.contains(key); });
      faults.insert(deleted ? fmt::format("{} {}", kFolderBack, path)
                            : fmt::format("a folder nobody made: {}", path));
      continue;
    }
    if (!known_.contains(*content)) continue;
    if (!explained(path, *content)) {
      const bool plain_place = std::ranges::any_of(holders_, [&](const Holder& h) {
        return holds(h, *content) && h.places.contains(place_key(path));
      });
      if (plain_place) {
        faults.insert(fmt::format("{} {} holds {}", kNumberedAlone, path, shown(*content)));
        continue;
      }
      std::set<std::string> places;
      for (const auto& h : holders_) {
        if (holds(h, *content)) places.insert(h.places.begin(), h.places.end());
      }
      faults.insert(places.empty() ? fmt::format("replaced or deleted content is back at {}: {}", path, shown(*content))
                                   : fmt::format("{} holds {} at a place it was never given (its places: {})", path,
                                                 shown(*content), fmt::join(places, ", ")));
      continue;
    }
    // The copy keeps the version Drive held, named after the device that wrote it there (the
    // user may edit the copy since). A copy's place at its note (a copy of the very version
    // its note came to hold) bears the note's name, not the copy's: when that note is a copy
    // itself, its name answers for the note's own version only.
    const auto key = place_key(path);
    const auto note_of_its_copy = [&](const Holder& h) {
      return std::ranges::any_of(h.places, [&](const std::string& place) {
        return place != key && is_conflict_copy_name(place) && place_key(note_path_of_copy(place)) == key;
      });
    };
    const bool as_copied = is_conflict_copy_name(path) && std::ranges::any_of(holders_, [&](const Holder& h) {
      return h.copied == *content && holds(h, *content) && placed(h.places, path) && !note_of_its_copy(h);
    });
    if (!as_copied) continue;
    const auto device = conflict_copy_device(path);
    const auto labels = labels_.find(*content);
    const auto named = [&](const std::set<std::string>& devices) {
      return std::ranges::any_of(devices, [&](const std::string& d) { return same_device(d, *device); });
    };
    const auto yielded = yielders_.find(place_key(note_path_of_copy(path)));
    const bool named_right = device && ((labels != labels_.end() && named(labels->second)) ||
                                        (yielded != yielders_.end() && named(yielded->second)));
    if (!named_right) {
      faults.insert(fmt::format("conflict copy {} holds {}, which Drive held only from {}", path, shown(*content),
                                labels == labels_.end() ? std::string("no device")
                                                        : fmt::format("{}", fmt::join(labels->second, ", "))));
    }
  }
  for (const auto& folder : folders_) {
    if (folder.deleted || folder.optional) continue;
    const bool there = std::ranges::any_of(tree, [&](const auto& item) {
      return !item.second && folder.places.contains(place_key(item.first));
    });
    if (!there) faults.insert(fmt::format("a folder made and never deleted is missing: {}", *folder.places.rbegin()));
  }
}

std::vector<std::string> ContentOracle::check(const std::vector<const Tree*>& live,
                                              const std::vector<const Tree*>& synced,
                                              const std::multiset<std::string>& trashes) const {
  std::set<std::string> in_live;
  for (const Tree* tree : live) {
    for (const auto& [path, content] : *tree) {
      if (content) in_live.insert(*content);
    }
  }
  std::vector<std::string> faults;
  for (const auto& content : live_) {
    if (in_live.contains(content)) continue;
    faults.push_back(fmt::format("{}: {}", trashes.contains(content) ? "content only in a trash" : "content lost",
                                 shown(content)));
  }
  std::set<std::string> placed_faults;
  for (const Tree* tree : synced) check_tree(*tree, placed_faults);
  faults.insert(faults.end(), placed_faults.begin(), placed_faults.end());
  return faults;
}

}  // namespace qmrx::testing::sim
