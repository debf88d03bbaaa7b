/*
 * Builds every text as an owned string in one of two languages, so the views passed in need to
 * live only for the call. Texts without values go through one helper that picks a literal; texts
 * with values pair a Chinese and an English format string that take the same arguments in the same
 * order. The two error translators work differently: for English they rebuild the client's error
 * object and use its own text, and for Chinese they switch on the kind. Some texts are assembled
 * from others, such as the deletion question with its reason, or a failed action with its label.
 * Nothing here keeps state, so calls need no order.
 */
#include "sync/engine/messages.h"

#include <fmt/format.h>

#include "sync/plan/plan_item.h"
#include "util/fs.h"
#include "util/utf8.h"

namespace qmrx::sync {
namespace {

// Both wordings are plain literals with no placeholders; a text that takes a value must use
// fmt::format instead, since braces here would be shown as they stand.
std::string pick(Language language, std::string_view zh, std::string_view en) {
  return std::string(is_chinese(language) ? zh : en);
}

}  // namespace

// The argument order tells the two overloads apart: this one takes the language first and a raw
// number, and forwards to the plan items' overload, which takes the action first.
std::string_view plan_action_label(Language language, std::uint8_t action) {
  // The bound is checked on the raw number, before the cast, so the table lookup only sees listed
  // actions. DeleteLocal has the highest value, 13: 13 passes and 14 gives an empty view. An
  // action added after DeleteLocal would get no label until this bound moves.
  if (action > static_cast<std::uint8_t>(PlanAction::DeleteLocal)) return {};
  return plan_action_label(static_cast<PlanAction>(action), language);
}

// Takes the error in parts, so a caller that holds only a kind, a status and a text needs no
// DriveError. An argument the chosen kind has no use for is dropped in Chinese: NotFound with
// status 404 and some text gives the same sentence as NotFound with neither.
std::string drive_error_message(Language language, DriveErrorTag tag, std::uint16_t status, std::string_view text) {
  // English leaves here, so the switch below is for Chinese alone and a change of English wording
  // belongs in the error type's to_string.
  if (!is_chinese(language)) return google_drive::DriveError{tag, status, std::string(text)}.to_string();
  switch (tag) {
    case DriveErrorTag::Network:
      return fmt::format("無法連線到 Google Drive（目前離線），恢復網路後會自動同步。（{}）", text);
    case DriveErrorTag::Auth: return "Google 授權已過期或被撤銷，請重新登入。";
    case DriveErrorTag::RateLimited: return "Google Drive 請求過於頻繁，稍後會自動重試。";
    case DriveErrorTag::Server: return fmt::format("Google Drive 伺服器暫時無法使用（{}），稍後會自動重試。", status);
    case DriveErrorTag::NotFound: return "Google Drive 找不到該檔案。";
    case DriveErrorTag::AlreadyExists: return "Google Drive 中已有相同的檔案。";
    case DriveErrorTag::Forbidden: return fmt::format("Google Drive 拒絕存取：{}", text);
    case DriveErrorTag::ChangeTokenExpired: return "變更追蹤憑證已過期。";
    case DriveErrorTag::Api:
      return fmt::format("Google Drive API 錯誤（{}）：{}", status, text);
    // Other leaves the switch for the general sentence at the end. With no default label, a
    // compiler that checks enum switches can point out a newly added kind, and until it gets a
    // case it also falls to that sentence.
    case DriveErrorTag::Other: break;
  }
  return fmt::format("Google Drive 錯誤：{}", text);
}

// Unpacks the error into the overload above, so both entries give the same text for the same
// error.
std::string drive_error_message(Language language, const google_drive::DriveError& error) {
  return drive_error_message(language, error.kind, error.status, error.text);
}

// Only Denied, Failed and Network put `text` into the Chinese sentence. The other kinds have fixed
// sentences, which is why status_sign_in_error can ask for NotConfigured without giving a text.
std::string auth_error_message(Language language, SignInErrorTag tag, std::string_view text) {
  if (!is_chinese(language)) return google_drive::SignInError{tag, std::string(text)}.to_string();
  switch (tag) {
    case SignInErrorTag::NotConfigured: return "尚未設定 Google OAuth Client ID，請參考 docs/GOOGLE_DRIVE_SETUP.md。";
    case SignInErrorTag::Cancelled: return "已取消登入。";
    case SignInErrorTag::TimedOut: return "登入逾時，請再試一次。";
    case SignInErrorTag::Denied: return fmt::format("Google 拒絕了登入要求：{}", text);
    case SignInErrorTag::StateMismatch: return "登入驗證碼不符（可能遭到攔截），已中止登入。";
    case SignInErrorTag::PermissionNotGranted:
      return "未授與 Google Drive 權限，請重新登入並允許存取 Quillmarrowex 建立的檔案。";
    case SignInErrorTag::NoRefreshToken: return "Google 沒有回傳長期授權，請再登入一次。";
    case SignInErrorTag::Failed: return fmt::format("登入時發生錯誤：{}", text);
    // Network shares the closing sentence about failed communication with Google, which is also
    // what a value without a case would get. Failed has a frame of its own, so the two can be told
    // apart on screen.
    case SignInErrorTag::Network: break;
  }
  return fmt::format("與 Google 通訊失敗：{}", text);
}

// The base sentence holds the two numbers and a doubt is added as a second part. With 40 deletions
// of 50 and no doubt, English reads "40 of 50 notes would be deleted; waiting for confirmation";
// with NotesGone a colon and the reason follow.
std::string msg_needs_confirmation(Language language, std::uint64_t deletions, std::uint64_t total,
                                   DeletionDoubt doubt) {
  std::string text = is_chinese(language)
                         ? fmt::format("此次同步將刪除 {} 個筆記（共 {} 個），等待你確認", deletions, total)
                         : fmt::format("{} of {} notes would be deleted; waiting for confirmation", deletions, total);
  // The test keeps a bare colon from ending the sentence, because the reason for None is empty.
  // Chinese uses the full-width colon, which takes no space after it.
  if (doubt != DeletionDoubt::None) text += (is_chinese(language) ? "：" : ": ") + msg_deletion_doubt(language, doubt);
  return text;
}

// The reasons are written to follow a colon, so in English they begin in lower case and have no
// final full stop. Both tell the user that nothing in Google Drive is deleted before permission is
// given, so the wording has to change along with that behaviour.
std::string msg_deletion_doubt(Language language, DeletionDoubt doubt) {
  switch (doubt) {
    case DeletionDoubt::None: break;
    case DeletionDoubt::NotesGone:
      return pick(language, "筆記資料夾中已沒有任何已同步的筆記（磁碟可能尚未掛載），在你允許之前不會刪除雲端的筆記",
                  "none of the synced notes is in the notes folder (a disk not mounted?); nothing is deleted in "
                  "Google Drive until you allow it");
    case DeletionDoubt::FolderReplaced:
      return pick(language, "筆記資料夾已不是上次同步的那一個（另一個磁碟或重新建立的資料夾），在你允許之前不會刪除雲端的筆記",
                  "the notes folder is not the one last synced (another disk, or a folder made anew at its place); "
                  "nothing is deleted in Google Drive until you allow it");
  }
  return {};
}

// English gets the error text back with no frame around it; only Chinese adds words that mark the
// error as a local one.
std::string msg_local_error(Language language, std::string_view text) {
  return is_chinese(language) ? fmt::format("本機錯誤：{}", text) : std::string(text);
}

// This also serves as a notice after a sign-in that worked: status_signed_in places it on the
// error line while the state becomes Connected. That is why it speaks of signing in again after a
// restart and not of a failure.
std::string msg_no_credential_store(Language language, std::string_view error) {
  return is_chinese(language)
             ? fmt::format("找不到系統憑證儲存區（{}）；重新啟動程式後需要再次登入", error)
             : fmt::format("No secure credential store available ({}); you will need to sign in again after restarting.",
                           error);
}

std::string msg_signed_out(Language language) {
  return pick(language, "已登出 Google；本機筆記已保留", "signed out; local notes were kept");
}

std::string msg_drive_folder_failed(Language language) {
  return pick(language, "無法建立或找到 Google Drive 資料夾", "could not establish the Drive folder");
}

// `detail` ends the sentence and is inserted as given, so it should already be in `language`. With
// the English msg_both_changed text, a conflict on a.md reads "conflict on a.md: changed on this
// device and on another device; both versions kept".
std::string msg_conflict(Language language, std::string_view path, std::string_view detail) {
  return is_chinese(language) ? fmt::format("「{}」發生衝突：{}", path, detail)
                              : fmt::format("conflict on {}: {}", path, detail);
}

// There is no wording for zero: status_pass_done asks for this text only when at least one item
// failed. The English "item(s)" covers both one and several.
std::string msg_items_not_synced(Language language, std::uint64_t count) {
  return is_chinese(language) ? fmt::format("有 {} 個項目無法同步，詳見同步紀錄", count)
                              : fmt::format("{} item(s) could not be synced; see the log", count);
}

// The label is looked up in the same language as the frame, so only `error` can bring in another
// language. An `action` beyond the table yields an empty label and the rest of the line is still
// built.
std::string msg_action_failed(Language language, std::uint8_t action, std::string_view path, std::string_view error) {
  const std::string_view label = plan_action_label(language, action);
  return is_chinese(language) ? fmt::format("{}「{}」失敗：{}", label, path, error)
                              : fmt::format("{} {} failed: {}", label, path, error);
}

std::string msg_creating_root_folder(Language language) {
  return pick(language, "在 Google Drive 建立 Quillmarrowex 資料夾", "creating Quillmarrowex folder in Google Drive");
}

std::string msg_notes_folder_missing(Language language, const std::filesystem::path& notes_dir) {
  // The path becomes text once, ahead of the language choice, so both frames show the folder in
  // the same form.
  const std::string path = fs::display(notes_dir);
  return is_chinese(language) ? fmt::format("找不到筆記資料夾 {}，為保護資料已暫停同步", path)
                              : fmt::format("notes folder {} is missing; sync paused to protect your data", path);
}

// Differs from the ChangeTokenExpired sentence of drive_error_message in also saying how syncing
// goes on, with a full listing, so it suits a log row rather than an error.
std::string msg_change_token_expired(Language language) {
  return pick(language, "變更追蹤憑證已過期，重新完整比對雲端檔案", "change token expired; doing a full listing");
}

// `count` takes in the folder that is used: 3 means the oldest one, named by `folder_id`, and two
// others.
std::string msg_duplicate_root_folders(Language language, std::uint64_t count, std::string_view folder_id) {
  return is_chinese(language)
             ? fmt::format("Google Drive 中有 {} 個 Quillmarrowex 資料夾，使用最早建立的那個（{}）", count, folder_id)
             : fmt::format("{} Quillmarrowex folders found in Drive; using the oldest ({})", count, folder_id);
}

// Two email addresses of the same type sit side by side, old before new; if a caller swaps them it
// still compiles and the message tells the change backwards.
std::string msg_account_changed(Language language, std::string_view old_email, std::string_view new_email) {
  return is_chinese(language)
             ? fmt::format("Google 帳號已由 {} 切換為 {}；本機筆記保留並與新帳號合併", old_email, new_email)
             : fmt::format("account changed from {} to {}; local notes are kept and merged", old_email, new_email);
}

std::string msg_recovered_upload(Language language, std::string_view path) {
  return is_chinese(language) ? fmt::format("已恢復上次中斷的上傳：{}", path)
                              : fmt::format("recovered interrupted upload of {}", path);
}

namespace {

// The phrases complete the sentence of msg_drive_name_changed after its colon, hence "its name" in
// English. They are literals, so the returned view stays valid after the call. A problem without a
// case gives an empty view, and that sentence then ends at the colon.
std::string_view name_problem_text(Language language, notes::NameProblem problem) {
  const bool zh = is_chinese(language);
  switch (problem) {
    case notes::NameProblem::Characters:
      return zh ? "名稱含有此處檔名不能使用的字元" : "its name holds characters a file name here cannot hold";
    case notes::NameProblem::Edges:
      return zh ? "名稱開頭或結尾是空白，或結尾是句點" : "its name begins or ends with white space or ends with a dot";
    case notes::NameProblem::Empty: return zh ? "名稱是空的、「.」或「..」" : "its name is empty, \".\" or \"..\"";
    case notes::NameProblem::ReservedDevice: return zh ? "名稱是保留的裝置名稱" : "its name is a reserved device name";
    // The limit is written out in the text, so it must be changed here too if the limit moves. It
    // counts bytes, not characters: 67 characters of three bytes each already make 201.
    case notes::NameProblem::TooLong: return zh ? "名稱超過 200 位元組" : "its name is longer than 200 bytes";
  }
  return {};
}

// A Drive name on one log line: control characters (a line break in a name) are shown
// as their code.
std::string one_line(std::string_view name) {
  std::string shown;
  // The loop header has no step because utf8::next moves `pos` past the character it reads.
  // Walking by character rather than by byte matters for the range test below: bytes 0x80 to 0x9F
  // also occur inside ordinary multi-byte characters, which would be torn apart.
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = utf8::next(name, pos);
    // Covers the C0 controls, DEL and the C1 controls from 0x80 to 0x9F, among them the next-line
    // character U+0085. A space (0x20) and a no-break space (0xA0) lie just outside and are kept.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      shown += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(c));
    } else {
      utf8::append(shown, c);
    }
  }
  return shown;
}

}  // namespace

