#include "support/sync_sim/sim_known_faults.h"

#include <algorithm>
#include <array>

namespace qmrx::testing::sim {
namespace {

// Found in a sweep and not yet mended.
constexpr std::array kKnownFaults{
    // The simulation's own: the places it gives a folder come to hold one of its names below
    // another ("work" and "work/work"), and each move then adds places below places without
    // end, until the run has no memory left. Where the nesting comes from is not found yet.
    KnownFault{1906824, false, "the simulation's places of a folder known by its name below itself grow without end"},
};

}  // namespace

std::span<const KnownFault> known_faults() { return kKnownFaults; }

const KnownFault* known_fault(std::uint64_t seed, bool killed_passes) {
  const auto it = std::ranges::find_if(
      kKnownFaults, [&](const KnownFault& f) { return f.seed == seed && f.killed_passes == killed_passes; });
  return it == kKnownFaults.end() ? nullptr : &*it;
}

}  // namespace qmrx::testing::sim
