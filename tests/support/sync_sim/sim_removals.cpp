#include "support/sync_sim/sim_removals.h"

#include <fmt/format.h>

namespace qmrx::testing::sim {

void RemovalLedger::engine_looked(const std::vector<Contents>& places) {
  removed_.resize(places.size());
  Contents anywhere;
  for (const auto& place : places) anywhere.insert(place.begin(), place.end());
  for (std::size_t i = 0; i < places.size() && i < last_.size(); ++i) {
    for (const auto& content : last_[i]) {
      // Only the last copy's removal destroys: a pull over a version that lives on as a
      // conflict copy does not.
      if (!anywhere.contains(content)) removed_[i].insert(content);
    }
  }
  back_again(places);
  last_ = places;
}

void RemovalLedger::simulation_looked(const std::vector<Contents>& places) {
  removed_.resize(places.size());
  back_again(places);
  last_ = places;
}

// A version back in a place (taken out of a trash, say) is no longer owed to that place's
// trash: a later removal is judged anew.
void RemovalLedger::back_again(const std::vector<Contents>& places) {
  for (std::size_t i = 0; i < places.size() && i < removed_.size(); ++i) {
    std::erase_if(removed_[i], [&](const std::string& content) { return places[i].contains(content); });
  }
}

std::vector<std::string> RemovalLedger::check(const std::vector<std::string>& place_names,
                                              const std::vector<Contents>& trashes, const Contents& live,
                                              const Contents& edited_over) const {
  std::vector<std::string> faults;
  for (std::size_t i = 0; i < removed_.size() && i < place_names.size(); ++i) {
    for (const auto& content : removed_[i]) {
      if (live.contains(content) || edited_over.contains(content)) continue;
      if (i < trashes.size() && trashes[i].contains(content)) continue;
      faults.push_back(fmt::format("removed from {} without going to its trash: {:?}", place_names[i],
                                   content.substr(0, 80)));
    }
  }
  return faults;
}

}  // namespace qmrx::testing::sim
