#include "support/sync_sim/sim_known_faults.h"

#include <algorithm>
#include <array>

namespace qmrx::testing::sim {
namespace {

// Found in a sweep, not yet told apart as the engine's or the simulation's.
constexpr std::array kKnownFaults{
    KnownFault{3016730, true,
               "a note deleted on the device whose own upload of it another device trashed as a duplicate came "
               "back from the twin that stayed, renamed on Drive before that device's next pass"},
    KnownFault{8408811, false,
               "a note deleted with its folder on the device whose own upload of it another device trashed as a "
               "duplicate came back from the twin that stayed, moved out of that folder on Drive before that "
               "device's next pass"},
    KnownFault{3011887, true,
               "a numbered copy of a note from the overlapping first syncs brings back a version deleted since"},
    KnownFault{5100746, true,
               "a folder made behind the program's back on a device gone offline, where Drive later renamed another "
               "folder onto its name, is missing"},
    KnownFault{5300208, true,
               "a folder made on a device gone offline, where Drive later renamed onto its name a folder another "
               "device had renamed behind the program's back, is missing, and its note ends at that device's name"},
    KnownFault{5201355, true,
               "of the same notes at first sync, with passes killed, replaced versions come back"},
    KnownFault{7004144, true,
               "a note edited and moved on the device whose own upload of it another device trashed as a duplicate "
               "came back with its old text from the twin that stayed, moved on Drive before that device's next "
               "pass"},
};

}  // namespace

std::span<const KnownFault> known_faults() { return kKnownFaults; }

const KnownFault* known_fault(std::uint64_t seed, bool killed_passes) {
  const auto it = std::ranges::find_if(
      kKnownFaults, [&](const KnownFault& f) { return f.seed == seed && f.killed_passes == killed_passes; });
  return it == kKnownFaults.end() ? nullptr : &*it;
}

}  // namespace qmrx::testing::sim
