#pragma once
// Seeds of the sync simulation that find a fault the engine still has, each with the fault
// in a few words. The fixed sample leaves them out and a sweep lists them apart, so a known
// fault neither hides a new one nor turns every build red; a seed goes from here to the
// regression seeds once its fault is mended.

#include <cstdint>
#include <span>
#include <string_view>

namespace qmrx::testing::sim {

struct KnownFault {
  std::uint64_t seed;
  bool killed_passes;
  std::string_view fault;
};

std::span<const KnownFault> known_faults();

// The known fault of this seed; none when the seed is not one.
const KnownFault* known_fault(std::uint64_t seed, bool killed_passes);

}  // namespace qmrx::testing::sim
