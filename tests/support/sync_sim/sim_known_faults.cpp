#include "support/sync_sim/sim_known_faults.h"

#include <algorithm>
#include <array>

namespace qmrx::testing::sim {
namespace {

// Found in a sweep, not yet told apart as the engine's or the simulation's.
constexpr std::array kKnownFaults{
    KnownFault{3011887, true,
               "a numbered copy of a note from the overlapping first syncs brings back a version deleted since"},
    // Found by the sweep on the final engine of this round, not yet explained.
    KnownFault{16001867, true,
               "a conflict copy Drive renamed onto its note's name and a device gone offline deleted unseen: its "
               "version, copied meanwhile by another device's first sync, is back at the copy's name"},
    KnownFault{16002266, true,
               "of a note Drive edited while passes ran, a version replaced or deleted since is back at a conflict "
               "copy's name"},
};

}  // namespace

std::span<const KnownFault> known_faults() { return kKnownFaults; }

const KnownFault* known_fault(std::uint64_t seed, bool killed_passes) {
  const auto it = std::ranges::find_if(
      kKnownFaults, [&](const KnownFault& f) { return f.seed == seed && f.killed_passes == killed_passes; });
  return it == kKnownFaults.end() ? nullptr : &*it;
}

}  // namespace qmrx::testing::sim
