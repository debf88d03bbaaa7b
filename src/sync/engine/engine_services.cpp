/*
 * Builds `Entry` records from Drive metadata and translates between Drive parents and local
 * folders. The translation rests on the session's database: `parent_remote_id` goes from a local
 * path to a Drive id, `parent_local_path` goes the other way, and `remote_item_local_path` builds
 * on the latter. A database error is passed up as a sync error, while a parent that is not known
 * is an ordinary result the caller has to handle.
 */
#include "sync/engine/engine_services.h"

#include "notes/paths.h"
#include "sync/db/database.h"
#include "sync/engine/local_fs.h"
#include "sync/google_drive/remote_item_conversion.h"
#include "util/log.h"
#include "util/utf8.h"

namespace qmrx::sync {
namespace {

std::string synced_time(std::string synced_at) { return synced_at.empty() ? now_rfc3339() : std::move(synced_at); }

}  // namespace

Entry entry_from_remote_item(std::string uid, EntryKind kind, std::string local_path, const RemoteItem& item,
                             const std::optional<ContentHashes>& hashes, std::string synced_at) {
  Entry entry;
  entry.uid = std::move(uid);
  entry.kind = kind;
  entry.local_path = std::move(local_path);
  entry.remote_id = item.id;
  // An item that reports no parent is stored with an empty parent id.
  entry.base_parent_id = item.parent_id.value_or("");
  entry.base_name = item.name;
  if (hashes) {
    entry.base_sha256 = hashes->sha256;
    entry.base_size = static_cast<std::int64_t>(hashes->size);
  }
  // An MD5 is recorded for files only. Drive's own value wins over the digest of the local
  // content, and with neither the field keeps its default.
  if (kind == EntryKind::File) {
    if (item.md5) {
      entry.base_md5 = item.md5;
    } else if (hashes) {
      entry.base_md5 = hashes->md5;
    }
  }
  entry.remote_version = item.version;
  entry.remote_modified = item.modified;
  entry.last_synced_at = synced_time(std::move(synced_at));
  return entry;
}

Entry entry_from_drive_file(std::string uid, EntryKind kind, std::string local_path,
                            const google_drive::DriveFile& file, const std::optional<ContentHashes>& hashes,
                            std::string synced_at) {
  Entry entry = entry_from_remote_item(std::move(uid), kind, std::move(local_path),
                                       google_drive::remote_item_from_drive_file(file), hashes, std::move(synced_at));
  if (kind == EntryKind::File) entry.base_tag_md5 = google_drive::content_tag(file);
  return entry;
}

void mark_content_synced(Entry& entry, const google_drive::DriveFile& file, const ContentHashes& hashes,
                         std::string synced_at) {
  const RemoteItem item = google_drive::remote_item_from_drive_file(file);
  entry.base_sha256 = hashes.sha256;
  // The local digest stands in when Drive reports no MD5, so the entry does not keep the digest of
  // its earlier content.
  entry.base_md5 = item.md5 ? *item.md5 : hashes.md5;
  entry.base_size = static_cast<std::int64_t>(hashes.size);
  entry.remote_version = item.version;
  entry.remote_modified = item.modified;
  entry.last_synced_at = synced_time(std::move(synced_at));
  entry.base_tag_md5 = google_drive::content_tag(file);
}

std::optional<std::string> read_local_file(const DriveSession& session, std::string_view relative) {
  return read_local_note(session, relative);
}

SyncResult<std::optional<std::string>> parent_remote_id(DriveSession& session, std::string_view root_id,
                                                        std::string_view relative) {
  // For "a/b.md" the folder "a" is looked up, while a top-level "b.md" has no parent and takes the
  // root id.
  const auto parent = notes::parent_path(relative);
  if (!parent) return std::optional<std::string>(std::string(root_id));
  auto entry = session.db->entry_by_local_path(*parent);
  if (!entry) return std::unexpected(sync_error_from_display(entry.error()));
  // Success holding nothing, not an error: the caller can tell a parent that is not tracked as a
  // folder from a database that failed.
  if (!*entry || (*entry)->kind != EntryKind::Folder) return std::optional<std::string>();
  return std::optional<std::string>((*entry)->remote_id);
}

SyncResult<ParentLocalPath> parent_local_path(DriveSession& session, std::string_view root_id,
                                              const std::optional<std::string>& parent_id) {
  if (!parent_id) return ParentLocalPath{};
  // The root is recognised by its id alone, before and without a database look-up.
  if (*parent_id == root_id) return ParentLocalPath{ParentLocalPath::Kind::Root, {}};
  auto entry = session.db->entry_by_remote_id(*parent_id);
  if (!entry) return std::unexpected(sync_error_from_display(entry.error()));
  // A row whose stored path was refused stands for no usable folder.
  if (!*entry || (*entry)->kind != EntryKind::Folder || (*entry)->local_path_invalid) return ParentLocalPath{};
  return ParentLocalPath{ParentLocalPath::Kind::Folder, (*entry)->local_path};
}

SyncResult<std::string> remote_item_local_path(DriveSession& session, std::string_view root_id,
                                               std::string_view remote_id, std::string_view plan_path) {
  auto row = session.db->remote_item(remote_id);
  if (!row) return std::unexpected(sync_error_from_display(row.error()));
  // `parent` stays empty for an item the database does not know as well as for one without a
  // parent. Both lead to `None` below and so to the plan's own path.
  std::optional<std::string> parent;
  if (*row) parent = (*row)->parent_id;
  auto where = parent_local_path(session, root_id, parent);
  if (!where) return std::unexpected(std::move(where.error()));
  // Only the last segment of the plan's path is kept. With the plan "old/n.md" and a Drive parent
  // that now stands at "new", the result is "new/n.md"; directly under the root it is "n.md".
  const std::string name = notes::path_file_name(plan_path);
  switch (where->kind) {
    case ParentLocalPath::Kind::None: return std::string(plan_path);
    case ParentLocalPath::Kind::Root: return name;
    case ParentLocalPath::Kind::Folder: return where->path + "/" + name;
  }
  return std::string(plan_path);
}

void engine_log(DriveSession& session, std::string_view level, std::string_view message) {
  auto level_enum = spdlog::level::info;
  if (level == "error") {
    level_enum = spdlog::level::err;
  } else if (level == "warn") {
    level_enum = spdlog::level::warn;
  }
  // The message is passed as an argument and not as the format string, so braces in a file name
  // are printed as they are.
  log::get(log::target::engine)->log(level_enum, "{}", message);
  if (session.db) session.db->log(level, message);
}

}  // namespace qmrx::sync
