#include "sync/apply/apply_support.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "notes/paths.h"
#include "sync/db/sqlite_statement.h"
#include "sync/google_drive/files.h"
#include "sync/google_drive/remote_item_conversion.h"
#include "util/hash.h"
#include "util/log.h"

namespace qmrx::sync::applier {

SyncResult<SyncDatabase*> session_db(DriveSession& session) {
  if (!session.db) return std::unexpected(SyncError::other("the sync database is not open"));
  return session.db.get();
}

SyncResult<const google_drive::DriveClient*> session_client(DriveSession& session) {
  if (!session.client) return std::unexpected(SyncError::other("not signed in to Google Drive"));
  return session.client.get();
}

SyncResult<void> check_drive_id(std::string_view id) {
  if (!google_drive::is_valid_drive_id(id)) {
    return std::unexpected(SyncError::other(fmt::format("invalid Drive id: {}", id)));
  }
  return {};
}

SyncResult<std::optional<std::string>> parent_remote_id(DriveSession& session, const std::string& root_id,
                                                        std::string_view relative) {
  const auto parent = notes::parent_path(relative);
  if (!parent) return std::optional<std::string>(root_id);
  auto db = session_db(session);
  if (!db) return std::unexpected(db.error());
  auto entry = (*db)->entry_by_local_path(*parent);
  if (!entry) return std::unexpected(sync_error_from_display(entry.error()));
  if (!*entry || (*entry)->kind != EntryKind::Folder || (*entry)->local_path_invalid) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>((*entry)->remote_id);
}

SyncResult<std::optional<LocalParent>> parent_local_path(DriveSession& session, const std::string& root_id,
                                                         const std::optional<std::string>& parent_id) {
  if (!parent_id) return std::optional<LocalParent>();
  if (*parent_id == root_id) return std::optional<LocalParent>(LocalParent{});
  auto db = session_db(session);
  if (!db) return std::unexpected(db.error());
  auto entry = (*db)->entry_by_remote_id(*parent_id);
  if (!entry) return std::unexpected(sync_error_from_display(entry.error()));
  if (!*entry || (*entry)->kind != EntryKind::Folder || (*entry)->local_path_invalid) {
    return std::optional<LocalParent>();
  }
  return std::optional<LocalParent>(LocalParent{(*entry)->local_path});
}

SyncResult<std::string> remote_item_local_path(DriveSession& session, const std::string& root_id,
                                               std::string_view remote_id, std::string_view item_path) {
  auto db = session_db(session);
  if (!db) return std::unexpected(db.error());
  auto item = (*db)->remote_item(remote_id);
  if (!item) return std::unexpected(sync_error_from_display(item.error()));
  auto parent = parent_local_path(session, root_id, *item ? (*item)->parent_id : std::nullopt);
  if (!parent) return std::unexpected(parent.error());
  if (!*parent) return std::string(item_path);
  const std::string name = notes::path_file_name(item_path);
  if (!(*parent)->path) return name;
  return fmt::format("{}/{}", *(*parent)->path, name);
}

Entry entry_from_remote_item(DriveSession& session, std::string uid, EntryKind kind, std::string local_path,
                             const RemoteItem& item, const std::optional<ContentHashes>& hashes) {
  Entry entry;
  entry.uid = std::move(uid);
  entry.kind = kind;
  entry.local_path = std::move(local_path);
  entry.remote_id = item.id;
  entry.base_parent_id = item.parent_id.value_or("");
  entry.base_name = item.name;
  if (hashes) {
    entry.base_sha256 = hashes->sha256;
    entry.base_size = static_cast<std::int64_t>(hashes->size);
  }
  if (kind == EntryKind::File) {
    if (item.md5) {
      entry.base_md5 = item.md5;
    } else if (hashes) {
      entry.base_md5 = hashes->md5;
    }
  }
  entry.remote_version = item.version;
  entry.remote_modified = item.modified;
  entry.last_synced_at = session.db ? session.db->now() : now_rfc3339();
  return entry;
}

Entry entry_from_drive_file(DriveSession& session, std::string uid, EntryKind kind, std::string local_path,
                            const google_drive::DriveFile& file, const std::optional<ContentHashes>& hashes) {
  return entry_from_remote_item(session, std::move(uid), kind, std::move(local_path),
                                google_drive::remote_item_from_drive_file(file), hashes);
}

void mark_content_synced(DriveSession& session, Entry& entry, const google_drive::DriveFile& file,
                         const ContentHashes& hashes) {
  const RemoteItem item = google_drive::remote_item_from_drive_file(file);
  entry.base_sha256 = hashes.sha256;
  entry.base_md5 = file.md5Checksum ? *file.md5Checksum : hashes.md5;
  entry.base_size = static_cast<std::int64_t>(hashes.size);
  entry.remote_version = item.version;
  entry.remote_modified = item.modified;
  entry.last_synced_at = session.db ? session.db->now() : now_rfc3339();
}

void engine_log(DriveSession& session, std::string_view level, std::string_view message) {
  const auto logger = log::get(log::target::engine);
  if (level == "warn") {
    logger->warn("{}", message);
  } else if (level == "error") {
    logger->error("{}", message);
  } else {
    logger->info("{}", message);
  }
  if (session.db) session.db->log(level, message);
}

bool sha256_matches(const std::optional<std::string>& bytes, const std::optional<std::string>& expected) {
  return bytes && expected && sha256_hex(*bytes) == *expected;
}

}  // namespace qmrx::sync::applier
