#pragma once
// Helpers of the benches that run simulated devices against the in-process fake server.

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "support/fake_google.h"
#include "support/sync_sim/sim_device.h"

namespace qmrx::bench {

// The text of note `note` in folder `folder` of the benches' generated trees: about 1 KB.
inline std::string note_text(int folder, int note) {
  std::string text = fmt::format("Note {} of folder {}\n", note, folder);
  while (text.size() < 1000) text += "a line of an ordinary note, written to fill it up a little\n";
  return text;
}

// Writes the benches' generated tree into `notes_dir`: "Folder {f}/Note {n}.txt", `notes`
// notes, `per_folder` in each folder.
// A note count rounded down to whole folders of `per_folder`, at least one folder.
inline int whole_folders(int notes, int per_folder) { return std::max(per_folder, notes / per_folder * per_folder); }

inline void write_note_tree(const std::filesystem::path& notes_dir, int notes, int per_folder) {
  for (int f = 0; f < notes / per_folder; ++f) {
    const std::filesystem::path dir = notes_dir / fmt::format("Folder {}", f);
    std::filesystem::create_directories(dir);
    for (int n = 0; n < per_folder; ++n) {
      std::ofstream(dir / fmt::format("Note {}.txt", n), std::ios::binary) << note_text(f, n);
    }
  }
}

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

// One set of notes on a fake server of its own: the device that uploaded them and the last
// of the new devices that downloaded them.
struct NotesWorld {
  std::filesystem::path root;
  int notes = 0;
  testing::FakeGoogle fake;
  std::unique_ptr<testing::sim::SimDevice> uploader;
  std::unique_ptr<testing::sim::SimDevice> downloader;
  int downloads = 0;

  // A new device to download the notes; the one before it and its folders go first.
  testing::sim::SimDevice& new_downloader() {
    if (downloader) {
      const std::filesystem::path old = downloader->setup().notes_dir.parent_path();
      downloader.reset();
      std::error_code ignored;
      std::filesystem::remove_all(old, ignored);
    }
    downloader = sim_device(fake, root, "B" + std::to_string(++downloads));
    return *downloader;
  }
};

// True when the device's last pass ended in sync; else says why `what` failed.
inline bool synced(testing::sim::SimDevice& device, std::string_view what) {
  const auto status = device.worker().status.status->clone();
  if (status.state == sync::SyncState::Synced) return true;
  fmt::print("{} failed: {}\n", what, status.last_error.value_or("state " + std::to_string(int(status.state))));
  return false;
}

}  // namespace qmrx::bench
