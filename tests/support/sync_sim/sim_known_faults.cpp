#include "support/sync_sim/sim_known_faults.h"

#include <algorithm>
#include <array>

namespace qmrx::testing::sim {
namespace {

// Found in a sweep, not yet told apart as the engine's or the simulation's.
constexpr std::array kKnownFaults{
    KnownFault{3011887, true,
               "a numbered copy of a note from the overlapping first syncs brings back a version deleted since"},
    KnownFault{6400442, true,
               "a conflict copy a killed pass wrote here, edited before the next pass, is made again by that pass at "
               "a numbered name with the version it copied (in some kill timings)"},
    KnownFault{8400481, true,
               "a folder made where Drive held a folder renamed onto its name, linked to it, went with it when the "
               "device that had made that folder deleted it under its old name"},
};

}  // namespace

std::span<const KnownFault> known_faults() { return kKnownFaults; }

const KnownFault* known_fault(std::uint64_t seed, bool killed_passes) {
  const auto it = std::ranges::find_if(
      kKnownFaults, [&](const KnownFault& f) { return f.seed == seed && f.killed_passes == killed_passes; });
  return it == kKnownFaults.end() ? nullptr : &*it;
}

}  // namespace qmrx::testing::sim
