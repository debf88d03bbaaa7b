/*
 * Builds the worker's own notices for the user, each choosing its Chinese or English text by the
 * language setting and placing the error's text at the end.
 */
#include "sync/worker/worker_notices.h"

#include <fmt/format.h>

#include "sync/engine/messages.h"

namespace qmrx::sync {

std::string msg_account_unconfirmed(config::Language language, std::string_view error) {
  // The error is passed as an argument and not parsed as a format, so braces inside it appear
  // unchanged.
  if (is_chinese(language)) return fmt::format("無法確認 Google 帳號，未登入：{}", error);
  return fmt::format("could not confirm the Google account, so it was not signed in: {}", error);
}

std::string msg_token_not_deleted(config::Language language, std::string_view error) {
  if (is_chinese(language)) return fmt::format("已登出，但無法從系統憑證儲存區刪除登入資訊：{}", error);
  return fmt::format("signed out, but the stored sign-in could not be removed from the credential store: {}", error);
}

std::string msg_notes_folder_reset_failed(config::Language language, std::string_view error) {
  if (is_chinese(language)) return fmt::format("筆記資料夾已變更，但無法重設同步狀態，暫不同步：{}", error);
  return fmt::format("the notes folder changed but the sync state could not be reset; not syncing: {}", error);
}

}  // namespace qmrx::sync