// Puts the old name, the id, the new name and the reason into one row. The id identifies the item
// even where the old name had to be shown with escapes or is empty.
std::string msg_drive_name_changed(Language language, std::string_view name, std::string_view id,
                                   std::string_view new_name, notes::NameProblem problem) {
  const std::string_view why = name_problem_text(language, problem);
  const std::string shown = one_line(name);
  return is_chinese(language) ? fmt::format("雲端硬碟項目「{}」（{}）已改名為「{}」：{}", shown, id, new_name, why)
                              : fmt::format("Drive item \"{}\" ({}) renamed to \"{}\": {}", shown, id, new_name, why);
}

// Shows both the Drive name and the name it would get here, since the second is the one that
// explains the omission and the two can differ.
std::string msg_drive_name_left_out(Language language, std::string_view name, std::string_view id,
                                    std::string_view local_name) {
  return is_chinese(language)
             ? fmt::format("雲端硬碟項目「{}」（{}）未同步：它在此處的檔名會是「{}」，筆記資料夾會略過這類名稱（隱藏、暫存與系統檔案）",
                           one_line(name), id, local_name)
             : fmt::format("Drive item \"{}\" ({}) is not synced: its name here would be \"{}\", which the notes "
                           "folder leaves out (hidden, temporary and system files)",
                           one_line(name), id, local_name);
}

