#pragma once
// The rows of the sync database as plain records. Optional columns are std::optional;
// kinds that the database stores as text keep their text form in the record, with an
// enumeration and its texts beside them for the callers that write them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/error.h"

namespace qmrx::sync {

class SqliteStatement;

// The local path a stored row reads back as when the path rules refuse its text.
inline constexpr std::string_view kInvalidLocalPath = "_invalid_";

enum class EntryKind : std::uint8_t { File = 0, Folder = 1 };

// "file" or "folder".
std::string_view entry_kind_text(EntryKind kind);
// Exactly "folder" is a folder; any other text a file.
EntryKind entry_kind_from_text(std::string_view text);

// One synced note or folder with the state last agreed with Drive (a row of `entries`).
struct Entry {
  std::string uid;
  EntryKind kind = EntryKind::File;
  std::string local_path;
  std::string remote_id;
  std::string base_parent_id;
  std::string base_name;
  std::optional<std::string> base_sha256;
  std::optional<std::string> base_md5;
  std::optional<std::int64_t> base_size;
  std::optional<std::int64_t> remote_version;
  std::optional<std::string> remote_modified;
  std::string last_synced_at;
  // The content tag Drive's copy carried when the base was synced (the MD5 our last upload
  // of it named; empty when it carried none): a different tag later means an upload of ours
  // came after. None when unknown (rows of earlier versions, a base taken from the listing).
  std::optional<std::string> base_tag_md5;
  // The numbered file name ("a (2).txt") this program gave the note from Drive because its
  // plain name was held here; none for a name anyone else chose. The note takes its plain
  // name back once that is free, while it still has this name.
  std::optional<std::string> numbered_name;
  // Set when the stored path was refused by the path rules and `local_path` reads
  // "_invalid_": such a row must never be acted on as a real note.
  bool local_path_invalid = false;

  // Reads the current row of a statement that selects every column of `entries`;
  // columns are found by name.
  static Result<Entry> from_row(const SqliteStatement& row);

  bool operator==(const Entry&) const = default;
};

// The last known Drive metadata of one item (a row of `remote_items`). Built from Drive
// replies by the Drive client's conversion, not here.
struct RemoteItem {
  std::string id;
  std::string name;
  std::optional<std::string> parent_id;
  bool is_folder = false;
  std::string mime;
  std::optional<std::string> md5;
  std::optional<std::int64_t> size;
  std::optional<std::int64_t> version;
  std::optional<std::string> modified;
  bool trashed = false;
  std::optional<std::string> app_uid;
  std::optional<std::string> device;
  // Drive's createdTime: of items holding one name, the older keeps it.
  std::optional<std::string> created;
  // Of a copy trashed as a duplicate: the id of the item kept in its place.
  std::optional<std::string> kept_twin;

  // Reads the current row of a statement that selects every column of `remote_items`.
  static Result<RemoteItem> from_row(const SqliteStatement& row);

  bool operator==(const RemoteItem&) const = default;
};

// Size, modification time and digests of one local file, reused by the local scan.
struct LocalCacheEntry {
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::string sha256;
  std::string md5;

  bool operator==(const LocalCacheEntry&) const = default;
};

// The local hash cache keyed by relative note path (letter case significant).
using LocalCache = std::unordered_map<std::string, LocalCacheEntry>;

// One move or rename made in the program, journalled for the next pass.
struct LocalMove {
  std::int64_t seq = 0;
  std::string from_path;
  std::string to_path;
  // The notes folder the move was made in; none in rows of earlier versions.
  std::optional<std::string> notes_dir = std::nullopt;

  bool operator==(const LocalMove&) const = default;
};

// `LocalWrite`: Drive's content about to be written into a note here (no Drive request);
// `ConflictCopy`: the same, into a new note beside the note, as its conflict copy;
// `LocalDelete`: a note or folder here about to be removed to follow Drive's deletion;
// `LocalMove`: a note or folder here about to be moved to `path` to follow Drive's move.
enum class PendingOpKind : std::uint8_t {
  CreateFile,
  CreateFolder,
  Move,
  Trash,
  Update,
  LocalWrite,
  ConflictCopy,
  LocalDelete,
  LocalMove
};

// "create_file", "create_folder", "move", "trash", "update", "local_write", "conflict_copy",
// "local_delete", "local_move".
std::string_view pending_op_kind_text(PendingOpKind kind);
std::optional<PendingOpKind> pending_op_kind_from_text(std::string_view text);

// One Drive operation recorded before it is sent and removed after it succeeds.
struct PendingOp {
  std::string op_id;
  // A `PendingOpKind` text; the database keeps any text.
  std::string kind;
  std::string path;
  std::optional<std::string> remote_id;
  std::optional<std::string> uid;
  std::int64_t attempts = 0;
  std::optional<std::string> last_error;
  // A file creation's SHA-256 of the content it sends: tells, once Drive has let the file
  // go, whether the local note still holds what was uploaded.
  std::optional<std::string> sha256;
  // A local write's MD5 of what it writes, and the time its temporary file was complete:
  // until then the write cannot have taken place. A push keeps both digests of what it
  // sends, as the note may be gone by the next pass.
  std::optional<std::string> md5 = std::nullopt;
  std::optional<std::string> staged_at = std::nullopt;

  bool operator==(const PendingOp&) const = default;
};

// One recorded conflict. `kind` is a conflict-kind text ("edit_edit", ...).
struct ConflictRecord {
  std::int64_t id = 0;
  std::string kind;
  std::string path;
  std::optional<std::string> copy_path;
  std::optional<std::string> detail;
  std::optional<std::string> device;
  std::string created_at;
  // None while the conflict is open; the list of open conflicts never sets it.
  std::optional<std::string> resolved_at;

  bool operator==(const ConflictRecord&) const = default;
};

enum class TombstoneOrigin : std::uint8_t { RemoteDelete, LocalDelete };

// "remote-delete" or "local-delete".
std::string_view tombstone_origin_text(TombstoneOrigin origin);

// One row of `tombstones`: a Drive item deleted on one side because it went on the other.
struct Tombstone {
  std::string remote_id;
  std::string path;
  // A `TombstoneOrigin` text.
  std::string origin;
  std::string deleted_at;

  bool operator==(const Tombstone&) const = default;
};

// One line of the user-readable sync log.
struct SyncLogLine {
  std::string at;
  std::string level;
  std::string message;

  bool operator==(const SyncLogLine&) const = default;
};

// The named single values of the `meta` table.
namespace meta_key {
inline constexpr std::string_view root_folder_id = "root_folder_id";
inline constexpr std::string_view page_token = "page_token";
inline constexpr std::string_view last_sync_at = "last_sync_at";
inline constexpr std::string_view account_email = "account_email";
inline constexpr std::string_view notes_dir = "notes_dir";
// "{device}:{inode}" of the notes folder the last successful pass synced.
inline constexpr std::string_view notes_dir_identity = "notes_dir_identity";
// The root folder found trashed or deleted, until a root folder is set up in its place: a
// pass that ends before it has made one still names it in the one it makes.
inline constexpr std::string_view gone_root_folder_id = "gone_root_folder_id";
}  // namespace meta_key

}  // namespace qmrx::sync
