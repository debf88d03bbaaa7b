#include "support/sync_sim/sim_known_faults.h"

#include <algorithm>
#include <iterator>

namespace qmrx::testing::sim {
namespace {

constexpr std::string_view kDuplicates =
    "two devices' first syncs of the same notes left a duplicate on Drive that brought back a deleted text";
constexpr std::string_view kOldRoot = "a device went back to the old root folder taken out of Drive's trash";
constexpr std::string_view kTodoCounted =
    "a device started without its notes deleted notes on Drive unasked, the Todo note written at start counted as one";

constexpr KnownFault kKnownFaults[] = {
    {3, false, kDuplicates},
    {5, false, kOldRoot},
    {10, false, kOldRoot},
    {17, false, kOldRoot},
    {20, false, kOldRoot},
    {26, false, kOldRoot},
    {57, false, kOldRoot},
    {58, false, kOldRoot},
    {68, false, kTodoCounted},
    {70, false, kOldRoot},
    {76, false, kOldRoot},
    {105, false, kTodoCounted},
    {125, false, kOldRoot},
    {134, false, kOldRoot},
    {162, false, kOldRoot},
    {164, false, kOldRoot},
    {170, false, kDuplicates},
    {190, false, kDuplicates},
    {1000004, true, kOldRoot},
    {1000012, true, kOldRoot},
    {1000020, true, kDuplicates},
};

}  // namespace

std::span<const KnownFault> known_faults() { return kKnownFaults; }

const KnownFault* known_fault(std::uint64_t seed, bool killed_passes) {
  const auto it = std::ranges::find_if(
      kKnownFaults, [&](const KnownFault& f) { return f.seed == seed && f.killed_passes == killed_passes; });
  return it == std::end(kKnownFaults) ? nullptr : &*it;
}

}  // namespace qmrx::testing::sim
