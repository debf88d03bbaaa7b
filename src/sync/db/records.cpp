/*
 * Maps the enumerations of the database records to their stored texts, and the entry and operation
 * kinds back again. The texts are a storage format, so a changed text no longer matches rows
 * already written.
 */
#include "sync/db/records.h"

namespace qmrx::sync {

std::string_view entry_kind_text(EntryKind kind) {
  return kind == EntryKind::Folder ? "folder" : "file";
}

EntryKind entry_kind_from_text(std::string_view text) {
  return text == "folder" ? EntryKind::Folder : EntryKind::File;
}

std::string_view pending_op_kind_text(PendingOpKind kind) {
  switch (kind) {
    case PendingOpKind::CreateFile: return "create_file";
    case PendingOpKind::CreateFolder: return "create_folder";
    case PendingOpKind::Move: return "move";
    case PendingOpKind::Trash: return "trash";
    case PendingOpKind::Update: return "update";
    case PendingOpKind::LocalWrite: return "local_write";
    case PendingOpKind::ConflictCopy: return "conflict_copy";
    case PendingOpKind::LocalDelete: return "local_delete";
    case PendingOpKind::LocalMove: return "local_move";
  }
  // Reached only for a value outside the enumeration. With no default case above, a compiler can
  // warn when an enumerator lacks a text.
  return "update";
}

std::optional<PendingOpKind> pending_op_kind_from_text(std::string_view text) {
  // Searches through the forward mapping, so each text is written once. A new kind must join this
  // list too, or its text reads back as none.
  for (auto kind : {PendingOpKind::CreateFile, PendingOpKind::CreateFolder, PendingOpKind::Move,
                    PendingOpKind::Trash, PendingOpKind::Update, PendingOpKind::LocalWrite,
                    PendingOpKind::ConflictCopy, PendingOpKind::LocalDelete, PendingOpKind::LocalMove}) {
    if (pending_op_kind_text(kind) == text) return kind;
  }
  return std::nullopt;
}

std::string_view tombstone_origin_text(TombstoneOrigin origin) {
  return origin == TombstoneOrigin::RemoteDelete ? "remote-delete" : "local-delete";
}

}  // namespace qmrx::sync
