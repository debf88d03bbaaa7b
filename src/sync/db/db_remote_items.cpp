// Remote items: the local mirror of Drive's metadata.

#include "sync/db/database.h"
#include "sync/db/db_rows.h"

namespace qmrx::sync {

namespace {

constexpr std::string_view kRemoteItem = "SELECT * FROM remote_items WHERE id = ?1";
constexpr std::string_view kAllRemoteItems = "SELECT * FROM remote_items";
constexpr std::string_view kRemoteItemsIn = "SELECT * FROM remote_items WHERE parent_id = ?1";
// A row whose id already exists is updated in place, so it keeps its rowid, where a REPLACE would
// delete it and insert a new one. Every other column is overwritten, so a field that is empty in
// the new item also clears the stored value.
constexpr std::string_view kUpsertRemoteItem =
    "INSERT INTO remote_items(id,name,parent_id,is_folder,mime,md5,size,version,modified,trashed,app_uid,device,"
    "created,kept_twin) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14) "
    "ON CONFLICT(id) DO UPDATE SET name=excluded.name, parent_id=excluded.parent_id, "
    "is_folder=excluded.is_folder, mime=excluded.mime, md5=excluded.md5, size=excluded.size, "
    "version=excluded.version, modified=excluded.modified, trashed=excluded.trashed, "
    "app_uid=excluded.app_uid, device=excluded.device, created=excluded.created, "
    "kept_twin=excluded.kept_twin";
constexpr std::string_view kDeleteRemoteItem = "DELETE FROM remote_items WHERE id = ?1";
// Without a WHERE clause SQLite can empty the table whole and report no single rows to the update
// hook. PlanRows notices this from the count of changed rows and reads its tables whole again.
constexpr std::string_view kClearRemoteItems = "DELETE FROM remote_items";
// The row stays in the mirror with its other columns as they were. An id that has no row changes
// nothing and is no error.
constexpr std::string_view kMarkRemoteItemRemoved = "UPDATE remote_items SET trashed = 1 WHERE id = ?1";
Result<RemoteItem> read_remote_item(const SqliteStatement& row) { return RemoteItem::from_row(row); }

}  // namespace

Result<RemoteItem> RemoteItem::from_row(const SqliteStatement& row) {
  RemoteItem item;
  // Columns are matched by name, so "SELECT *" works whatever order the table holds them in. Each
  // name listed here must exist in the row, or the read fails.
  auto read = read_columns(row, {
      {"id", &item.id},
      {"name", &item.name},
      {"parent_id", &item.parent_id},
      {"is_folder", &item.is_folder},
      {"mime", &item.mime},
      {"md5", &item.md5},
      {"size", &item.size},
      {"version", &item.version},
      {"modified", &item.modified},
      {"trashed", &item.trashed},
      {"app_uid", &item.app_uid},
      {"device", &item.device},
      {"created", &item.created},
      {"kept_twin", &item.kept_twin},
  });
  // Some fields may already be filled at this point; the half-read item is dropped and only the
  // error goes out.
  if (!read) return std::unexpected(std::move(read.error()));
  return item;
}

Result<std::optional<RemoteItem>> SyncDatabase::remote_item(std::string_view id) {
  // An unknown id gives an empty optional, not an error.
  return query_one<RemoteItem>(connection_, kRemoteItem, read_remote_item, id);
}

Result<std::vector<RemoteItem>> SyncDatabase::all_remote_items() {
  return query_all<RemoteItem>(connection_, kAllRemoteItems, read_remote_item);
}

Result<std::vector<RemoteItem>> SyncDatabase::remote_items_in(std::string_view parent_id) {
  return query_all<RemoteItem>(connection_, kRemoteItemsIn, read_remote_item, parent_id);
}

Result<void> SyncDatabase::upsert_remote_item(const RemoteItem& item) {
  // Values are bound by position, from item.id as ?1 to item.kept_twin as ?14, so this order must
  // match the column list of the statement. A new column has to be added there, in its SET list,
  // here and in from_row.
  return execute(connection_, kUpsertRemoteItem, item.id, item.name, item.parent_id, item.is_folder, item.mime,
                 item.md5, item.size, item.version, item.modified, item.trashed, item.app_uid, item.device,
                 item.created, item.kept_twin);
}

Result<void> SyncDatabase::delete_remote_item(std::string_view id) {
  return execute(connection_, kDeleteRemoteItem, id);
}

Result<void> SyncDatabase::mark_remote_item_removed(std::string_view id) {
  return execute(connection_, kMarkRemoteItemRemoved, id);
}

Result<void> SyncDatabase::clear_remote_items() { return execute(connection_, kClearRemoteItems); }

}  // namespace qmrx::sync
