/*
 * Runs rounds of passes over all devices, with scripted failures and the offline spell ended
 * first, until a text picture of the devices' folders and Drive stops changing.
 */
#include "support/sync_sim/sim_run.h"

#include <fmt/format.h>

namespace qmrx::testing::sim {

// Everything syncs until neither device nor Drive changes in two rounds.
void Scenario::settle() {
  log("settle");
  fake_.clear_failures();
  offline_left_ = 0;
  std::string last;
  int quiet = 0;
  for (int round = 0; round < 12 && quiet < 2; ++round) {
    for (auto& device : devices_) pass(*device, true);
    std::string now = snapshot();
    // The first round differs from the empty `last`, so settling takes three rounds at least.
    quiet = now == last ? quiet + 1 : 0;
    last = std::move(now);
  }
  if (quiet < 2) settled_error_ = "the devices did not settle within 12 rounds";
}

std::string Scenario::snapshot() {
  std::string text;
  for (auto& device : devices_) {
    for (const auto& [path, content] : local_tree(device->setup().notes_dir)) {
      text += path + "=" + content.value_or("<dir>") + "\n";
    }
    text += "--\n";
  }
  for (const auto& file : fake_.files()) {
    // The version makes a rewrite with the same content count as a change.
    text += fmt::format("{} {} {} {}\n", file.id, file.name, file.trashed, file.version);
  }
  return text;
}

}  // namespace qmrx::testing::sim
