#pragma once
// The Drive requests that change items: creating a folder or a file under an id Drive
// generated, moving and renaming, trashing and untrashing, replacing a file's content;
// and the list of a folder's children. Every id is checked before it enters a request
// path.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/apply/unseen_overwrite.h"
#include "sync/engine/drive_session.h"
#include "sync/google_drive/client.h"

namespace qmrx::sync::applier {

using google_drive::DriveClient;
using google_drive::DriveFile;
using google_drive::DriveResult;

struct CreateRequest {
  std::string id;
  std::string name;
  std::string parent_id;
  std::string uid;
};

// What a content upload carries beside this device's name: its own MD5 and what the
// edit was made on, so that another device can tell whether it was built on its version.
struct ContentTags {
  std::string md5;
  std::string base_md5;                     // empty for a new file
  std::optional<std::string> base_version;  // Drive's version when it last held the base
  // What the base was built on, newest first (at most kAncestorProperties).
  std::vector<ContentVersion> ancestors;
};

DriveResult<DriveFile> create_folder(const DriveClient& client, const CreateRequest& request);
DriveResult<DriveFile> create_file(const DriveClient& client, const CreateRequest& request,
                                   std::string_view device, std::string_view content, const ContentTags& tags);

// Renames the item and, when given, adds and removes one parent each.
DriveResult<DriveFile> move_file(const DriveClient& client, std::string_view id, std::string_view name,
                                 const std::optional<std::string>& add_parent,
                                 const std::optional<std::string>& remove_parent);
DriveResult<DriveFile> trash_file(const DriveClient& client, std::string_view id);
// Trashes a copy of a note, naming on it the item kept in its place.
DriveResult<DriveFile> trash_duplicate_file(const DriveClient& client, std::string_view id, std::string_view kept_id);
DriveResult<DriveFile> untrash_file(const DriveClient& client, std::string_view id);
// The new content, tagged with this device and what it was made on; name and parents stay.
DriveResult<DriveFile> update_content(const DriveClient& client, std::string_view id, std::string_view device,
                                      std::string_view content, const ContentTags& tags);

// Every child of a folder, those in the trash too.
DriveResult<std::vector<DriveFile>> folder_children(const DriveClient& client, std::string_view folder_id);

// Every item at any depth below a folder, those in the trash too, each once (a folder that
// holds one of the folders above it too is listed once): one listing per folder.
// A sub-folder gone since its parent was listed is skipped.
DriveResult<std::vector<DriveFile>> folder_tree(const DriveClient& client, std::string_view folder_id);

// One id from the session's pool, refilled with 50 by one request when empty; the ids of
// one reply are handed out in their order.
DriveResult<std::string> next_drive_id(DriveSession& session);

}  // namespace qmrx::sync::applier
