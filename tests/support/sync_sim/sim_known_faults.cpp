#include "support/sync_sim/sim_known_faults.h"

#include <algorithm>
#include <iterator>

namespace qmrx::testing::sim {
namespace {

// Two devices' uploads of one text meeting on Drive are not linked.
constexpr std::string_view kDuplicates =
    "two devices' first syncs of the same notes left a duplicate on Drive that brought back a deleted text";
// The root folder every device synced with trashed, a new one made, the old one taken back.
constexpr std::string_view kOldRoot =
    "after the old root folder came out of Drive's trash a device went back to it or a text was lost";

// Found in the fixed sample of each kind.
constexpr KnownFault kKnownFaults[] = {
    {3, false, kDuplicates},
    {57, false, kOldRoot},
    {70, false, kOldRoot},
    {170, false, kDuplicates},
    {190, false, kDuplicates},
    {1000004, true, kOldRoot},
    {1000012, true, kOldRoot},
    {1000020, true, kDuplicates},
    {1000031, true, kDuplicates},
    {1000057, true, kOldRoot},
    {1000058, true, kOldRoot},
    {1000064, true, kDuplicates},
    {1000071, true, kOldRoot},
    {1000084, true, kDuplicates},
    {1000109, true, kOldRoot},
    {1000110, true, kOldRoot},
    {1000144, true, kOldRoot},
    {1000154, true, kOldRoot},
    {1000161, true, kDuplicates},
    {1000162, true, kOldRoot},
};

}  // namespace

std::span<const KnownFault> known_faults() { return kKnownFaults; }

const KnownFault* known_fault(std::uint64_t seed, bool killed_passes) {
  const auto it = std::ranges::find_if(
      kKnownFaults, [&](const KnownFault& f) { return f.seed == seed && f.killed_passes == killed_passes; });
  return it == std::end(kKnownFaults) ? nullptr : &*it;
}

}  // namespace qmrx::testing::sim
