#pragma once
// The signed-in state the worker holds while an account is connected and lends to a pass.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "sync/db/database.h"
#include "sync/engine/folder_names.h"
#include "sync/google_drive/client.h"
#include "sync/google_drive/token_manager.h"

namespace qmrx::sync {

using config::Language;

// Held around every file operation of the user and every local write of synchronisation.
using FileLock = std::shared_ptr<std::mutex>;

struct PlanMemo;

struct DriveSession {
  // Copies of the settings, refreshed whenever new settings arrive.
  std::filesystem::path notes_dir;
  std::filesystem::path trash_dir;
  std::string device_name;
  std::uint64_t max_file_bytes = 0;
  Language language = Language::zh;

  std::shared_ptr<google_drive::DriveClient> client;
  // The client's token holder: the refresh token for a revocation at sign-out.
  std::shared_ptr<google_drive::TokenManager> tokens;
  // Drive ids generated ahead of the uploads that use them.
  std::vector<std::string> id_pool;
  // The session's own connection; every database step of a pass goes through it.
  std::unique_ptr<SyncDatabase> db;
  FileLock file_lock;
  // Signatures of the plan items that failed during the current pass.
  std::set<std::string> failed_items;
  // What the session's last empty plan was built from (the pass's own bookkeeping).
  std::shared_ptr<PlanMemo> plan_memo;
  // The names of the folders the current cycle of a pass wrote into; a cache the name
  // checks keep, hence mutable.
  mutable FolderNames folder_names;
  // Drive items (id and name) whose name the notes folder leaves out, each logged once.
  std::set<std::pair<std::string, std::string>> reported_left_out;
  // Drive folders the current cycle found live (or made) before creating items in them:
  // another device may have trashed one since the plan read the changes.
  std::set<std::string> live_folders;
};

}  // namespace qmrx::sync
