#pragma once
// Helpers of the benches that run simulated devices against the in-process fake server.

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "support/fake_google.h"
#include "support/sync_sim/sim_device.h"

namespace qmrx::bench {

// A device whose notes and data live in `root`/`name`, signed in to `fake`.
inline std::unique_ptr<testing::sim::SimDevice> sim_device(testing::FakeGoogle& fake,
                                                           const std::filesystem::path& root,
                                                           const std::string& name) {
  testing::sim::DeviceSetup setup;
  setup.notes_dir = root / name / "notes";
  setup.data_dir = root / name / "data";
  setup.device_name = name;
  setup.base_url = fake.base_url();
  setup.refresh_token = fake.issue_refresh_token();
  return std::make_unique<testing::sim::SimDevice>(std::move(setup));
}

// True when the device's last pass ended in sync; else says why `what` failed.
inline bool synced(testing::sim::SimDevice& device, std::string_view what) {
  const auto status = device.worker().status.status->clone();
  if (status.state == sync::SyncState::Synced) return true;
  fmt::print("{} failed: {}\n", what, status.last_error.value_or("state " + std::to_string(int(status.state))));
  return false;
}

}  // namespace qmrx::bench