std::string msg_checksum_mismatch(Language language, std::string_view path) {
  return is_chinese(language) ? fmt::format("上傳「{}」後檢查碼不一致，下次同步會再確認", path)
                              : fmt::format("checksum mismatch after uploading {}", path);
}

// `id` belongs to the newer copy, the one moved to the trash, not to the one that stays; with it
// the user can tell which of two items of the same name went.
std::string msg_duplicate_trashed(Language language, std::string_view path, std::string_view id) {
  return is_chinese(language)
             ? fmt::format("「{}」在 Google 雲端硬碟上有兩份相同的內容；較新的一份（{}）已移到雲端硬碟的垃圾桶", path, id)
             : fmt::format("{} was twice in Google Drive with the same text; the newer copy ({}) was moved to "
                           "Drive's trash",
                           path, id);
}

// As with duplicate notes, `id` is that of the newer folder, whose content went into the older one
// before it was trashed.
std::string msg_merged_folder_trashed(Language language, std::string_view path, std::string_view id) {
  return is_chinese(language)
             ? fmt::format("「{}」資料夾在 Google 雲端硬碟上有兩個；較新的一個（{}）已併入較早的一個並移到雲端硬碟的垃圾桶", path, id)
             : fmt::format("{} was twice in Google Drive as a folder; the newer one ({}) was merged into the older and "
                           "moved to Drive's trash",
                           path, id);
}

