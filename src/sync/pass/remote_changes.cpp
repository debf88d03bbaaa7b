#include "sync/pass/remote_changes.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "sync/db/database.h"
#include "sync/engine/engine_services.h"
#include "sync/engine/messages.h"
#include "sync/google_drive/client.h"
#include "sync/pass/drive_reply_checks.h"
#include "sync/pass/full_listing.h"
#include "sync/pass/packed_changes.h"
#include "sync/pass/recovery.h"
#include "sync/pass/root_folder.h"
#include "sync/pass/write_errors.h"

namespace qmrx::sync {

namespace gd = google_drive;

namespace {

// A feed read page by page: its changes packed as they come, and what the pass decides on
// before it applies them.
struct Feed {
  PackedChanges changes;
  std::string new_token;
  bool ids_valid = true;
  bool removes_root = false;
  // Folders of the root folder's name, not trashed, other than the one in use.
  std::vector<gd::DriveFile> root_namesakes;
};

void look_at(Feed& feed, const gd::Change& change, std::string_view root_id) {
  if (change.removed || !change.file) {
    feed.ids_valid = feed.ids_valid && gd::is_valid_drive_id(change.fileId);
    feed.removes_root = feed.removes_root || change.fileId == root_id;
    return;
  }
  const gd::DriveFile& f = *change.file;
  feed.ids_valid = feed.ids_valid && drive_file_ids_valid(f);
  feed.removes_root = feed.removes_root || (f.id == root_id && f.trashed);
  if (f.id != root_id && !f.trashed && f.mimeType == gd::kFolderMimeType && f.name == kRootFolderName) {
    feed.root_namesakes.push_back(f);
  }
}

gd::DriveResult<Feed> read_feed(const gd::DriveClient& client, std::string_view token, std::string_view root_id) {
  Feed feed;
  auto new_token = client.page_through_changes(token, [&](gd::ChangePage& page) {
    for (const gd::Change& change : page.changes) look_at(feed, change, root_id);
    feed.changes.add_page(page.changes);
  });
  if (!new_token) return std::unexpected(std::move(new_token.error()));
  feed.new_token = std::move(*new_token);
  return feed;
}

// Applies a whole feed and its new token in one transaction; false when the feed shows the
// root folder removed or trashed.
SyncResult<bool> apply_changes(DriveSession& session, std::string_view stored_token, const Feed& feed) {
  // Nothing happened on Drive: nothing to write.
  if (feed.changes.empty() && feed.new_token == stored_token) return true;
  if (!feed.ids_valid) return std::unexpected(SyncError::drive(invalid_id_error()));
  // Nothing is written, not even the token: the reset that follows drops the mirror anyway,
  // and a pass that ends before it sees the root folder go in the same feed again.
  if (feed.removes_root) return false;
  SyncDatabase& db = *session.db;
  auto applied = write_transaction(db, [&]() -> Result<void> {
    auto written = feed.changes.for_each(
        [&](std::string_view id) -> Result<void> {
          // Kept as trashed: what the item last held still tells a note a download wrote
          // unrecorded from one edited here.
          if (auto r = db.mark_remote_item_removed(id); !r) return r;
          return record_removed_creation(session, id);
        },
        [&](const RemoteItem& item) { return db.upsert_remote_item(item); });
    if (!written) return written;
    return db.meta_set(meta_key::page_token, feed.new_token);
  });
  if (!applied) return std::unexpected(sync_error_from_write(applied.error()));
  return true;
}

// A root folder another device made shows up in the feed as a folder of that name beside
// the one in use. Only then is Drive searched, so a quiet pass costs no extra request.
bool reports_another_root_folder(DriveSession& session, std::string_view root_id, const Feed& feed) {
  if (feed.root_namesakes.empty()) return false;
  std::optional<std::string> my_drive;
  if (auto row = session.db->remote_item(root_id); row && *row) my_drive = (*row)->parent_id;
  return std::ranges::any_of(feed.root_namesakes, [&](const gd::DriveFile& f) {
    return !my_drive || std::ranges::find(f.parents, *my_drive) != f.parents.end();
  });
}

// Forgets everything synced with the old root folder and finds the root folder again; the
// next listing and the plan then merge the notes folder into it as on a first sync, which
// uploads, links or keeps both copies, and deletes nothing.
SyncResult<std::string> start_over_on_root_folder(DriveSession& session, const std::string& why,
                                                  std::string_view gone_root = {}) {
  engine_log(session, "warn", why);
  if (!gone_root.empty()) {
    if (auto r = session.db->meta_set(meta_key::gone_root_folder_id, gone_root); !r) {
      return std::unexpected(sync_error_from_display(r.error()));
    }
  }
  if (auto r = session.db->reset(); !r) return std::unexpected(sync_error_from_display(r.error()));
  return ensure_root_folder(session, gone_root);
}

// The root folder to go on in when Drive holds one the devices should use instead of
// `root_id` (see `root_folder_to_move_to`), everything synced with `root_id` forgotten;
// none when `root_id` stays.
SyncResult<std::optional<std::string>> move_to_another_root_folder(DriveSession& session, const std::string& root_id) {
  auto move = root_folder_to_move_to(session, root_id);
  if (!move) return std::unexpected(std::move(move.error()));
  if (!*move) return std::nullopt;
  auto moved = start_over_on_root_folder(
      session, (*move)->replaces_current
                   ? msg_moving_to_replacing_root_folder(session.language, root_id)
                   : msg_moving_to_older_root_folder(session.language, (*move)->folder.id, root_id));
  if (!moved) return std::unexpected(std::move(moved.error()));
  return std::move(*moved);
}

}  // namespace

SyncResult<std::string> reestablish_root_folder(DriveSession& session, std::string_view gone_root) {
  return start_over_on_root_folder(session, msg_root_folder_gone(session.language), gone_root);
}

SyncResult<std::string> pull_remote_changes(DriveSession& session, std::string root_id, bool root_found_now) {
  // A full listing of a root folder found in an earlier pass follows an expired feed, or a
  // pass that ended before its listing was stored (the token deleted, the folder chosen):
  // what the feed would have told meanwhile, a root folder made to replace this one while
  // it was in Drive's trash, only a search shows. Looked at before the listing, whose token
  // would hide it from a pass that ends in between.
  bool look_for_replacement = !root_found_now;
  for (int attempt = 0; attempt < kPullAttempts; ++attempt) {
    auto token = session.db->meta_get(meta_key::page_token);
    if (!token) return std::unexpected(sync_error_from_display(token.error()));
    bool present = false;
    if (!*token) {
      if (std::exchange(look_for_replacement, false)) {
        auto moved = move_to_another_root_folder(session, root_id);
        if (!moved) return std::unexpected(std::move(moved.error()));
        if (*moved) {
          root_id = std::move(**moved);
          continue;
        }
      }
      auto listed = full_listing(session, root_id);
      if (!listed) return std::unexpected(std::move(listed.error()));
      present = *listed;
    } else {
      auto feed = read_feed(*session.client, **token, root_id);
      if (!feed) {
        if (feed.error().kind != gd::DriveErrorKind::ChangeTokenExpired) {
          return std::unexpected(SyncError::drive(std::move(feed.error())));
        }
        engine_log(session, "warn", msg_change_token_expired(session.language));
        if (auto r = session.db->meta_delete(meta_key::page_token); !r) {
          return std::unexpected(sync_error_from_display(r.error()));
        }
        look_for_replacement = true;
        continue;
      }
      // Decided before the feed is applied: a pass that ends before the move sees the
      // same feed again. The reset of the move drops the feed anyway.
      if (reports_another_root_folder(session, root_id, *feed)) {
        auto moved = move_to_another_root_folder(session, root_id);
        if (!moved) return std::unexpected(std::move(moved.error()));
        if (*moved) {
          root_id = std::move(**moved);
          look_for_replacement = false;
          continue;
        }
      }
      auto applied = apply_changes(session, **token, *feed);
      if (!applied) return std::unexpected(std::move(applied.error()));
      present = *applied;
    }
    if (present) return root_id;
    auto again = reestablish_root_folder(session, root_id);
    if (!again) return std::unexpected(std::move(again.error()));
    root_id = std::move(*again);
    look_for_replacement = false;
  }
  return std::unexpected(SyncError::other(msg_drive_folder_failed(session.language)));
}

}  // namespace qmrx::sync
