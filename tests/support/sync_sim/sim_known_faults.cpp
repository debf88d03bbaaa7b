#include "support/sync_sim/sim_known_faults.h"

#include <algorithm>
#include <array>

namespace qmrx::testing::sim {
namespace {

// Found in a sweep, not yet told apart as the engine's or the simulation's.
constexpr std::array kKnownFaults{
    KnownFault{1701271, true,
               "a text every device was set up with, in a folder one device renamed in the window before its "
               "first sync completed, came back beside its renamed note after that note was deleted"},
    KnownFault{3201547, false,
               "a folder made again in the window where one had been renamed away, after Drive trashed the old one, "
               "is missing after the root folder was trashed and restored and Drive renamed the other onto its name"},
};

}  // namespace

std::span<const KnownFault> known_faults() { return kKnownFaults; }

const KnownFault* known_fault(std::uint64_t seed, bool killed_passes) {
  const auto it = std::ranges::find_if(
      kKnownFaults, [&](const KnownFault& f) { return f.seed == seed && f.killed_passes == killed_passes; });
  return it == kKnownFaults.end() ? nullptr : &*it;
}

}  // namespace qmrx::testing::sim
