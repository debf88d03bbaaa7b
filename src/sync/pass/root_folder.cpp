#include "sync/pass/root_folder.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "sync/apply/drive_requests.h"
#include "sync/db/database.h"
#include "sync/engine/engine_services.h"
#include "sync/engine/messages.h"
#include "sync/google_drive/files.h"
#include "sync/google_drive/remote_item_conversion.h"

namespace qmrx::sync {

namespace gd = google_drive;

std::string root_folder_query() {
  return fmt::format("name = '{}' and mimeType = '{}' and 'root' in parents and trashed = false",
                     gd::drive_query_escape(kRootFolderName), gd::kFolderMimeType);
}

namespace {

// The folder gets an id of our choosing: when the reply to the create is lost and the
// request loop sends it again, Drive answers that the id exists, and that folder is ours,
// rather than a second root folder that other devices would adopt in its place.
gd::DriveResult<gd::DriveFile> create_root_folder(DriveSession& session) {
  auto id = applier::next_drive_id(session);
  if (!id) return std::unexpected(std::move(id.error()));
  // nlohmann's object keeps its keys sorted: appProperties, id, mimeType, name, parents.
  const nlohmann::json body{{"appProperties", {{std::string(gd::kRootProperty), "1"}}},
                            {"id", *id},
                            {"mimeType", gd::kFolderMimeType},
                            {"name", kRootFolderName},
                            {"parents", nlohmann::json::array({"root"})}};
  auto created = session.client->send_json<gd::DriveFile>(
      gd::DriveRequest::json("POST", "/drive/v3/files", {{"fields", std::string(gd::FILE_FIELDS)}}, body));
  if (!created && created.error().kind == gd::DriveErrorKind::AlreadyExists) {
    return gd::get_drive_file(*session.client, *id);
  }
  return created;
}

}  // namespace

SyncResult<std::string> ensure_root_folder(DriveSession& session) {
  auto stored = session.db->meta_get(meta_key::root_folder_id);
  if (!stored) return std::unexpected(sync_error_from_display(stored.error()));
  if (*stored) return std::move(**stored);

  auto found = gd::list_drive_files(*session.client, root_folder_query());
  if (!found) return std::unexpected(SyncError::drive(std::move(found.error())));
  gd::DriveFile chosen;
  if (!found->empty()) {
    if (found->size() >= 2) {
      std::ranges::stable_sort(*found, gd::root_folder_first);
      engine_log(session, "warn", msg_duplicate_root_folders(session.language, found->size(), found->front().id));
    }
    chosen = std::move(found->front());
  } else {
    engine_log(session, "info", msg_creating_root_folder(session.language));
    auto created = create_root_folder(session);
    if (!created) return std::unexpected(SyncError::drive(std::move(created.error())));
    chosen = std::move(*created);
  }
  // Every later request puts this id into a path or a query.
  if (!gd::is_valid_drive_id(chosen.id)) {
    return std::unexpected(SyncError::drive(gd::DriveError::other("invalid Drive file id")));
  }

  if (auto r = session.db->meta_set(meta_key::root_folder_id, chosen.id); !r) {
    return std::unexpected(sync_error_from_display(r.error()));
  }
  if (auto r = session.db->meta_delete(meta_key::page_token); !r) {
    return std::unexpected(sync_error_from_display(r.error()));
  }
  if (auto r = session.db->upsert_remote_item(gd::remote_item_from_drive_file(chosen)); !r) {
    return std::unexpected(sync_error_from_display(r.error()));
  }
  return std::move(chosen.id);
}

}  // namespace qmrx::sync
