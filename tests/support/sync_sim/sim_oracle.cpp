#include "support/sync_sim/sim_oracle.h"

#include <algorithm>

namespace qmrx::testing::sim {

// --- versions

void ContentOracle::written(const std::string& content) {
  known_.insert(content);
  live_.insert(content);
  gone_.erase(content);
}

void ContentOracle::may_appear(const std::string& content) { may_appear_.insert(content); }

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

// --- notes and their places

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

}  // namespace qmrx::testing::sim
