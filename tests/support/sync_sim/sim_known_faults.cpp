#include "support/sync_sim/sim_known_faults.h"

#include <algorithm>
#include <array>

namespace qmrx::testing::sim {
namespace {

// Found in a sweep and not yet mended.
constexpr std::array kKnownFaults{
    // Found by the sweep of the final engine of the round's last session, not yet explained.
    KnownFault{1921266, false,
               "with a third device, a conflict copy in another letter case named for one device holds a version "
               "Drive held only from another"},
    KnownFault{1921765, false,
               "of a note Drive changed while a pass ran, a version replaced or deleted since is back at a conflict "
               "copy's name (passes on the engine and simulation the session began with)"},
};

}  // namespace

std::span<const KnownFault> known_faults() { return kKnownFaults; }

const KnownFault* known_fault(std::uint64_t seed, bool killed_passes) {
  const auto it = std::ranges::find_if(
      kKnownFaults, [&](const KnownFault& f) { return f.seed == seed && f.killed_passes == killed_passes; });
  return it == kKnownFaults.end() ? nullptr : &*it;
}

}  // namespace qmrx::testing::sim
