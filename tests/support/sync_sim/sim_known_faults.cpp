#include "support/sync_sim/sim_known_faults.h"

#include <algorithm>
#include <array>

namespace qmrx::testing::sim {
namespace {

// Found in a sweep and not yet mended.
constexpr std::array kKnownFaults{
    // The simulation's own: its places are keyed by name ("work (3)" and "work" share one), and
    // the rule that keeps a folder from a place below one of its own (so that places cannot
    // grow without end, seed 20009374k) also refuses a folder "work" inside "家" inside
    // "work (3)" its place there. Mending it needs places keyed by folder identity.
    KnownFault{1343, false, "a folder inside another folder of its key is refused its place there by the simulation"},
};

}  // namespace

std::span<const KnownFault> known_faults() { return kKnownFaults; }

const KnownFault* known_fault(std::uint64_t seed, bool killed_passes) {
  const auto it = std::ranges::find_if(
      kKnownFaults, [&](const KnownFault& f) { return f.seed == seed && f.killed_passes == killed_passes; });
  return it == kKnownFaults.end() ? nullptr : &*it;
}

}  // namespace qmrx::testing::sim
