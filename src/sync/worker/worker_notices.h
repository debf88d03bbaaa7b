#pragma once
// Texts of the worker's own guards, in Traditional Chinese for Language zh and English
// otherwise; values fill "{}" in one pass.

#include <string>
#include <string_view>

#include "config/settings.h"

namespace qmrx::sync {

// A sign-in whose account could not be asked for while the sync state belongs to an account.
std::string msg_account_unconfirmed(config::Language language, std::string_view error);
// The stored refresh token could not be deleted at sign-out.
std::string msg_token_not_deleted(config::Language language, std::string_view error);
// The sync state of the previous notes folder could not be cleared; no pass runs.
std::string msg_notes_folder_reset_failed(config::Language language, std::string_view error);

}  // namespace qmrx::sync