// `path` is the note in conflict and `copy_path` the file that holds the other version; in swapped
// order the user would be sent to the wrong file.
std::string msg_conflict_copy_saved(Language language, std::string_view path, std::string_view copy_path) {
  return is_chinese(language) ? fmt::format("「{}」發生衝突：另一個版本已存成「{}」", path, copy_path)
                              : fmt::format("conflict on {}: the other version was saved as {}", path, copy_path);
}

std::string msg_both_changed(Language language) {
  return pick(language, "這台電腦與另一台電腦都修改了此筆記；兩個版本都已保留",
              "changed on this device and on another device; both versions kept");
}

// `other_name` is the name that was not kept. It is shown because the result on this device no
// longer reveals what the other device chose.
std::string msg_renamed_elsewhere(Language language, std::string_view other_name) {
  return is_chinese(language)
             ? fmt::format("另一台電腦把它改名為「{}」；已保留這台電腦的名稱", other_name)
             : fmt::format("renamed differently on another device (to \"{}\"); kept this device's name", other_name);
}

std::string msg_deleted_here_edited_there(Language language) {
  return pick(language, "這台電腦刪除了此筆記，但另一台電腦修改過它；已還原修改後的版本",
              "deleted on this device but edited on another; the edited version was restored");
}

std::string msg_edited_here_deleted_there(Language language) {
  return pick(language, "這台電腦修改了此筆記，但另一台電腦刪除了它；已重新上傳你的版本",
              "edited on this device but deleted on another; your version was uploaded again");
}

