// The ConflictCopy branch: Drive's version is saved beside the note, the note keeps this
// device's text, and the entry's base moves to Drive's version so the next cycle pushes
// the local text.

#include <fmt/format.h>

#include "notes/files.h"
#include "notes/paths.h"
#include "sync/apply/apply_support.h"
#include "sync/apply/branches.h"
#include "sync/apply/drive_version_write.h"
#include "sync/apply/transfers.h"
#include "sync/apply/unseen_overwrite.h"
#include "sync/engine/local_fs.h"
#include "sync/engine/messages.h"
#include "sync/google_drive/remote_item_conversion.h"
#include "sync/plan/conflict_names.h"
#include "sync/plan/local_names.h"
#include "util/hash.h"
#include "util/time.h"
#include "util/uuid.h"

namespace qmrx::sync::applier {

namespace {

std::string other_device(const google_drive::DriveFile& file) {
  if (file.appProperties) {
    const auto it = file.appProperties->find(std::string(google_drive::kDeviceProperty));
    if (it != file.appProperties->end()) return it->second;
  }
  return "cloud";
}

// A copy of this note already holding exactly these bytes: left by a pass whose database
// step failed after the copy was made.
std::optional<std::string> existing_copy(const DriveSession& session, const std::optional<std::string>& folder,
                                         std::string_view note_name, const std::string& sha256) {
  std::filesystem::path dir = session.notes_dir;
  if (folder) {
    auto path = checked_local_source(session.notes_dir, *folder);
    if (!path) return std::nullopt;
    dir = *path;
  }
  auto names = list_folder_names(dir);
  if (!names) return std::nullopt;
  for (const auto& name : *names) {
    // A numbered copy ("… (2).txt") names its note through the part before " (".
    auto original = conflict_copy_original_name(name);
    if (!original || *original != note_name) {
      const NameParts parts = split_file_name(name);
      const auto open = parts.stem.rfind(" (");
      if (open == std::string_view::npos) continue;
      original = conflict_copy_original_name(std::string(parts.stem.substr(0, open)) + std::string(parts.extension));
      if (!original || *original != note_name) continue;
    }
    const std::string relative = join_relative_path(folder, name);
    const auto bytes = read_local_note(session, relative);
    if (bytes && sha256_hex(*bytes) == sha256) return relative;
  }
  return std::nullopt;
}

// The entry as of the Drive version that the note still holds, when an upload of ours
// built Drive's content on it after this device's sync (any time, for a note never
// recorded here): a download or pull that wrote the note and died before recording it
// leaves it so. The note then holds no edit of its own.
std::optional<Entry> synced_at_held_version(Step& step, const Entry* entry, const google_drive::DriveFile& file) {
  const std::string& path = entry ? entry->local_path : step.item.path;
  const auto content = read_local_note(step.session, path);
  if (!content) return std::nullopt;
  const ContentHashes held = content_hashes(*content);
  const auto synced_at = [&](std::optional<std::int64_t> version) {
    Entry synced = entry ? *entry : entry_from_drive_file(uuid_v4(), EntryKind::File, path, file, held, step.db.now());
    synced.base_sha256 = held.sha256;
    synced.base_md5 = held.md5;
    synced.base_size = static_cast<std::int64_t>(held.size);
    synced.remote_version = version;
    // What tagged Drive's copy then is not known.
    synced.base_tag_md5.reset();
    return synced;
  };
  // A note never recorded here may also hold the very upload that something that does not
  // tag its uploads edited since; at what version is not known.
  if (!entry && held.md5 == google_drive::content_tag(file) && held.md5 != file.md5Checksum) {
    return synced_at(std::nullopt);
  }
  const auto version = tagged_version_holding(file, held.md5, entry ? entry->remote_version : std::nullopt);
  if (!version) return std::nullopt;
  return synced_at(*version);
}

}  // namespace

SyncResult<ApplyOutcome> conflict_copy(Step& step, const Entry* entry) {
  auto downloaded = download_file(step.session, *step.item.remote_id);
  if (!downloaded) return std::unexpected(downloaded.error());
  if (!*downloaded) return ApplyOutcome::NothingToDo;
  const ConflictKind conflict = step.item.conflict.value_or(ConflictKind::EditEdit);
  if ((entry && conflict == ConflictKind::EditEdit) || (!entry && conflict == ConflictKind::FirstSync)) {
    if (const auto synced = synced_at_held_version(step, entry, (*downloaded)->file)) return pull_content(step, *synced);
  }
  const ContentHashes hashes = content_hashes((*downloaded)->bytes);
  const std::string device = other_device((*downloaded)->file);
  // A tracked note's path follows the folder moves made earlier in this cycle; the plan's
  // path may name a folder that no longer exists in that letter case.
  const std::string& note_path = entry ? entry->local_path : step.item.path;
  const std::string note_name = notes::path_file_name(note_path);
  const std::string copy_name =
      conflict_copy_name(note_name, device, file_name_timestamp(step.db.clock().system_now()));
  const std::optional<std::string> folder = notes::parent_path(note_path);

  Entry updated;
  if (entry) {
    updated = *entry;
    mark_content_synced(updated, (*downloaded)->file, hashes, step.db.now());
  } else {
    updated = entry_from_drive_file(uuid_v4(), EntryKind::File, note_path, (*downloaded)->file, hashes,
                                    step.db.now());
  }

  std::string copy_path;
  // The row of the copy's write: until the record clears it, a pass killed after the copy
  // was made leaves the next one knowing that it was, however the user changed it since.
  std::optional<std::string> write_op;
  {
    auto lock = lock_files(step.session);
    auto note = checked_local_target(step.session.notes_dir, note_path);
    if (!note) return std::unexpected(sync_error_from_display(note.error()));
    // The note moved since the plan was made: the next plan places the copy beside it,
    // rather than in a folder made anew where the note used to be.
    std::error_code code;
    if (std::filesystem::symlink_status(*note, code).type() != std::filesystem::file_type::regular) {
      return ApplyOutcome::NothingToDo;
    }
    if (auto reused = existing_copy(step.session, folder, note_name, hashes.sha256)) {
      copy_path = std::move(*reused);
    } else {
      auto written = write_drive_version(step, join_relative_path(folder, copy_name), WriteInto::AConflictCopy,
                                         *step.item.remote_id, updated.uid, (*downloaded)->bytes, hashes);
      if (!written) return std::unexpected(written.error());
      copy_path = std::move(written->path);
      write_op = std::move(written->op_id);
    }
  }

  const std::string_view kind = conflict_kind_text(step.item.conflict.value_or(ConflictKind::EditEdit));
  auto recorded = in_transaction(step.db, [&]() -> Result<void> {
    if (auto r = step.db.upsert_entry(updated); !r) return r;
    if (auto r = step.db.add_conflict(kind, note_path, copy_path, msg_both_changed(step.session.language), device);
        !r) {
      return r;
    }
    if (write_op) return step.db.delete_pending_op(*write_op);
    return {};
  });
  if (!recorded) return std::unexpected(recorded.error());
  engine_log(step.session, "warn", msg_conflict_copy_saved(step.session.language, note_path, copy_path));
  ++step.stats.conflicts;
  ++step.stats.downloaded;
  step.stats.changed_paths.push_back(copy_path);
  return ApplyOutcome::Applied;
}

}  // namespace qmrx::sync::applier
