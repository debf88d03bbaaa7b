/*
 * Builds and sends the Drive requests that create, move, trash, restore and update items, lists
 * folders, and hands out ids for new items. The requests that change an item ask for the same
 * FILE_FIELDS, so callers get back a DriveFile they can check and record. Nothing here writes to
 * the database; the one piece of shared state is the session's id pool. A create needs its id
 * beforehand, from next_drive_id, which lets the caller note the operation before sending it.
 */
#include "sync/apply/drive_requests.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sync/google_drive/files.h"
#include "sync/google_drive/remote_item_conversion.h"

namespace qmrx::sync::applier {

namespace {

using google_drive::DriveError;
using google_drive::DriveRequest;
using google_drive::FILE_FIELDS;
using nlohmann::json;

// Ids asked for in one request: with full replies and an empty pool, creating 120 items takes
// three such requests instead of 120.
constexpr std::uint32_t kIdBatch = 50;

// Sends metadata and content in one body, so an upload never leaves new bytes under old tags. The
// Content-Type header must come from the body, as it names the boundary that separates the parts.
DriveRequest multipart_request(std::string method, std::string path, const json& metadata, std::string_view media_type,
                               std::string_view content) {
  const google_drive::MultipartBody body = google_drive::multipart_related_body(metadata, media_type, content);
  DriveRequest request;
  request.method = std::move(method);
  request.path = std::move(path);
  request.query = {{"uploadType", "multipart"}, {"fields", std::string(FILE_FIELDS)}};
  request.headers = {"Content-Type: " + body.content_type()};
  request.body = body.bytes;
  return request;
}

// The device and content tags of an upload; Drive keeps the file's other properties. An
// update (`replacing`) writes every ancestor slot, a free one as null (which removes it),
// so no ancestor of an earlier upload stays behind; a new file has none.
json upload_properties(std::string_view device, const ContentTags& tags, bool replacing) {
  json properties{{std::string(google_drive::kDeviceProperty), std::string(device)},
                  {std::string(google_drive::kContentMd5Property), tags.md5},
                  {std::string(google_drive::kBaseMd5Property), tags.base_md5}};
  if (tags.base_version) properties[std::string(google_drive::kBaseVersionProperty)] = *tags.base_version;
  // Slots count from 1 and the list from 0: two ancestors fill slots 1 and 2 as "md5:version", and
  // an update sends null for the remaining slots. Ancestors beyond the last slot are left out.
  for (std::size_t i = 0; i < google_drive::kAncestorProperties; ++i) {
    const std::string key = google_drive::ancestor_property(i + 1);
    if (i < tags.ancestors.size()) {
      properties[key] = fmt::format("{}:{}", tags.ancestors[i].md5, tags.ancestors[i].version);
    } else if (replacing) {
      properties[key] = nullptr;
    }
  }
  return properties;
}

// The PATCH changes only what `body` names, so name, parents and content stay as they are on
// Drive.
DriveResult<DriveFile> set_trashed(const DriveClient& client, std::string_view id, json body) {
  auto path = google_drive::drive_file_path(id);
  if (!path) return std::unexpected(std::move(path.error()));
  return client.send_json<DriveFile>(
      DriveRequest::json("PATCH", std::move(*path), {{"fields", std::string(FILE_FIELDS)}}, std::move(body)));
}

}  // namespace

// The id is the caller's, so repeating a request cannot make a second folder: Drive answers that
// the id exists, and create_remote_item then fetches that item as its own.
DriveResult<DriveFile> create_folder(const DriveClient& client, const CreateRequest& request) {
  for (const auto* id : {&request.id, &request.parent_id}) {
    if (!google_drive::is_valid_drive_id(*id)) return std::unexpected(DriveError::other("invalid Drive id: " + *id));
  }
  // Drive takes the parents as an array even when there is one; json::array states that outright
  // instead of leaving it to nlohmann's reading of nested braces.
  const json body{{"appProperties", {{std::string(google_drive::kUidProperty), request.uid}}},
                  {"id", request.id},
                  {"mimeType", std::string(google_drive::kFolderMimeType)},
                  {"name", request.name},
                  {"parents", json::array({request.parent_id})}};
  return client.send_json<DriveFile>(
      DriveRequest::json("POST", "/drive/v3/files", {{"fields", std::string(FILE_FIELDS)}}, body));
}

DriveResult<DriveFile> create_file(const DriveClient& client, const CreateRequest& request, std::string_view device,
                                   std::string_view content, const ContentTags& tags) {
  for (const auto* id : {&request.id, &request.parent_id}) {
    if (!google_drive::is_valid_drive_id(*id)) return std::unexpected(DriveError::other("invalid Drive id: " + *id));
  }
  const std::string media_type(google_drive::upload_media_type(content));
  json properties = upload_properties(device, tags, false);
  // The uid is written at creation only. update_content does not send it, and Drive keeps
  // properties that a request leaves out.
  properties[std::string(google_drive::kUidProperty)] = request.uid;
  const json metadata{{"appProperties", std::move(properties)},
                      {"id", request.id},
                      {"mimeType", media_type},
                      {"name", request.name},
                      {"parents", json::array({request.parent_id})}};
  return client.send_json<DriveFile>(
      multipart_request("POST", "/upload/drive/v3/files", metadata, media_type, content));
}

// Renames and moves in one request. The name is always sent, so a plain move must pass the current
// one.
DriveResult<DriveFile> move_file(const DriveClient& client, std::string_view id, std::string_view name,
                                 const std::optional<std::string>& add_parent,
                                 const std::optional<std::string>& remove_parent) {
  auto path = google_drive::drive_file_path(id);
  if (!path) return std::unexpected(std::move(path.error()));
  google_drive::QueryPairs query{{"fields", std::string(FILE_FIELDS)}};
  // Drive changes parents through query parameters, not through the body. A move from P1 to P2
  // sends addParents=P2 and removeParents=P1; a rename within the folder passes neither.
  for (const auto& [key, parent] : {std::pair{"addParents", &add_parent}, std::pair{"removeParents", &remove_parent}}) {
    if (!*parent) continue;
    if (!google_drive::is_valid_drive_id(**parent)) {
      return std::unexpected(DriveError::other("invalid Drive id: " + **parent));
    }
    query.emplace_back(key, **parent);
  }
  return client.send_json<DriveFile>(
      DriveRequest::json("PATCH", std::move(*path), std::move(query), json{{"name", std::string(name)}}));
}

DriveResult<DriveFile> trash_file(const DriveClient& client, std::string_view id) {
  return set_trashed(client, id, json{{"trashed", true}});
}

// The kept item's id travels in the same PATCH as the trashing, so no device can see the item
// trashed without also seeing which twin replaced it. relink_entry uses that mark as evidence when
// it moves an entry to the twin.
DriveResult<DriveFile> trash_duplicate_file(const DriveClient& client, std::string_view id, std::string_view kept_id) {
  if (!google_drive::is_valid_drive_id(kept_id)) {
    return std::unexpected(DriveError::other(fmt::format("invalid Drive id: {}", kept_id)));
  }
  return set_trashed(client, id,
                     json{{"appProperties", {{std::string(google_drive::kKeptTwinProperty), std::string(kept_id)}}},
                          {"trashed", true}});
}

// A null value removes the property; leaving it out would keep the old mark.
DriveResult<DriveFile> untrash_file(const DriveClient& client, std::string_view id) {
  // An item back from the trash is nobody's duplicate any more.
  return set_trashed(client, id,
                     json{{"appProperties", {{std::string(google_drive::kKeptTwinProperty), nullptr}}},
                          {"trashed", false}});
}

// Replaces content and tags under the same id; name and parents are not sent and so stay.
DriveResult<DriveFile> update_content(const DriveClient& client, std::string_view id, std::string_view device,
                                      std::string_view content, const ContentTags& tags) {
  auto path = google_drive::drive_upload_path(id);
  if (!path) return std::unexpected(std::move(path.error()));
  const std::string media_type(google_drive::upload_media_type(content));
  const json metadata{{"appProperties", upload_properties(device, tags, true)}, {"mimeType", media_type}};
  return client.send_json<DriveFile>(multipart_request("PATCH", std::move(*path), metadata, media_type, content));
}

DriveResult<std::vector<DriveFile>> folder_children(const DriveClient& client, std::string_view folder_id) {
  // The id is placed between quotes in the search query below, so it has to be a plain id for the
  // query to keep its meaning.
  if (!google_drive::is_valid_drive_id(folder_id)) {
    return std::unexpected(DriveError::other(fmt::format("invalid Drive id: {}", folder_id)));
  }
  return google_drive::list_drive_files(client, fmt::format("'{}' in parents", folder_id));
}

// Walks the folders with a stack rather than recursion. The result holds everything below the
// start folder, but not that folder itself, and its order follows the walk.
DriveResult<std::vector<DriveFile>> folder_tree(const DriveClient& client, std::string_view folder_id) {
  std::vector<DriveFile> items;
  std::vector<std::string> folders{std::string(folder_id)};
  // Drive lets an item have several parents, so folders can hold each other: each folder
  // and item is taken once, or a loop of parents would be listed for ever.
  std::unordered_set<std::string> seen{std::string(folder_id)};
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    auto children = folder_children(client, folder);
    if (!children) {
      // A subfolder deleted during the walk merely adds no children, though it stays in the list
      // if already found. A missing start folder is an error, so that it is not mistaken for an
      // empty one.
      if (folder != folder_id && children.error().kind == google_drive::DriveErrorKind::NotFound) continue;
      return std::unexpected(std::move(children.error()));
    }
    for (auto& child : *children) {
      // The start folder is in the set from the outset, so a loop leading back to it ends here
      // too.
      if (!seen.insert(child.id).second) continue;
      if (child.mimeType == google_drive::kFolderMimeType) folders.push_back(child.id);
      items.push_back(std::move(child));
    }
  }
  return items;
}

// Takes one id out of the pool and refills the pool only when it is empty, so the client is needed
// only then. A handed-out id does not return to the pool, even if its create fails.
DriveResult<std::string> next_drive_id(DriveSession& session) {
  if (session.id_pool.empty()) {
    if (!session.client) return std::unexpected(DriveError::other("not signed in to Google Drive"));
    auto ids = session.client->generate_ids(kIdBatch);
    if (!ids) return std::unexpected(std::move(ids.error()));
    session.id_pool = std::move(*ids);
    // Ids are taken from the back, so reversing keeps Drive's order: A, B, C is stored as C, B, A
    // and A goes out first.
    std::reverse(session.id_pool.begin(), session.id_pool.end());
    // An empty reply must stop here, because back() on an empty vector is undefined.
    if (session.id_pool.empty()) return std::unexpected(DriveError::other("generateIds returned no ids"));
  }
  std::string id = std::move(session.id_pool.back());
  session.id_pool.pop_back();
  return id;
}

}  // namespace qmrx::sync::applier