std::string msg_too_large_deleted_there(Language language) {
  return pick(language, "另一台電腦刪除了此筆記；這台電腦的版本太大無法同步，只保留在這台電腦",
              "deleted on another device; this device's version is too large to sync and is kept on this device only");
}

// All six counts have the same type, so only their order ties a number to its word. The values 3,
// 1, 0, 0, 2, 0 give "sync: 3 up, 1 down, 0 moved, 0 deleted locally, 2 deleted in Drive, 0
// conflicts". Zero counts are printed too, so each row has the same shape.
std::string msg_sync_summary(Language language, std::uint64_t uploaded, std::uint64_t downloaded, std::uint64_t moved,
                             std::uint64_t deleted_locally, std::uint64_t deleted_remote, std::uint64_t conflicts) {
  return is_chinese(language)
             ? fmt::format("同步完成：上傳 {}、下載 {}、移動 {}、本機刪除 {}、雲端刪除 {}、衝突 {}", uploaded, downloaded,
                           moved, deleted_locally, deleted_remote, conflicts)
             : fmt::format("sync: {} up, {} down, {} moved, {} deleted locally, {} deleted in Drive, {} conflicts",
                           uploaded, downloaded, moved, deleted_locally, deleted_remote, conflicts);
}

std::string msg_sync_database_error(Language language, std::string_view error) {
  return is_chinese(language) ? fmt::format("同步資料庫錯誤：{}", error) : fmt::format("sync database error: {}", error);
}

std::string msg_root_folder_gone(Language language) {
  return pick(language,
              "Google Drive 中的 Quillmarrowex 資料夾已被刪除或移到垃圾桶；本機筆記保留，將重新上傳",
              "the Quillmarrowex folder in Google Drive was deleted or trashed; local notes are kept and will be "
              "uploaded again");
}

// The folder being moved to comes first and the one being left second.
// msg_ignoring_older_root_folder takes its ids in the same order though the outcome is the
// opposite, so `older_id` leads in both.
std::string msg_moving_to_older_root_folder(Language language, std::string_view older_id, std::string_view current_id) {
  return is_chinese(language)
             ? fmt::format("Google Drive 中有較早建立的 Quillmarrowex 資料夾（{}），改用它取代 {}；本機筆記保留並合併到該資料夾",
                           older_id, current_id)
             : fmt::format("an older Quillmarrowex folder ({}) is in Google Drive; moving to it from {}; local notes "
                           "are kept and merged into it",
                           older_id, current_id);
}

// Only the id of the folder being left is given; the replacing folder is described in words.
std::string msg_moving_to_replacing_root_folder(Language language, std::string_view current_id) {
  return is_chinese(language)
             ? fmt::format("使用中的 Quillmarrowex 資料夾（{}）曾被移到垃圾桶，其他裝置已改用新建立的資料夾；改用該資料夾，"
                           "本機筆記保留並合併到該資料夾",
                           current_id)
             : fmt::format("the Quillmarrowex folder in use ({}) was trashed and another device made a new one in its "
                           "place; moving to it; local notes are kept and merged into it",
                           current_id);
}

// Here `current_id` is the folder that stays in use. The text gives the reason for passing over
// the older one, since msg_duplicate_root_folders speaks of using the oldest and the two rows
// could otherwise seem to disagree.
std::string msg_ignoring_older_root_folder(Language language, std::string_view older_id, std::string_view current_id) {
  return is_chinese(language)
             ? fmt::format("Google Drive 中有較早建立的 Quillmarrowex 資料夾（{}），但它並非與本機同時首次同步的裝置所建立"
                           "（例如從垃圾桶還原的舊資料夾），因此不予理會，繼續使用 {}",
                           older_id, current_id)
             : fmt::format("an older Quillmarrowex folder ({}) is in Google Drive, but no device made it while racing "
                           "this one through a first sync (an old folder taken out of the trash, say); it is ignored "
                           "and syncing stays on {}",
                           older_id, current_id);
}

}  // namespace qmrx::sync
