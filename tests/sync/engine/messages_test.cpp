/*
 * Pins the exact Chinese and English wording of the sync engine's user-facing messages. The main
 * part is a table: each row pairs a builder, which takes a language, with the two texts it must
 * return, and one parameterised test runs every row in both languages and with an out-of-range
 * language value. A separate test walks the numbered plan actions and checks that each has a
 * label. Texts are compared whole, so an edit to a message listed here, down to its punctuation,
 * has to be made in the table as well.
 */
#include "sync/engine/messages.h"

#include <gtest/gtest.h>

#include <functional>

namespace qmrx::sync {
namespace {

// One row of the table. The arguments of a message live inside `build`, which lets functions with
// quite different parameters share one test that supplies nothing but the language.
struct MessageCase {
  // Becomes part of the test's name through the generator at the end of the table, so it must be
  // unique among the rows and hold only characters GoogleTest accepts in a name: letters, digits
  // and underscores.
  const char* name;
  // Called three times for each row, so it must return the same text whenever it gets the same
  // language; the lambdas below capture nothing and pass only fixed values.
  std::function<std::string(Language)> build;
  // Compared byte for byte, so the full-width brackets and colons in these texts do not match
  // their ASCII look-alikes.
  std::string zh;
  std::string en;
};

class SyncMessages : public ::testing::TestWithParam<MessageCase> {};

// The instantiation below names this suite Table/SyncMessages, which keeps it apart from the plain
// SyncMessages suite that the TEST at the end belongs to.
TEST_P(SyncMessages, ChineseForZhEnglishOtherwise) {
  const MessageCase& c = GetParam();
  // EXPECT rather than ASSERT: a wrong Chinese text still leaves the English checks to run, so one
  // run reports both languages.
  EXPECT_EQ(c.build(Language::zh), c.zh);
  EXPECT_EQ(c.build(Language::en), c.en);
  // Any value but zh chooses English.
  EXPECT_EQ(c.build(static_cast<Language>(7)), c.en);
}

using enum DriveErrorTag;

// Several rows pin that the two languages differ in what they show, not just in wording. For Auth
// the Chinese text drops "invalid_grant: long detail" while the English one appends it; for Server
// with 503 the Chinese shows only the number, the English also "Backend Error"; NotFound and
// ChangeTokenExpired drop the text in both. The using-enum above lets the drive tags stand bare,
// while the sign-in tags stay qualified because both enums have a Network. msg_signed_out needs no
// lambda, since it can be called with just the language.
INSTANTIATE_TEST_SUITE_P(
    Table, SyncMessages,
    ::testing::Values(
        MessageCase{"DriveNetwork", [](Language l) { return drive_error_message(l, Network, 0, "timeout"); },
                    "無法連線到 Google Drive（目前離線），恢復網路後會自動同步。（timeout）",
                    "network unavailable: timeout"},
        MessageCase{"DriveAuthHidesDetail",
                    [](Language l) { return drive_error_message(l, Auth, 0, "invalid_grant: long detail"); },
                    "Google 授權已過期或被撤銷，請重新登入。", "authentication required: invalid_grant: long detail"},
        MessageCase{"DriveServerShowsStatusOnly",
                    [](Language l) { return drive_error_message(l, Server, 503, "Backend Error"); },
                    "Google Drive 伺服器暫時無法使用（503），稍後會自動重試。",
                    "Google Drive server error 503: Backend Error"},
        MessageCase{"DriveApiShowsBoth", [](Language l) { return drive_error_message(l, Api, 400, "bad query"); },
                    "Google Drive API 錯誤（400）：bad query", "Google Drive API error 400: bad query"},
        MessageCase{"DriveApiEmptyText", [](Language l) { return drive_error_message(l, Api, 400, ""); },
                    "Google Drive API 錯誤（400）：", "Google Drive API error 400: "},
        MessageCase{"DriveForbidden", [](Language l) { return drive_error_message(l, Forbidden, 403, "no"); },
                    "Google Drive 拒絕存取：no", "forbidden: no"},
        MessageCase{"DriveNotFound", [](Language l) { return drive_error_message(l, NotFound, 404, "x"); },
                    "Google Drive 找不到該檔案。", "not found"},
        MessageCase{"DriveTokenExpired",
                    [](Language l) { return drive_error_message(l, ChangeTokenExpired, 410, "x"); },
                    "變更追蹤憑證已過期。", "change token expired"},
        MessageCase{"DriveOther", [](Language l) { return drive_error_message(l, Other, 0, "bad json"); },
                    "Google Drive 錯誤：bad json", "bad json"},
        MessageCase{"TooLargeDeletedThere", [](Language l) { return msg_too_large_deleted_there(l); },
                    "另一台電腦刪除了此筆記；這台電腦的版本太大無法同步，只保留在這台電腦",
                    "deleted on another device; this device's version is too large to sync and is kept on this "
                    "device only"},
        MessageCase{"SignInNotConfigured",
                    [](Language l) { return auth_error_message(l, SignInErrorTag::NotConfigured); },
                    "尚未設定 Google OAuth Client ID，請參考 docs/GOOGLE_DRIVE_SETUP.md。",
                    "OAuth client is not configured (see docs/GOOGLE_DRIVE_SETUP.md)"},
        MessageCase{"SignInTimedOut", [](Language l) { return auth_error_message(l, SignInErrorTag::TimedOut); },
                    "登入逾時，請再試一次。", "sign-in timed out"},
        MessageCase{"SignInDenied",
                    [](Language l) { return auth_error_message(l, SignInErrorTag::Denied, "access_denied"); },
                    "Google 拒絕了登入要求：access_denied", "Google returned an error: access_denied"},
        MessageCase{"SignInNetwork",
                    [](Language l) { return auth_error_message(l, SignInErrorTag::Network, "token exchange failed"); },
                    "與 Google 通訊失敗：token exchange failed", "token exchange failed"},
        MessageCase{"NeedsConfirmation", [](Language l) { return msg_needs_confirmation(l, 12, 20); },
                    "此次同步將刪除 12 個筆記（共 20 個），等待你確認",
                    "12 of 20 notes would be deleted; waiting for confirmation"},
        MessageCase{"NeedsConfirmationForAnotherFolder",
                    [](Language l) { return msg_needs_confirmation(l, 1, 20, DeletionDoubt::FolderReplaced); },
                    "此次同步將刪除 1 個筆記（共 20 個），等待你確認：筆記資料夾已不是上次同步的那一個（另一個磁碟或重新建立的資料夾），"
                    "在你允許之前不會刪除雲端的筆記",
                    "1 of 20 notes would be deleted; waiting for confirmation: the notes folder is not the one last "
                    "synced (another disk, or a folder made anew at its place); nothing is deleted in Google Drive "
                    "until you allow it"},
        MessageCase{"LocalError", [](Language l) { return msg_local_error(l, "disk full"); }, "本機錯誤：disk full",
                    "disk full"},
        MessageCase{"ActionFailed",
                    [](Language l) { return msg_action_failed(l, 9, "a/b.txt", "not found"); },
                    "下載更新「a/b.txt」失敗：not found", "download update a/b.txt failed: not found"},
        MessageCase{"ItemsNotSynced", [](Language l) { return msg_items_not_synced(l, 1); },
                    "有 1 個項目無法同步，詳見同步紀錄", "1 item(s) could not be synced; see the log"},
        MessageCase{"SummaryAllZero", [](Language l) { return msg_sync_summary(l, 0, 0, 0, 0, 0, 0); },
                    "同步完成：上傳 0、下載 0、移動 0、本機刪除 0、雲端刪除 0、衝突 0",
                    "sync: 0 up, 0 down, 0 moved, 0 deleted locally, 0 deleted in Drive, 0 conflicts"},
        MessageCase{"RenamedElsewhere", [](Language l) { return msg_renamed_elsewhere(l, "b.txt"); },
                    "另一台電腦把它改名為「b.txt」；已保留這台電腦的名稱",
                    "renamed differently on another device (to \"b.txt\"); kept this device's name"},
        MessageCase{"SignedOut", msg_signed_out, "已登出 Google；本機筆記已保留", "signed out; local notes were kept"},
        MessageCase{"NoCredentialStore", [](Language l) { return msg_no_credential_store(l, "no D-Bus"); },
                    "找不到系統憑證儲存區（no D-Bus）；重新啟動程式後需要再次登入",
                    "No secure credential store available (no D-Bus); you will need to sign in again after "
                    "restarting."},
        MessageCase{"NotesFolderMissing", [](Language l) { return msg_notes_folder_missing(l, "/home/a/Notes"); },
                    "找不到筆記資料夾 /home/a/Notes，為保護資料已暫停同步",
                    "notes folder /home/a/Notes is missing; sync paused to protect your data"},
        MessageCase{"DuplicateRootFolders", [](Language l) { return msg_duplicate_root_folders(l, 2, "id1"); },
                    "Google Drive 中有 2 個 Quillmarrowex 資料夾，使用最早建立的那個（id1）",
                    "2 Quillmarrowex folders found in Drive; using the oldest (id1)"},
        MessageCase{"MovingToOlderRootFolder",
                    [](Language l) { return msg_moving_to_older_root_folder(l, "old1", "new2"); },
                    "Google Drive 中有較早建立的 Quillmarrowex 資料夾（old1），改用它取代 new2；本機筆記保留並合併到該資料夾",
                    "an older Quillmarrowex folder (old1) is in Google Drive; moving to it from new2; local notes are "
                    "kept and merged into it"},
        MessageCase{"MovingToReplacingRootFolder",
                    [](Language l) { return msg_moving_to_replacing_root_folder(l, "old1"); },
                    "使用中的 Quillmarrowex 資料夾（old1）曾被移到垃圾桶，其他裝置已改用新建立的資料夾；改用該資料夾，本機筆記保留並合併到該資料夾",
                    "the Quillmarrowex folder in use (old1) was trashed and another device made a new one in its "
                    "place; moving to it; local notes are kept and merged into it"},
        MessageCase{"ConflictCopySaved", [](Language l) { return msg_conflict_copy_saved(l, "a.txt", "a (1).txt"); },
                    "「a.txt」發生衝突：另一個版本已存成「a (1).txt」",
                    "conflict on a.txt: the other version was saved as a (1).txt"},
        MessageCase{"DatabaseError", [](Language l) { return msg_sync_database_error(l, "opening x: locked"); },
                    "同步資料庫錯誤：opening x: locked", "sync database error: opening x: locked"},
        // A value holding "{}" is shown as it is, never filled again.
        MessageCase{"PlaceholdersFilledOnce", [](Language l) { return msg_account_changed(l, "a{}@x", "{}b@y"); },
                    "Google 帳號已由 a{}@x 切換為 {}b@y；本機筆記保留並與新帳號合併",
                    "account changed from a{}@x to {}b@y; local notes are kept and merged"}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// Actions are plain numbers here, 0 to 13. The ActionFailed row in the table relies on them too:
// it passes 9 and expects "download update" inside the sentence. A new action needs a higher loop
// bound, or its label goes unchecked.
TEST(SyncMessages, EveryPlanActionHasALabelInBothLanguages) {
  for (std::uint8_t action = 0; action < 14; ++action) {
    EXPECT_FALSE(plan_action_label(Language::zh, action).empty());
    EXPECT_FALSE(plan_action_label(Language::en, action).empty());
  }
  // Two spot checks tie numbers to meanings, which the loop cannot do: 12 is the deletion in Drive
  // and 13 the deletion of the local file. Swapping the two labels would fail here although
  // neither is empty.
  EXPECT_EQ(plan_action_label(Language::en, 12), "delete in Drive");
  EXPECT_EQ(plan_action_label(Language::zh, 13), "刪除本機檔案");
}

}  // namespace
}  // namespace qmrx::sync
