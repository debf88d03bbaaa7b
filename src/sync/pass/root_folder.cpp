#include "sync/pass/root_folder.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>

#include "sync/apply/drive_requests.h"
#include "sync/db/database.h"
#include "sync/engine/engine_services.h"
#include "sync/engine/messages.h"
#include "sync/google_drive/files.h"
#include "sync/google_drive/remote_item_conversion.h"
#include "util/time.h"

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
gd::DriveResult<gd::DriveFile> create_root_folder(DriveSession& session, std::string_view replaced_root) {
  auto id = applier::next_drive_id(session);
  if (!id) return std::unexpected(std::move(id.error()));
  nlohmann::json properties{{std::string(gd::kRootProperty), "1"}};
  if (!replaced_root.empty()) properties[std::string(gd::kReplacedRootProperty)] = replaced_root;
  // nlohmann's object keeps its keys sorted: appProperties, id, mimeType, name, parents.
  const nlohmann::json body{{"appProperties", std::move(properties)},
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

// How long before the folder in use another device's first sync can have made its own
// without this device seeing it: one search and one create, with their retries.
constexpr std::chrono::minutes kRootRaceWindow{10};

bool made_in_the_same_race(const gd::DriveFile& other, const gd::DriveFile& used) {
  if (!other.createdTime || !used.createdTime) return false;
  const auto other_made = parse_rfc3339(*other.createdTime);
  const auto used_made = parse_rfc3339(*used.createdTime);
  return other_made && used_made && *other_made + kRootRaceWindow >= *used_made;
}

// Of folders sorted by `root_folder_first`, drops those made long before the youngest
// (of the marked ones, when any is marked): the devices that made it had left them behind
// in Drive's trash, and whatever came back from there is not where they sync.
void keep_the_newest_race(DriveSession& session, std::vector<gd::DriveFile>& sorted) {
  const auto marked = [](const gd::DriveFile& f) {
    return f.appProperties && f.appProperties->contains(std::string(gd::kRootProperty));
  };
  auto youngest = std::ranges::find_if(sorted.rbegin(), sorted.rend(), marked);
  const gd::DriveFile newest = youngest != sorted.rend() ? *youngest : sorted.back();
  std::vector<std::string> ignored;
  std::erase_if(sorted, [&](const gd::DriveFile& f) {
    if (f.id == newest.id || made_in_the_same_race(f, newest)) return false;
    ignored.push_back(f.id);
    return true;
  });
  for (const auto& id : ignored) {
    engine_log(session, "info", msg_ignoring_older_root_folder(session.language, id, sorted.front().id));
  }
}

// The folder `folder` was made to replace, if any.
std::optional<std::string> replaced_root(const gd::DriveFile& folder) {
  if (!folder.appProperties) return std::nullopt;
  const auto it = folder.appProperties->find(std::string(gd::kReplacedRootProperty));
  if (it == folder.appProperties->end()) return std::nullopt;
  return it->second;
}

// A folder that another of the found ones replaced was trashed once and has come back: the
// devices went on in its replacement, so it is never adopted nor moved to. `kept_id` (the
// folder in use) stays whatever names it.
void drop_replaced(DriveSession& session, std::vector<gd::DriveFile>& found, std::string_view kept_id) {
  std::map<std::string, std::string, std::less<>> replaced_by;
  for (const auto& f : found) {
    if (auto id = replaced_root(f); id && *id != kept_id && *id != f.id) replaced_by.emplace(std::move(*id), f.id);
  }
  // Folders naming each other leave nothing to choose from: none of them is dropped.
  if (std::ranges::all_of(found, [&](const gd::DriveFile& f) { return replaced_by.contains(f.id); })) return;
  std::erase_if(found, [&](const gd::DriveFile& f) {
    const auto it = replaced_by.find(f.id);
    if (it == replaced_by.end()) return false;
    engine_log(session, "info", msg_ignoring_older_root_folder(session.language, f.id, it->second));
    return true;
  });
}

// Every later request puts the root folder's id into a path or a query.
SyncError invalid_root_id() { return SyncError::drive(gd::DriveError::other("invalid Drive file id")); }

}  // namespace

SyncResult<std::optional<RootFolderMove>> root_folder_to_move_to(DriveSession& session, std::string_view current_id,
                                                                 const gd::DriveFile* current) {
  auto found = gd::list_drive_files(*session.client, root_folder_query());
  if (!found) return std::unexpected(SyncError::drive(std::move(found.error())));
  const auto is_current = [&](const gd::DriveFile& f) { return f.id == current_id; };
  if (current && std::ranges::none_of(*found, is_current)) found->push_back(*current);
  // The folder in use was trashed and replaced while this device did not look, then came
  // back: the devices that saw it go are in the replacement.
  const auto replacement = std::ranges::find_if(*found, [&](const gd::DriveFile& f) {
    return !is_current(f) && replaced_root(f) == current_id;
  });
  if (replacement != found->end()) return RootFolderMove{std::move(*replacement), true};
  const auto in_use = std::ranges::find_if(*found, is_current);
  if (in_use == found->end()) return std::nullopt;
  const gd::DriveFile used = *in_use;
  drop_replaced(session, *found, used.id);
  // Only a folder another device made while this one was made is worth moving to: an
  // older one (taken out of Drive's trash, say) would bring back what was deleted since.
  std::erase_if(*found, [&](const gd::DriveFile& f) {
    if (is_current(f) || !gd::root_folder_first(f, used) || made_in_the_same_race(f, used)) return false;
    engine_log(session, "info", msg_ignoring_older_root_folder(session.language, f.id, used.id));
    return true;
  });
  auto first = std::ranges::min_element(*found, gd::root_folder_first);
  if (is_current(*first)) return std::nullopt;
  return RootFolderMove{std::move(*first), false};
}

SyncResult<std::string> ensure_root_folder(DriveSession& session, std::string_view replaced_root) {
  auto stored = session.db->meta_get(meta_key::root_folder_id);
  if (!stored) return std::unexpected(sync_error_from_display(stored.error()));
  if (*stored) return std::move(**stored);

  auto found = gd::list_drive_files(*session.client, root_folder_query());
  if (!found) return std::unexpected(SyncError::drive(std::move(found.error())));
  gd::DriveFile chosen;
  if (!found->empty()) {
    drop_replaced(session, *found, {});
    if (found->size() >= 2) {
      std::ranges::stable_sort(*found, gd::root_folder_first);
      keep_the_newest_race(session, *found);
      engine_log(session, "warn", msg_duplicate_root_folders(session.language, found->size(), found->front().id));
    }
    chosen = std::move(found->front());
  } else {
    std::string gone(replaced_root);
    if (gone.empty()) {
      auto kept = session.db->meta_get(meta_key::gone_root_folder_id);
      if (!kept) return std::unexpected(sync_error_from_display(kept.error()));
      if (*kept) gone = std::move(**kept);
    }
    engine_log(session, "info", msg_creating_root_folder(session.language));
    auto created = create_root_folder(session, gone);
    if (!created) return std::unexpected(SyncError::drive(std::move(created.error())));
    if (!gd::is_valid_drive_id(created->id)) return std::unexpected(invalid_root_id());
    // Another device may have made its own between our search and our create. Checked
    // before anything is stored, so a pass that ends here searches afresh next time.
    auto older = root_folder_to_move_to(session, created->id, &*created);
    if (!older) return std::unexpected(std::move(older.error()));
    if (*older) {
      engine_log(session, "warn", msg_moving_to_older_root_folder(session.language, (*older)->folder.id, created->id));
      chosen = std::move((*older)->folder);
    } else {
      chosen = std::move(*created);
    }
  }
  if (!gd::is_valid_drive_id(chosen.id)) return std::unexpected(invalid_root_id());

  if (auto r = session.db->meta_set(meta_key::root_folder_id, chosen.id); !r) {
    return std::unexpected(sync_error_from_display(r.error()));
  }
  if (auto r = session.db->meta_delete(meta_key::page_token); !r) {
    return std::unexpected(sync_error_from_display(r.error()));
  }
  if (auto r = session.db->meta_delete(meta_key::gone_root_folder_id); !r) {
    return std::unexpected(sync_error_from_display(r.error()));
  }
  if (auto r = session.db->upsert_remote_item(gd::remote_item_from_drive_file(chosen)); !r) {
    return std::unexpected(sync_error_from_display(r.error()));
  }
  return std::move(chosen.id);
}

}  // namespace qmrx::sync
