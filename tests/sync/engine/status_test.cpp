/*
 * Checks the sync status record and the functions that update it. A fixture test calls a status
 * function through a StatusHandle, which joins the shared record with a repaint callback, and then
 * reads the outcome from a fresh clone. Repaints are counted, so some tests also pin when a redraw
 * is requested. The last test fills a database in a temporary directory and loads the status from
 * it.
 */
#include "sync/engine/status.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "sync/db/database.h"

namespace qmrx::sync {
namespace {

ConflictRecord open_conflict(std::int64_t id, std::string path) {
  ConflictRecord c;
  c.id = id;
  c.kind = "edit_edit";
  c.path = std::move(path);
  return c;
}

class SyncStatusOps : public ::testing::Test {
 protected:
  SyncStatusPtr shared = std::make_shared<SharedSyncStatus>();
  int repaints = 0;
  // Has to stay declared after `shared`, because members are initialised in declaration order and
  // this one is built from it.
  StatusHandle handle{shared, [this] { ++repaints; }};
  SyncStatus now() const { return shared->clone(); }
};

TEST(SyncStatus, FreshRecordIsSignedOutAndEmpty) {
  const SyncStatus s;
  EXPECT_EQ(s.state, SyncState::LocalOnly);
  EXPECT_FALSE(s.account_email || s.last_sync_at || s.last_error || s.large_deletion);
  EXPECT_EQ(s.pending_count, 0u);
  EXPECT_TRUE(s.open_conflicts.empty() && s.recent_log.empty());
  EXPECT_FALSE(s.oauth_configured || s.credential_store_available);
  EXPECT_EQ(s.local_change_counter, 0u);
}

TEST(SyncStatus, CloneIsAnIndependentFullCopy) {
  SharedSyncStatus shared;
  shared.write([](SyncStatus& s) {
    s.state = SyncState::Conflict;
    s.account_email = "a@b";
    s.open_conflicts.push_back(open_conflict(3, "x.txt"));
    s.recent_log.push_back(SyncLogLine{"2026-01-01T00:00:00Z", "warn", "m"});
    s.large_deletion = LargeDeletion{12, 20};
  });
  SyncStatus copy = shared.clone();
  // Taken before the second write, so a change that reached `copy` through shared storage would
  // show up in whichever field it touched.
  const SyncStatus before = copy;
  shared.write([](SyncStatus& s) {
    s.open_conflicts.clear();
    s.account_email = "other";
    s.state = SyncState::Synced;
  });
  EXPECT_EQ(copy, before);
  EXPECT_EQ(copy.open_conflicts.size(), 1u);
  EXPECT_EQ(copy.clone(), copy);
}

TEST_F(SyncStatusOps, PassDoneSetsOrClearsTheErrorLineAndCountsLocalChangesOnce) {
  status_pass_failed(handle, SyncState::NeedsConfirmation, 4, LargeDeletion{12, 20}, "boom");
  EXPECT_EQ(now().large_deletion, (LargeDeletion{12, 20}));
  // The 3 gives the error line, and the large deletion left by the failed pass is dropped. The
  // final true raises the local change counter from 0 to 1; the next call passes 0 and false,
  // which clears the line and leaves the counter at 1.
  status_pass_done(handle, 2, 3, Language::en, true);
  EXPECT_EQ(now().last_error, "3 item(s) could not be synced; see the log");
  EXPECT_FALSE(now().large_deletion);
  EXPECT_EQ(now().local_change_counter, 1u);
  status_pass_done(handle, 0, 0, Language::en, false);
  EXPECT_FALSE(now().last_error);
  EXPECT_EQ(now().local_change_counter, 1u);
  // One repaint for each of the three calls, the failed pass included.
  EXPECT_EQ(repaints, 3);
}

TEST_F(SyncStatusOps, CancelledSignInRestoresStateAndKeepsTheErrorLine) {
  shared->write([](SyncStatus& s) { s.last_error = "earlier"; });
  // The state passed in is the one put back. Cancelled leaves "earlier" alone, while TimedOut
  // below replaces it.
  status_sign_in_failed(handle, SyncState::Synced, SignInErrorTag::Cancelled, "", Language::en);
  EXPECT_EQ(now().state, SyncState::Synced);
  EXPECT_EQ(now().last_error, "earlier");
  status_sign_in_failed(handle, SyncState::LocalOnly, SignInErrorTag::TimedOut, "", Language::zh);
  EXPECT_EQ(now().state, SyncState::LocalOnly);
  EXPECT_EQ(now().last_error, "登入逾時，請再試一次。");
}

TEST_F(SyncStatusOps, ConflictResolvedChangesOnlyTheLastConflict) {
  shared->write([](SyncStatus& s) { s.state = SyncState::Error; });
  // Synced is reached only from Conflict and only with the flag false: Error with false stays
  // Error, and Conflict with true stays Conflict.
  status_conflict_resolved(handle, false);
  EXPECT_EQ(now().state, SyncState::Error);
  shared->write([](SyncStatus& s) { s.state = SyncState::Conflict; });
  status_conflict_resolved(handle, true);
  EXPECT_EQ(now().state, SyncState::Conflict);
  status_conflict_resolved(handle, false);
  EXPECT_EQ(now().state, SyncState::Synced);
}

TEST_F(SyncStatusOps, SignedOutKeepsLastSyncTime) {
  shared->write([](SyncStatus& s) {
    s.state = SyncState::Synced;
    s.account_email = "a@b";
    s.pending_count = 5;
    s.last_sync_at = "2026-01-01T00:00:00Z";
    s.large_deletion = LargeDeletion{1, 2};
  });
  status_signed_out(handle);
  const SyncStatus s = now();
  EXPECT_EQ(s.state, SyncState::LocalOnly);
  EXPECT_FALSE(s.account_email || s.large_deletion);
  EXPECT_EQ(s.pending_count, 0u);
  EXPECT_EQ(s.last_sync_at, "2026-01-01T00:00:00Z");
}

TEST_F(SyncStatusOps, NoDatabaseOrNotPausedChangesNothingAndRequestsNoRepaint) {
  refresh_status_from_database(handle, nullptr, true);
  // The paused state needs both flags true; these two calls turn off one flag each.
  show_paused_state(handle, false, true);
  show_paused_state(handle, true, false);
  EXPECT_EQ(repaints, 0);
  EXPECT_EQ(now(), SyncStatus{});
  show_paused_state(handle, true, true);
  EXPECT_EQ(now().state, SyncState::Paused);
  EXPECT_EQ(repaints, 1);
}

TEST_F(SyncStatusOps, RefreshReadsTheDatabaseAndShowsTheAccountOnlyWithASession) {
  qmrx::testing::TempDir dir;
  auto db = SyncDatabase::open(dir.path() / "sync.db");
  ASSERT_TRUE(db) << db.error().to_string();
  ASSERT_TRUE(db->meta_set(meta_key::account_email, "me@example.com"));
  ASSERT_TRUE(db->meta_set(meta_key::last_sync_at, "2026-02-03T04:05:06Z"));
  ASSERT_TRUE(db->add_conflict("edit_edit", "a.txt", std::nullopt, "detail", std::nullopt));
  ASSERT_TRUE(db->add_conflict("first_sync", "b.txt", std::string("b (1).txt"), "detail", std::nullopt));
  // Messages run from 0 to 119, more than the 100 the status holds, and the newest, 119, must come
  // first.
  for (int i = 0; i < 120; ++i) db->log("info", std::to_string(i));

  // With false the stored address stays hidden, while the sync time, the conflicts and the log are
  // still loaded.
  refresh_status_from_database(handle, &*db, false);
  SyncStatus s = now();
  EXPECT_FALSE(s.account_email);
  EXPECT_EQ(s.last_sync_at, "2026-02-03T04:05:06Z");
  ASSERT_EQ(s.open_conflicts.size(), 2u);
  EXPECT_EQ(s.open_conflicts[0].path, "b.txt");
  ASSERT_EQ(s.recent_log.size(), 100u);
  EXPECT_EQ(s.recent_log[0].message, "119");

  refresh_status_from_database(handle, &*db, true);
  EXPECT_EQ(now().account_email, "me@example.com");
  EXPECT_EQ(repaints, 2);
}

}  // namespace
}  // namespace qmrx::sync
