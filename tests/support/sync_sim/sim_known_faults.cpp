#include "support/sync_sim/sim_known_faults.h"

#include <algorithm>
#include <iterator>

namespace qmrx::testing::sim {
namespace {

constexpr KnownFault kKnownFaults[] = {
    {0, false, ""},
};

}  // namespace

std::span<const KnownFault> known_faults() { return kKnownFaults; }

const KnownFault* known_fault(std::uint64_t seed, bool killed_passes) {
  const auto it = std::ranges::find_if(
      kKnownFaults, [&](const KnownFault& f) { return f.seed == seed && f.killed_passes == killed_passes; });
  return it == std::end(kKnownFaults) ? nullptr : &*it;
}

}  // namespace qmrx::testing::sim
