#pragma once
// Every text synchronisation shows the user (status error line, sync-log rows, conflict
// details), in Traditional Chinese for Language zh (value 0) and in English for any other
// value. Values fill "{}" in one pass, so a value that itself holds "{}" is never filled
// again. English error details are put unchanged into the Chinese frames.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "notes/paths.h"
#include "sync/engine/sync_error.h"
#include "sync/google_drive/errors.h"

namespace qmrx::sync {

using config::Language;

// Value 0 chooses Chinese; every other value English.
inline bool is_chinese(Language language) { return static_cast<std::uint8_t>(language) == 0; }

// The Drive client's own error kinds; the first ten sync-error kinds share their order,
// so a Drive error converts by its kind.
using DriveErrorTag = google_drive::DriveErrorKind;
using SignInErrorTag = google_drive::SignInErrorKind;

// A planned action's label (the plan items' one table), indexed by the action's value
// (0 link ... 13 delete local item). A value outside the table gives an empty label.
std::string_view plan_action_label(Language language, std::uint8_t action);

// English: the Drive error's own display text. `status` counts only for Server and Api,
// `text` only for the kinds that carry one.
std::string drive_error_message(Language language, DriveErrorTag tag, std::uint16_t status, std::string_view text);
std::string drive_error_message(Language language, const google_drive::DriveError& error);
// English: the sign-in error's own display text. `text` counts only for Denied, Failed and Network.
std::string auth_error_message(Language language, SignInErrorTag tag, std::string_view text = {});

// The two sync-error kinds that carry no Drive error; the ten others give drive_error_message.
std::string msg_needs_confirmation(Language language, std::uint64_t deletions, std::uint64_t total,
                                   DeletionDoubt doubt = DeletionDoubt::None);
// Why the notes folder is doubted, for the question asked before the deletion; empty for
// `DeletionDoubt::None`.
std::string msg_deletion_doubt(Language language, DeletionDoubt doubt);
std::string msg_local_error(Language language, std::string_view text);

std::string msg_no_credential_store(Language language, std::string_view error);
std::string msg_signed_out(Language language);
std::string msg_drive_folder_failed(Language language);
std::string msg_conflict(Language language, std::string_view path, std::string_view detail);
std::string msg_items_not_synced(Language language, std::uint64_t count);
// `error` is the sync-error message of the failed item.
std::string msg_action_failed(Language language, std::uint8_t action, std::string_view path, std::string_view error);
std::string msg_creating_root_folder(Language language);
std::string msg_notes_folder_missing(Language language, const std::filesystem::path& notes_dir);
std::string msg_change_token_expired(Language language);
std::string msg_duplicate_root_folders(Language language, std::uint64_t count, std::string_view folder_id);
std::string msg_account_changed(Language language, std::string_view old_email, std::string_view new_email);
std::string msg_recovered_upload(Language language, std::string_view path);
// A Drive item whose name no file here can have, renamed on Drive to the name it has here.
std::string msg_drive_name_changed(Language language, std::string_view name, std::string_view id,
                                   std::string_view new_name, notes::NameProblem problem);
// A Drive item left unsynced: the name it would have here is one the notes folder leaves out.
std::string msg_drive_name_left_out(Language language, std::string_view name, std::string_view id,
                                    std::string_view local_name);
std::string msg_checksum_mismatch(Language language, std::string_view path);
// A second Drive item of one note, uploaded beside the older one by another device.
std::string msg_duplicate_trashed(Language language, std::string_view path, std::string_view id);
// A second Drive folder of one name, emptied into the older one.
std::string msg_merged_folder_trashed(Language language, std::string_view path, std::string_view id);
std::string msg_conflict_copy_saved(Language language, std::string_view path, std::string_view copy_path);
std::string msg_both_changed(Language language);
std::string msg_renamed_elsewhere(Language language, std::string_view other_name);
std::string msg_deleted_here_edited_there(Language language);
std::string msg_edited_here_deleted_there(Language language);
// A note deleted on Drive whose local version is over the size limit: nothing goes up.
std::string msg_too_large_deleted_there(Language language);
std::string msg_sync_summary(Language language, std::uint64_t uploaded, std::uint64_t downloaded, std::uint64_t moved,
                             std::uint64_t deleted_locally, std::uint64_t deleted_remote, std::uint64_t conflicts);
std::string msg_sync_database_error(Language language, std::string_view error);
std::string msg_root_folder_gone(Language language);
// Another device made a root folder that comes before the one in use.
std::string msg_moving_to_older_root_folder(Language language, std::string_view older_id, std::string_view current_id);
std::string msg_moving_to_replacing_root_folder(Language language, std::string_view current_id);
std::string msg_ignoring_older_root_folder(Language language, std::string_view older_id, std::string_view current_id);

}  // namespace qmrx::sync
