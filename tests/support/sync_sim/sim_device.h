#pragma once
// One simulated device of the sync simulation: a notes folder, a data folder with its own
// sync database, the notes manager the window would use and a signed-in sync worker whose
// Drive client talks to the fake Google server and never sleeps between retries. A device
// can be dropped and built again from what is on disk, as after a crash.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "notes/manager.h"
#include "sync/worker/worker.h"

namespace qmrx::testing::sim {

struct DeviceSetup {
  std::filesystem::path notes_dir;
  std::filesystem::path data_dir;
  std::string device_name;
  // The fake Google server's "http://127.0.0.1:PORT" and a refresh token it issued.
  std::string base_url;
  std::string refresh_token;

  std::filesystem::path db_path() const { return data_dir / "sync.db"; }
  std::filesystem::path trash_dir() const { return data_dir / "Trash"; }
  // Where the window's deletions to the system trash go: a stand-in that keeps the user's
  // own trash out of the simulation.
  std::filesystem::path recycle_dir() const { return data_dir / "Recycle"; }
};

// The largest note the simulated devices sync.
inline constexpr std::uint64_t kSimMaxFileBytes = 1 << 20;

// A signed-in worker for the device, its connections opened from the files on disk.
std::unique_ptr<sync::SyncWorker> make_sim_worker(const DeviceSetup& setup);

class SimDevice {
 public:
  explicit SimDevice(DeviceSetup setup);

  const DeviceSetup& setup() const { return setup_; }
  notes::NotesManager& manager() { return *manager_; }
  sync::SyncWorker& worker() { return *worker_; }

  // Drops the worker and the manager with every connection they hold.
  void close();
  // Builds them again from the disk.
  void open();
  bool is_open() const { return worker_ != nullptr; }
  // Signs in again with a new refresh token, as after the old one was withdrawn.
  void sign_in_again(std::string refresh_token);

 private:
  DeviceSetup setup_;
  std::shared_ptr<std::mutex> file_lock_;
  std::unique_ptr<notes::NotesManager> manager_;
  std::unique_ptr<sync::SyncWorker> worker_;
};

}  // namespace qmrx::testing::sim
