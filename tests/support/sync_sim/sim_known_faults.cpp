#include "support/sync_sim/sim_known_faults.h"

#include <algorithm>
#include <array>

namespace qmrx::testing::sim {
namespace {

// Found in a sweep, not yet told apart as the engine's or the simulation's.
constexpr std::array kKnownFaults{
    KnownFault{153388, false,
               "a note whose twin from an overlapping first sync yields its name in a folder merging into the "
               "older one of its name: the move to the copy's name is refused pass after pass, and an edit of the "
               "copy ends at the note's name"},
    KnownFault{163345, false,
               "a text of a conflict copy from the overlapping first syncs, in a folder of one name on both "
               "devices, ends at its note's name outside that folder"},
    KnownFault{3016730, true,
               "a note deleted on the device whose own upload of it another device trashed as a duplicate came "
               "back from the twin that stayed, renamed on Drive before that device's next pass"},
    KnownFault{3011887, true,
               "a numbered copy of a note from the overlapping first syncs brings back a version deleted since"},
    KnownFault{3201547, false,
               "a folder made again in the window where one had been renamed away, after Drive trashed the old one, "
               "is missing after the root folder was trashed and restored and Drive renamed the other onto its name"},
    KnownFault{130831, false,
               "of the same notes at first sync, a text ends in another folder than the one it was given, inside a "
               "folder of the same name"},
    KnownFault{132950, false,
               "a folder made under a folder that Drive trashed and another renamed onto its name is missing, and "
               "folders nobody made appear under the renamed one"},
    KnownFault{3100238, true,
               "a folder made behind the program's back where Drive renamed another onto its name, with a pass "
               "killed, is missing"},
};

}  // namespace

std::span<const KnownFault> known_faults() { return kKnownFaults; }

const KnownFault* known_fault(std::uint64_t seed, bool killed_passes) {
  const auto it = std::ranges::find_if(
      kKnownFaults, [&](const KnownFault& f) { return f.seed == seed && f.killed_passes == killed_passes; });
  return it == kKnownFaults.end() ? nullptr : &*it;
}

}  // namespace qmrx::testing::sim
