/*
 * Runs the worker's command handler and session loop on the test thread, with a fake clock and a
 * temporary folder. The fixture sets up and starts a worker that has no Drive session. Table cases
 * copy the shown status, apply the expected change to the copy, hand over one command and compare
 * the whole record, so a stray change to another field fails too. Loop tests queue commands first
 * and then run the session until it returns. Later tests put a session in by hand to reach the
 * branches that need one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "sync/db/database.h"
#include "sync/worker/worker.h"
#include "sync/worker/worker_test_support.h"

namespace qmrx::sync {
namespace {

using testing_support::base_worker_settings;
using testing_support::FakeClock;
using testing_support::set_up_worker;
using testing_support::TempDir;

// A signed-out worker on the test thread with its own sync database.
class SignedOutWorker : public ::testing::Test {
 protected:
  // Setting up comes before starting, because the start works on the worker that was filled in
  // here. A failed setup ends the test before its body runs. Frames are counted through the status
  // handle's callback, which holds this fixture's address.
  void SetUp() override {
    const auto ready = set_up_worker(worker, dir.path(), clock, StatusHandle{status, [this] { ++repaints; }});
    ASSERT_TRUE(ready) << ready.error().to_string();
    worker_start(worker);
  }

  // Returns a copy, so a snapshot taken before a command stays as it was while the worker writes
  // to the shared record.
  SyncStatus current() const { return status->clone(); }

  // Members are destroyed in reverse order, so the worker goes before the status, the clock and
  // the folder it was set up with. Keep the worker below them.
  TempDir dir;
  FakeClock clock;
  SyncStatusPtr status = std::make_shared<SharedSyncStatus>();
  // A plain int is enough, because here the worker runs on the test thread and has no thread of
  // its own.
  int repaints = 0;
  SyncWorker worker;
  CommandReceiver commands;
};

// An empty next_sync_at means that no pass is planned, which is what a start without a session
// must leave.
TEST_F(SignedOutWorker, StartsLocalOnlyWithoutClientOrAccount) {
  const SyncStatus s = current();
  EXPECT_EQ(s.state, SyncState::LocalOnly);
  EXPECT_FALSE(s.oauth_configured);
  EXPECT_FALSE(s.credential_store_available);
  EXPECT_FALSE(worker.signed_in());
  EXPECT_FALSE(worker.next_sync_at);
}

// SetUp has already started the worker on an empty database, so it is started again after the rows
// are stored. The stored email must stay hidden without a session, while the time of the last sync
// is shown as stored.
TEST_F(SignedOutWorker, StartShowsStoredHistoryButNoAccount) {
  ASSERT_TRUE(worker.db->meta_set(meta_key::account_email, "me@example.com"));
  ASSERT_TRUE(worker.db->meta_set(meta_key::last_sync_at, "2026-02-03T04:05:06Z"));
  worker.settings.paused = true;
  worker_start(worker);
  const SyncStatus s = current();
  EXPECT_EQ(s.state, SyncState::LocalOnly);  // paused shows only while signed in
  EXPECT_FALSE(s.account_email);
  EXPECT_EQ(s.last_sync_at, "2026-02-03T04:05:06Z");
}

// One row of the table: a command, the status change it may cause, the frames it asks for and
// whether the loop goes on.
struct CommandCase {
  const char* name;
  // A function and not a ready command, because the table is built before any fixture exists, and
  // the settings rows need the folder of the running test.
  std::function<WorkerCommand(const std::filesystem::path& root)> command;
  // The status fields the command changes (everything else must stay).
  std::function<void(SyncStatus&)> change;
  // The exact number of frames asked for while the command is handled: 0 when the status stays the
  // same, 1 for the sign-in message, 2 for a sign-out.
  int repaints;
  // The expected return value of the handler; false ends the session loop, as Shutdown does.
  bool keeps_running = true;
  // Further checks on the worker and its database.
  std::function<void(SyncWorker&, const FakeClock&)> check = nullptr;
};

class SignedOutCommandTable : public SignedOutWorker, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(SignedOutCommandTable, ChangesOnlyWhatTheTableSays) {
  const CommandCase& c = GetParam();
  // Leftovers of an earlier signed-in run that a command may or may not clear.
  status->write([](SyncStatus& s) {
    s.pending_count = 5;
    s.large_deletion = LargeDeletion{12, 20};
    s.last_error = "earlier";
  });
  worker.failures = 2;
  // Drops the frames counted during the start, so only those of the command remain. The snapshot
  // on the next line already holds the leftovers written above, so a command that clears them must
  // say so in its row.
  repaints = 0;
  SyncStatus expected = current();
  c.change(expected);

  EXPECT_EQ(handle_worker_command(worker, commands, c.command(dir.path())), c.keeps_running);

  SyncStatus actual = current();
  expected.recent_log = actual.recent_log;  // rows are checked where a command writes one
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(repaints, c.repaints);
  EXPECT_FALSE(worker.signed_in());
  // Without a session even SyncNow leaves the count at 2; the test with a session shows it going
  // back to 0.
  EXPECT_EQ(worker.failures, 2u);
  if (c.check) c.check(worker, clock);
}

void no_change(SyncStatus&) {}

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// characters that GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Commands, SignedOutCommandTable,
    ::testing::Values(
        CommandCase{"SignInSaysNoClientAndKeepsState", [](auto&) { return WorkerCommand::SignIn{}; },
                    [](SyncStatus& s) { s.last_error = "尚未設定 Google OAuth Client ID，請參考 docs/GOOGLE_DRIVE_SETUP.md。"; },
                    1},
        CommandCase{"CancelSignInDoesNothing", [](auto&) { return WorkerCommand::CancelSignIn{}; }, no_change, 0},
        CommandCase{"SignOutClearsAndLogs", [](auto&) { return WorkerCommand::SignOut{.revoke = true}; },
                    [](SyncStatus& s) {
                      // Signing out clears the leftovers (5 pending, the 12 of 20 deletion and the
                      // earlier error) even though nobody is signed in.
                      s.pending_count = 0;
                      s.large_deletion.reset();
                      s.last_error.reset();
                    },
                    2, true,
                    [](SyncWorker& w, const FakeClock&) {
                      // The database is new for each test, so a single row also shows that the
                      // start wrote nothing to the log.
                      auto log = w.db->recent_log(10);
                      ASSERT_TRUE(log);
                      ASSERT_EQ(log->size(), 1u);
                      EXPECT_EQ((*log)[0].level, "info");
                      EXPECT_EQ((*log)[0].message, "已登出 Google；本機筆記已保留");
                      EXPECT_FALSE(w.next_sync_at);
                    }},
        CommandCase{"SyncNowDoesNothing", [](auto&) { return WorkerCommand::SyncNow{}; }, no_change, 0},
        CommandCase{"PauseOnlySetsTheFlag", [](auto&) { return WorkerCommand::SetPaused{.paused = true}; },
                    no_change, 0, true, [](SyncWorker& w, const FakeClock&) { EXPECT_TRUE(w.settings.paused); }},
        CommandCase{"ResumeOnlySetsTheFlag", [](auto&) { return WorkerCommand::SetPaused{.paused = false}; },
                    no_change, 0, true,
                    [](SyncWorker& w, const FakeClock&) {
                      EXPECT_FALSE(w.settings.paused);
                      // Resuming plans a pass only with a session; here the time must stay empty.
                      EXPECT_FALSE(w.next_sync_at);
                    }},
        CommandCase{"LocalChangedDoesNothing", [](auto&) { return WorkerCommand::LocalChanged{}; }, no_change, 0,
                    true, [](SyncWorker& w, const FakeClock&) { EXPECT_FALSE(w.next_sync_at); }},
        CommandCase{"NewNotesFolderResetsAndRecordsIt",
                    [](const std::filesystem::path& root) {
                      // Begins with the settings the worker was set up with, so only the folder
                      // and the language differ.
                      WorkerSettings s = base_worker_settings(root);
                      s.notes_dir = root / "Other";
                      s.language = Language::en;
                      return WorkerCommand::UpdateSettings{s};
                    },
                    no_change, 0, true,
                    [](SyncWorker& w, const FakeClock& clock) {
                      EXPECT_EQ(w.settings.notes_dir.filename(), "Other");
                      EXPECT_EQ(w.settings.language, Language::en);
                      auto stored = w.db->meta_get(meta_key::notes_dir);
                      ASSERT_TRUE(stored);
                      EXPECT_EQ(*stored, w.settings.notes_dir.string());
                      // A new folder makes a pass due at once even while signed out. The loop
                      // still does not take it without a session, as the timer test shows.
                      EXPECT_EQ(w.next_sync_at, clock.steady_now());
                    }},
        CommandCase{"SameNotesFolderWithTrailingSlashIsNoChange",
                    [](const std::filesystem::path& root) {
                      WorkerSettings s = base_worker_settings(root);
                      // Gives the same folder as "Notes//". The worker must see it as unchanged:
                      // comparing plain text would plan a pass and store the path with its
                      // slashes.
                      s.notes_dir = (root / "Notes").string() + "//";
                      return WorkerCommand::UpdateSettings{s};
                    },
                    no_change, 0, true,
                    [](SyncWorker& w, const FakeClock&) {
                      auto stored = w.db->meta_get(meta_key::notes_dir);
                      ASSERT_TRUE(stored);
                      EXPECT_EQ(*stored, (w.db_path.parent_path() / "Notes").string());  // recorded at start
                      EXPECT_FALSE(w.next_sync_at);
                    }},
        CommandCase{"AllowDeletionKeepsThePermission", [](auto&) { return WorkerCommand::AllowDeletion{}; },
                    [](SyncStatus& s) { s.large_deletion.reset(); }, 1, true,
                    [](SyncWorker& w, const FakeClock&) { EXPECT_TRUE(w.allow_deletion); }},
        CommandCase{"ShutdownEndsTheWorker", [](auto&) { return WorkerCommand::Shutdown{}; }, no_change, 0,
                    false}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// Rows are added straight to the database, which does not touch the shown status, so the Conflict
// state is set by hand below.
TEST_F(SignedOutWorker, ResolvingTheLastOpenConflictShowsSynced) {
  ASSERT_TRUE(worker.db->add_conflict("edit_edit", "a.txt", std::nullopt, "d", std::nullopt));
  ASSERT_TRUE(worker.db->add_conflict("edit_edit", "b.txt", std::nullopt, "d", std::nullopt));
  auto open = worker.db->open_conflicts();
  ASSERT_TRUE(open);
  ASSERT_EQ(open->size(), 2u);
  status->write([](SyncStatus& s) { s.state = SyncState::Conflict; });

  // The newer row comes first in the list: resolving entry 0 takes b.txt away and leaves a.txt.
  // The state stays Conflict while one row is open.
  EXPECT_TRUE(handle_worker_command(worker, commands, WorkerCommand::ResolveConflict{(*open)[0].id}));
  EXPECT_EQ(current().state, SyncState::Conflict);
  ASSERT_EQ(current().open_conflicts.size(), 1u);
  EXPECT_EQ(current().open_conflicts[0].path, "a.txt");

  EXPECT_TRUE(handle_worker_command(worker, commands, WorkerCommand::ResolveConflict{(*open)[1].id}));
  EXPECT_EQ(current().state, SyncState::Synced);
  EXPECT_TRUE(current().open_conflicts.empty());
}

TEST_F(SignedOutWorker, ResolveWithoutDatabaseLeavesTheConflictShown) {
  // With no database the conflict cannot be marked as resolved, so the handler must keep showing
  // it. It still returns true, so the loop would go on.
  worker.db.reset();
  status->write([](SyncStatus& s) {
    s.state = SyncState::Conflict;
    s.open_conflicts.push_back(testing_support::open_conflict(1, "a.txt"));
  });
  EXPECT_TRUE(handle_worker_command(worker, commands, WorkerCommand::ResolveConflict{1}));
  EXPECT_EQ(current().state, SyncState::Conflict);
  EXPECT_EQ(current().open_conflicts.size(), 1u);
}

// Closing the channel does not discard what is queued. The first command sets the pause flag and
// the third clears it, so false at the end shows that the third was taken after the first; the
// error comes from the sign-in between them.
TEST_F(SignedOutWorker, LoopCarriesOutQueuedCommandsInOrderAndEndsWhenTheChannelCloses) {
  commands.send(WorkerCommand::SetPaused{.paused = true});
  commands.send(WorkerCommand::SignIn{});
  commands.send(WorkerCommand::SetPaused{.paused = false});
  commands.close();
  sync_worker_session(worker, commands);  // returns: every sender is gone
  EXPECT_FALSE(worker.settings.paused);
  EXPECT_TRUE(current().last_error.has_value());
}

// The channel stays open here, so only Shutdown can end the loop. The pause flag stays false
// because the command behind it is not taken.
TEST_F(SignedOutWorker, LoopStopsAtShutdownLeavingLaterCommands) {
  commands.send(WorkerCommand::Shutdown{});
  commands.send(WorkerCommand::SetPaused{.paused = true});
  sync_worker_session(worker, commands);
  EXPECT_FALSE(worker.settings.paused);
}

}  // namespace
}  // namespace qmrx::sync

namespace qmrx::sync {
namespace {

// Builds a session from the settings without a sign-in; fields that have no setting keep their
// defaults.
DriveSession session_for(const WorkerSettings& settings) {
  DriveSession session;
  session.notes_dir = settings.notes_dir;
  session.trash_dir = settings.trash_dir;
  session.device_name = settings.device_name;
  session.max_file_bytes = settings.max_file_bytes;
  session.language = settings.language;
  return session;
}

struct TimerCase {
  bool session;
  bool paused;
  bool auto_sync;
};

class WorkerTimer : public SignedOutWorker, public ::testing::WithParamInterface<TimerCase> {};

// A due pass is taken only while signed in, not paused and auto-syncing; otherwise the
// time stays set for later.
TEST_P(WorkerTimer, FiresOnlyWhenArmed) {
  const TimerCase& c = GetParam();
  if (c.session) worker.session = session_for(worker.settings);
  worker.settings.paused = c.paused;
  worker.settings.auto_sync = c.auto_sync;
  // Due exactly now, so the three conditions alone decide whether the pass is taken.
  worker.next_sync_at = clock.steady_now();
  // The closed, empty channel lets the loop return after it has looked at the timer, instead of
  // waiting for a command.
  commands.close();
  sync_worker_session(worker, commands);
  // A pass that is taken clears the time. With {true, false, true} it is armed and next_sync_at
  // ends empty; with {true, true, true} the pause keeps it set.
  const bool armed = c.session && !c.paused && c.auto_sync;
  EXPECT_EQ(worker.next_sync_at.has_value(), !armed);
}

// The first row meets all three conditions, and each other row breaks exactly one, so a failure
// points to the condition that was ignored.
INSTANTIATE_TEST_SUITE_P(Conditions, WorkerTimer,
                         ::testing::Values(TimerCase{true, false, true}, TimerCase{false, false, true},
                                           TimerCase{true, true, true}, TimerCase{true, false, false}));

// The rows of the command table that only move the timer or the status already act
// with a session.
TEST_F(SignedOutWorker, WithASessionLocalChangesAndResumeScheduleAPass) {
  worker.session = session_for(worker.settings);
  // A time one second ahead is already set; the local change must replace it with now plus
  // kLocalChangeDelay.
  worker.next_sync_at = clock.steady_now() + std::chrono::seconds(1);
  EXPECT_TRUE(handle_worker_command(worker, commands, WorkerCommand::LocalChanged{}));
  EXPECT_EQ(worker.next_sync_at, clock.steady_now() + kLocalChangeDelay);

  EXPECT_TRUE(handle_worker_command(worker, commands, WorkerCommand::SetPaused{.paused = true}));
  EXPECT_EQ(current().state, SyncState::Paused);
  // Moves the clock while paused, so the resumed time must come from the moment of the resume and
  // not from an earlier one.
  clock.advance(std::chrono::seconds(10));
  EXPECT_TRUE(handle_worker_command(worker, commands, WorkerCommand::SetPaused{.paused = false}));
  EXPECT_EQ(current().state, SyncState::Connected);
  EXPECT_EQ(worker.next_sync_at, clock.steady_now());

  worker.failures = 4;
  EXPECT_TRUE(handle_worker_command(worker, commands, WorkerCommand::SyncNow{}));
  EXPECT_EQ(worker.failures, 0u);

  // The pause flag also arrives inside a full settings update, and must change the shown state
  // just as SetPaused does.
  WorkerSettings paused = worker.settings;
  paused.paused = true;
  EXPECT_TRUE(handle_worker_command(worker, commands, WorkerCommand::UpdateSettings{paused}));
  EXPECT_EQ(current().state, SyncState::Paused);
  paused.paused = false;
  // The session holds its own copy of the device name, so an update has to reach that copy as well
  // as the worker's settings.
  paused.device_name = "desk";
  EXPECT_TRUE(handle_worker_command(worker, commands, WorkerCommand::UpdateSettings{paused}));
  EXPECT_EQ(current().state, SyncState::Connected);
  EXPECT_EQ(worker.session->device_name, "desk");
}

}  // namespace
}  // namespace qmrx::sync
