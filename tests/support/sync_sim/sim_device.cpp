/*
 * Builds a simulated device out of its folders on disk: a signed-in sync worker whose Drive client
 * talks to the given server address, and the notes manager working on the same notes folder.
 * `open` makes the worker first, because the manager is given the worker's file lock. `close`
 * drops both, so `close` followed by `open` acts as a restart in which only the files and the
 * setup survive.
 */
#include "support/sync_sim/sim_device.h"

#include <chrono>
#include <stdexcept>

#include "notes/manager_build.h"
#include "sync/db/database_move_journal.h"
#include "sync/db/records.h"
#include "sync/google_drive/client.h"
#include "sync/google_drive/http_client.h"
#include "sync/google_drive/oauth_config.h"
#include "sync/google_drive/token_manager.h"

namespace qmrx::testing::sim {
namespace gd = sync::google_drive;
namespace {

// Sign-in, token and revoke requests all go to the one base address, so none of them reaches the
// real service.
gd::OAuthConfig sim_oauth_config(const std::string& base_url) {
  gd::OAuthConfig config;
  config.client_id = "fake-client-id.apps.example";
  config.auth_url = base_url + "/o/oauth2/v2/auth";
  config.token_url = base_url + "/token";
  config.revoke_url = base_url + "/revoke";
  config.scope = std::string(gd::kDriveFileScope);
  return config;
}

// The system trash, as the window's deletions reach it: each item into a slot of its own.
notes::RecycleBin recycle_stand_in(std::filesystem::path dir) {
  return [dir = std::move(dir)](const std::filesystem::path& path) -> Result<void> {
    std::error_code ec;
    // The clock reading names the slot, so deleted notes with the same file name do not replace
    // each other.
    const auto slot = dir / std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    std::filesystem::create_directories(slot, ec);
    // The rename runs only if the slot was made, and one test of `ec` then covers both steps. On
    // failure the item stays where it was and the caller gets the error.
    if (!ec) std::filesystem::rename(path, slot / path.filename(), ec);
    if (ec) return std::unexpected(Error::system(ec));
    return {};
  };
}

// Throws on failure, so a device is never built around a database that did not open.
sync::SyncDatabase open_database(const std::filesystem::path& path) {
  auto db = sync::SyncDatabase::open(path);
  if (!db) throw std::runtime_error("opening the simulated sync database: " + db.error().to_string());
  return std::move(*db);
}

}  // namespace

std::unique_ptr<sync::SyncWorker> make_sim_worker(const DeviceSetup& setup) {
  auto worker = std::make_unique<sync::SyncWorker>();
  worker->db_path = setup.db_path();
  auto& settings = worker->settings;
  settings.notes_dir = setup.notes_dir;
  settings.trash_dir = setup.trash_dir();
  settings.device_name = setup.device_name;
  const auto oauth = sim_oauth_config(setup.base_url);
  settings.client_id = oauth.client_id;
  settings.scope = oauth.scope;
  settings.interval = std::chrono::minutes(5);
  settings.max_file_bytes = kSimMaxFileBytes;
  settings.language = config::Language::en;
  // One mutex serves the worker, its session and, through `SimDevice::open`, the notes managers;
  // separate ones would not keep them out of each other's way.
  worker->file_lock = std::make_shared<std::mutex>();
  worker->status = sync::StatusHandle{std::make_shared<sync::SharedSyncStatus>(), {}};
  worker->db.emplace(open_database(setup.db_path()));
  // The notes folder the sync state belongs to, as the worker records it at sign-in.
  if (auto stored = worker->db->meta_get(sync::meta_key::notes_dir); stored && !*stored) {
    (void)worker->db->meta_set(sync::meta_key::notes_dir, setup.notes_dir.string());
  }

  auto http = std::make_shared<gd::HttpClient>();
  auto tokens = std::make_shared<gd::TokenManager>(oauth, http, setup.refresh_token);
  gd::RetryPolicy policy;
  policy.request_timeout = std::chrono::seconds(20);
  sync::DriveSession session;
  // The session has its own copies of these values, which must match those in `worker->settings`.
  session.notes_dir = setup.notes_dir;
  session.trash_dir = setup.trash_dir();
  session.device_name = setup.device_name;
  session.max_file_bytes = kSimMaxFileBytes;
  session.language = config::Language::en;
  // Retries happen at once: the simulation tests what they lead to, not how long they wait.
  session.client = std::make_shared<gd::DriveClient>(http, setup.base_url, tokens, policy,
                                                     [](std::chrono::nanoseconds) {});
  // A second connection to the same file, beside the one in `worker->db`.
  session.db = std::make_unique<sync::SyncDatabase>(open_database(setup.db_path()));
  session.file_lock = worker->file_lock;
  worker->session.emplace(std::move(session));
  return worker;
}

SimDevice::SimDevice(DeviceSetup setup) : setup_(std::move(setup)) {
  // Both folders must exist before `open`, which puts the database inside the data folder. Folders
  // already there are kept with their contents.
  std::filesystem::create_directories(setup_.notes_dir);
  std::filesystem::create_directories(setup_.data_dir);
  open();
}

// From here until the next `open`, `manager()` and `worker()` must not be called, as they
// dereference null pointers.
void SimDevice::close() {
  manager_.reset();
  worker_.reset();
}

void SimDevice::open() {
  worker_ = make_sim_worker(setup_);
  std::shared_ptr<notes::MoveJournal> journal;
  if (auto opened = sync::DatabaseMoveJournal::open(setup_.db_path())) journal = std::move(*opened);
  // Built as at start-up, which also clears what an interrupted atomic write left behind;
  // then again with the system trash's stand-in.
  config::Paths paths;
  paths.data_dir = setup_.data_dir;
  paths.notes_dir = setup_.notes_dir;
  paths.internal_dir = setup_.data_dir;
  // Gets a copy of `journal`, since the lasting manager below needs it too. This first manager
  // goes away when `open` returns.
  auto manager = notes::build_notes_manager(paths, worker_->file_lock, journal);
  if (!manager) throw std::runtime_error("building the simulated notes manager: " + manager.error().to_string());
  manager_ = std::make_unique<notes::NotesManager>(paths.notes_dir, paths.trash_dir(), worker_->file_lock,
                                                   std::move(journal), recycle_stand_in(setup_.recycle_dir()));
}

void SimDevice::sign_in_again(std::string refresh_token) {
  close();
  // Stored in the setup before `open`, which reads the token from there; later reopenings use the
  // new one as well.
  setup_.refresh_token = std::move(refresh_token);
  open();
}

}  // namespace qmrx::testing::sim
