// The rules of one pass around the applier: the outcome of a failure, failed items, the
// cycle limit and the pending count, the schedule and the states it leaves.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/sync_pass_world.h"
#include "sync/db/database.h"
#include "sync/db/database_move_journal.h"
#include "sync/pass/pass_outcome.h"
#include "sync/pass/plan_preparation.h"

namespace qmrx::testing {
namespace {

using namespace std::chrono_literals;
using sync::PassFailureOutcome;
using sync::SyncError;
using sync::PlanAction;
using sync::SyncState;
namespace gd = sync::google_drive;

// Covers the mapping on its own, without a pass. Network, rate limit and server errors wait 30 s
// doubled once per earlier failure, up to 600 s: after 4 failures 30 * 16 = 480, after 5 the 960
// is cut to 600. Refused sign-in and a pending confirmation get no retry at all, and the remaining
// kinds wait for the normal interval. The last field says whether a log line is written, which is
// false for network errors alone. The count of 4000000000 checks that the doubling cannot overflow
// on its way to the cap.
TEST(PassFailureOutcome, StateRetryAndLogLineByKind) {
  struct Case {
    SyncError error;
    std::uint32_t failures;
    PassFailureOutcome expected;
  };
  // Longer than the 600 s cap, so a row that expects it cannot be met by a back-off delay.
  const auto interval = 900s;
  const std::vector<Case> cases{
      {SyncError::drive(gd::DriveError::network("down")), 0, {SyncState::Offline, 30s, false}},
      {SyncError::drive(gd::DriveError::network("down")), 4, {SyncState::Offline, 480s, false}},
      {SyncError::drive(gd::DriveError::network("down")), 5, {SyncState::Offline, 600s, false}},
      {SyncError::drive(gd::DriveError::network("down")), 4000000000u, {SyncState::Offline, 600s, false}},
      {SyncError::drive(gd::DriveError::rate_limited("slow")), 2, {SyncState::Error, 120s, true}},
      {SyncError::drive(gd::DriveError::server(503, "x")), 1, {SyncState::Error, 60s, true}},
      {SyncError::drive(gd::DriveError::auth("no")), 3, {SyncState::AuthRequired, std::nullopt, true}},
      {SyncError::drive(gd::DriveError::not_found()), 3, {SyncState::Error, interval, true}},
      {SyncError::drive(gd::DriveError::change_token_expired()), 0, {SyncState::Error, interval, true}},
      {SyncError::needs_confirmation(12, 15), 0, {SyncState::NeedsConfirmation, std::nullopt, true}},
      {SyncError::other("disk"), 2, {SyncState::Error, interval, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sync::pass_failure_outcome(c.error, c.failures, interval), c.expected)
        << sync::sync_error_message(config::Language::en, c.error) << " after " << c.failures;
  }
}

TEST(PassRules, ARateLimitAfterTwoNetworkFailuresSharesTheBackOffAndLogsInChinese) {
  PassWorld w;
  w.worker.settings.language = config::Language::zh;
  w.seed_drive({});
  FailureScript drop;
  drop.drop_connection = true;
  // The 1000 outlasts both passes below, so the script stays in force until clear_failures.
  w.fake.fail("", "/drive/v3", drop, 1000);
  w.run_pass();
  w.run_pass();
  // The second failure in a row: 30 s, then 60 s.
  EXPECT_EQ(w.retry_seconds(), 60);
  w.fake.clear_failures();
  FailureScript limited;
  limited.status = 429;
  // The next pass uses up both failures, which is why the pass after it succeeds without
  // clear_failures.
  w.fake.fail("", "/drive/v3", limited, 2);
  w.run_pass();
  EXPECT_EQ(w.status().state, SyncState::Error);
  // The third failure in a row, though of another kind: one counter serves both, so the delay is
  // 30 * 4 = 120 s. A counter for each kind would give 30 s here.
  EXPECT_EQ(w.retry_seconds(), 120);
  // One line for three failed passes, since the two network failures write nothing to the sync
  // log.
  EXPECT_EQ(w.log_lines(), std::vector<std::string>{"error: Google Drive 請求過於頻繁，稍後會自動重試。"});
  EXPECT_EQ(w.status().last_error, "Google Drive 請求過於頻繁，稍後會自動重試。");
  w.run_pass();
  EXPECT_EQ(w.status().state, SyncState::Synced);
  // A pass that succeeds sets the counter back, so the next failure starts at 30 s again.
  EXPECT_EQ(w.worker.failures, 0u);
}

// A failed pass and a successful one are both run, because each has its own delay to set when auto
// sync is on. The value -1 means that no next pass is planned.
TEST(PassRules, WithAutoSyncOffNothingIsScheduled) {
  PassWorld w;
  w.worker.settings.auto_sync = false;
  FailureScript drop;
  drop.drop_connection = true;
  w.fake.fail("", "/drive/v3", drop, 1000);
  w.run_pass();
  w.fake.clear_failures();
  EXPECT_EQ(w.status().state, SyncState::Offline);
  EXPECT_EQ(w.retry_seconds(), -1);
  // The failed pass did not count as a failure either, so no back-off builds up while auto sync is
  // off.
  EXPECT_EQ(w.worker.failures, 0u);
  w.seed_drive({});
  w.run_pass();
  EXPECT_EQ(w.status().state, SyncState::Synced);
  EXPECT_EQ(w.retry_seconds(), -1);
}

TEST(PassRules, AnEarlierNextPassStaysAndNoSessionOrPauseDoesNothing) {
  PassWorld w;
  w.seed_drive({});
  // A pass may bring the next one forward but not push it back: 3 s is earlier than the interval
  // of 300 s and stays, while the 3000 s set below is later and is replaced by 300.
  w.worker.next_sync_at = w.clock.steady_now() + 3s;
  w.run_pass();
  EXPECT_EQ(w.retry_seconds(), 3);
  w.worker.next_sync_at = w.clock.steady_now() + 3000s;
  w.run_pass();
  EXPECT_EQ(w.retry_seconds(), 300);

  w.worker.settings.paused = true;
  w.worker.allow_deletion = true;
  // Cleared first, so that the -1 at the end shows that a paused pass plans nothing, not even a
  // later attempt.
  w.worker.next_sync_at.reset();
  const auto before = w.status();
  w.run_pass();
  EXPECT_EQ(w.status(), before);
  // The user's permission to delete is not used up by a pass that did nothing; it still holds when
  // sync resumes.
  EXPECT_TRUE(w.worker.allow_deletion);
  EXPECT_EQ(w.retry_seconds(), -1);
}

// A not-found error concerns one item, so the pass carries on with the others, unlike the network
// error in the next test.
TEST(PassRules, AFailedItemIsLoggedLeftOutOfLaterCyclesAndCounted) {
  PassWorld w;
  w.seed_drive({});
  w.write_note("a.txt", "alpha");
  w.write_note("b.txt", "beta");
  int a_tries = 0;
  // The hook stands in front of the applier: it fails a.txt and hands the rest on, so b.txt is
  // really uploaded and changes the next cycle's plan.
  w.apply = [&](sync::DriveSession& s, const std::string& root, const sync::PlanItem& item, sync::SyncStats& stats)
      -> sync::SyncResult<sync::ApplyOutcome> {
    if (item.path == "a.txt") {
      ++a_tries;
      return std::unexpected(SyncError::drive(gd::DriveError::not_found()));
    }
    return (*w.applier)(s, root, item, stats);
  };
  w.run_pass();
  // The pass plans again after its first cycle, and a.txt is still unsynced then. One try shows
  // that the failed item was skipped in that later plan.
  EXPECT_EQ(a_tries, 1);
  EXPECT_EQ(w.status().state, SyncState::Synced);
  EXPECT_EQ(w.status().last_error, "1 item(s) could not be synced; see the log");
  // The pending item is a.txt: being left out of later cycles does not make it count as done.
  EXPECT_EQ(w.status().pending_count, 1u);
  // The error line comes first and the summary last. The summary counts one upload, that of b.txt,
  // as the failed item does not add to the counters.
  EXPECT_EQ(w.log_lines(),
            (std::vector<std::string>{"error: upload a.txt failed: not found",
                                      "info: sync: 1 up, 0 down, 0 moved, 0 deleted locally, 0 deleted in Drive, 0 conflicts"}));
  w.run_pass();
  EXPECT_EQ(a_tries, 2) << "the next pass tries it again";
}

// A network error from an item stops the whole pass, and the items applied before it are not
// undone.
TEST(PassRules, AnItemThatEndsThePassKeepsWhatWentBefore) {
  PassWorld w;
  w.seed_drive({});
  w.write_note("a.txt", "alpha");
  w.write_note("b.txt", "beta");
  w.apply = [&](sync::DriveSession& s, const std::string& root, const sync::PlanItem& item, sync::SyncStats& stats)
      -> sync::SyncResult<sync::ApplyOutcome> {
    if (item.path == "b.txt") return std::unexpected(SyncError::drive(gd::DriveError::network("gone")));
    return (*w.applier)(s, root, item, stats);
  };
  w.run_pass();
  EXPECT_EQ(w.status().state, SyncState::Offline);
  EXPECT_EQ(w.drive_notes(), std::vector<std::string>{"a.txt=alpha"});
  // The time of the last sync is written by a pass that gets to its end. This one did not, so the
  // key is still unset.
  EXPECT_FALSE(w.db().meta_get(sync::meta_key::last_sync_at).value());
  // b.txt alone is left; a.txt was uploaded and recorded before the error.
  EXPECT_EQ(w.status().pending_count, 1u);
}

// A pass plans and applies again until the plan is empty, and this applier never lets that happen.
// The limit of eight cycles is what ends the pass.
TEST(PassRules, AfterTheEighthCycleThePendingCountIsComputed) {
  PassWorld w;
  w.seed_drive({});
  w.write_note("a.txt", "alpha");
  int calls = 0;
  // Reports success without doing anything: the plan never empties.
  w.apply = [&](sync::DriveSession&, const std::string&, const sync::PlanItem&, sync::SyncStats&)
      -> sync::SyncResult<sync::ApplyOutcome> {
    ++calls;
    return sync::ApplyOutcome::Applied;
  };
  w.run_pass();
  // One item in each plan and eight cycles give eight calls.
  EXPECT_EQ(calls, 8);
  EXPECT_EQ(w.status().state, SyncState::Synced);
  EXPECT_EQ(w.status().pending_count, 1u) << "never 0 while a change waits";
  // Reaching the cycle limit still counts as a finished pass, so the time is stored even though a
  // change is waiting.
  EXPECT_TRUE(w.db().meta_get(sync::meta_key::last_sync_at).value());
  EXPECT_TRUE(w.log_lines().empty()) << "no counter moved, so no summary";
}

TEST(PassRules, ATooLargeNoteGoneFromDriveIsSettledOnce) {
  PassWorld w;
  w.seed_drive({{"big.txt", "small"}});
  w.run_pass();
  // 2 << 20 is 2,097,152 bytes, above the size limit of this world. The note was synced while it
  // was small, so the database still has an entry for it.
  w.write_note("big.txt", std::string(2 << 20, 'x'));
  w.fake.trash(w.fake.find_by_name("big.txt")->id);
  w.applier->handed.clear();
  w.run_pass();
  ASSERT_EQ(w.applier->handed.size(), 1u);
  // Forget drops the tracking and leaves the file alone: the oversized note is neither uploaded
  // again nor deleted to follow Drive.
  EXPECT_EQ(w.applier->handed[0].action, sync::PlanAction::Forget);
  w.applier->handed.clear();
  w.run_pass();
  // If the entry had stayed behind, the same item would be planned again in this pass and in later
  // ones.
  EXPECT_TRUE(w.applier->handed.empty());
  EXPECT_EQ(w.local_notes().size(), 1u) << "the note stays";
}

TEST(PassRules, AnEmptyFolderThatIsNotTheSyncedOneFailsBeforeAnyRequest) {
  PassWorld w;
  w.seed_drive({{"a.txt", "alpha"}});
  w.run_pass();
  ASSERT_EQ(w.local_notes().size(), 1u);
  // The notes folder setting now names an empty folder (an unmounted disk, say) while the
  // database still tracks the notes of the other one.
  ASSERT_TRUE(w.db().meta_set(sync::meta_key::notes_dir, (w.dir / "elsewhere").string()));
  // Both conditions are needed for this error. In the scenarios of pass_scenarios_test.cpp, a
  // folder emptied while its recorded path is left unchanged ends in NeedsConfirmation instead.
  std::filesystem::remove(w.notes() / "a.txt");
  // Drops the requests of the setup pass, so that the check below sees those of the failing pass
  // alone.
  w.fake.clear_requests();
  w.run_pass();
  EXPECT_EQ(w.status().state, SyncState::Error);
  EXPECT_TRUE(w.fake.requests().empty());
  EXPECT_EQ(w.drive_notes(), std::vector<std::string>{"a.txt=alpha"});
}

// An unchanged pass reuses its last empty plan; every kind of change still reaches the plan.
TEST(PassRules, ARememberedEmptyPlanGivesWayToEveryChange) {
  struct Change {
    const char* name;
    std::function<void(PassWorld&)> make;
    PlanAction expected;
  };
  const std::vector<Change> changes{
      {"local edit", [](PassWorld& w) { w.write_note("a.txt", "edited here"); }, PlanAction::PushContent},
      {"Drive edit", [](PassWorld& w) { w.fake.set_content(w.fake.find_by_name("a.txt")->id, "edited there"); },
       PlanAction::PullContent},
      {"move journalled by the window",
       [](PassWorld& w) {
         // The file is moved on disk and the move is journalled through the worker's connection,
         // not the pass's own, so the remembered plan has to give way to a write made elsewhere.
         std::filesystem::rename(w.notes() / "a.txt", w.notes() / "b.txt");
         ASSERT_TRUE(w.worker.db->record_local_move("a.txt", "b.txt"));
       },
       PlanAction::MoveRemote},
      {"new local note", [](PassWorld& w) { w.write_note("c.txt", "new"); }, PlanAction::Upload},
  };
  for (const auto& change : changes) {
    PassWorld w;
    w.seed_drive({{"a.txt", "alpha"}});
    // The first pass downloads the note and the second finds nothing to do. The check on plan_memo
    // makes sure there is a remembered plan to give way; without it the test could succeed with no
    // plan kept at all.
    w.run_pass();
    w.run_pass();
    ASSERT_TRUE(w.session().plan_memo) << change.name;
    // Forgets the download, so that front() below is the first action after the change.
    w.applier->handed.clear();
    change.make(w);
    w.run_pass();
    ASSERT_FALSE(w.applier->handed.empty()) << change.name;
    EXPECT_EQ(w.applier->handed.front().action, change.expected) << change.name;
  }
}

// Notes the pass wrote are too new for the cache at first; the first quiet pass that
// reads them stores their times, though it reuses its remembered empty plan, so the
// passes after it read none of them.
TEST(PassRules, AQuietPassStoresTheCacheRowsItHadToReadAgain) {
  // With true the world uses the program's own applier.
  PassWorld w(true);
  w.seed_drive({{"a.txt", "alpha"}, {"docs/", ""}, {"docs/b.txt", "beta"}});
  w.run_pass();
  ASSERT_EQ(w.local_notes().size(), 2u);
  ASSERT_TRUE(w.session().plan_memo) << "the download's last cycle found nothing to do";
  // As a later pass finds them: written long enough ago to be trusted.
  const auto an_hour_ago = std::filesystem::file_time_type::clock::now() - 1h;
  // The contents stay the same but the times no longer match what was stored, so the next pass
  // must read both notes and still finds nothing to sync.
  for (const char* note : {"a.txt", "docs/b.txt"}) std::filesystem::last_write_time(w.notes() / note, an_hour_ago);
  const auto memo = w.session().plan_memo;
  w.run_pass();
  ASSERT_EQ(w.session().plan_memo, memo) << "the remembered empty plan was reused";
  const auto cache = w.db().local_cache().value();
  ASSERT_EQ(cache.size(), 2u);
  for (const auto& [path, row] : cache) {
    struct stat st {};
    ASSERT_EQ(::stat((w.notes() / path).c_str(), &st), 0);
    // Seconds and nanoseconds joined into one count: 5 s and 7 ns become 5,000,000,007. A row
    // without a trusted time would not match.
    EXPECT_EQ(row.mtime_ns, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec) << path;
  }
  // The memo follows its own write: the pass after it still reuses the plan.
  w.run_pass();
  EXPECT_EQ(w.session().plan_memo, memo);
}

// The applier gives the notes it writes a settled time, so the pass's own last scan
// already stores their digests with their times: no later quiet pass reads them again.
TEST(PassRules, NotesThePassWroteAreCachedWithTheirTimesAtOnce) {
  // In the download case the second pass is quiet. In the update case the second pass is the one
  // that writes a.txt, and no pass follows it, so the matching time must have been stored by the
  // very pass that wrote the note.
  struct Case {
    const char* name;
    std::function<void(PassWorld&)> drive_change;
  };
  const std::vector<Case> cases{
      {"download", [](PassWorld&) {}},
      {"pulled update", [](PassWorld& w) { w.fake.set_content(w.fake.find_by_name("a.txt")->id, "edited there"); }},
  };
  for (const auto& c : cases) {
    PassWorld w(true);
    w.seed_drive({{"a.txt", "alpha"}, {"docs/", ""}, {"docs/b.txt", "beta"}});
    w.run_pass();
    c.drive_change(w);
    w.run_pass();
    ASSERT_EQ(w.local_notes().size(), 2u) << c.name;
    const auto cache = w.db().local_cache().value();
    ASSERT_EQ(cache.size(), 2u) << c.name;
    for (const auto& [path, row] : cache) {
      struct stat st {};
      ASSERT_EQ(::stat((w.notes() / path).c_str(), &st), 0);
      EXPECT_EQ(row.mtime_ns, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec) << c.name << " " << path;
    }
  }
}

// Another notes folder was chosen and a note renamed there while a pass for this folder
// still runs: that move is not this pass's; one made here is.
TEST(PassRules, APassReplaysOnlyTheMovesJournalledForItsNotesFolder) {
  PassWorld w;
  w.seed_drive({{"a.txt", "alpha"}});
  w.run_pass();
  // The move carries the text of another folder. If this pass replayed it, the entry of a.txt
  // would be renamed to b.txt, a file that does not exist here.
  ASSERT_TRUE(w.db().record_local_move("a.txt", "b.txt", sync::journal_folder_text(w.dir / "elsewhere")));
  // An edit here keeps the note from being found again by its content.
  w.write_note("a.txt", "edited here");
  w.applier->handed.clear();
  w.run_pass();
  // One plain edit under the old name, with the entry still at a.txt, shows that the foreign move
  // was left alone.
  ASSERT_EQ(w.applier->handed.size(), 1u);
  EXPECT_EQ(w.applier->handed[0].action, PlanAction::PushContent);
  EXPECT_EQ(w.applier->handed[0].path, "a.txt");
  EXPECT_TRUE(w.db().entry_by_local_path("a.txt").value());

  std::filesystem::rename(w.notes() / "a.txt", w.notes() / "c.txt");
  // The same kind of record, this time with this folder's own text, is replayed: the entry follows
  // the file to c.txt and the plan moves the Drive item instead of uploading a new one.
  ASSERT_TRUE(w.db().record_local_move("a.txt", "c.txt", sync::journal_folder_text(w.notes())));
  w.applier->handed.clear();
  w.run_pass();
  ASSERT_FALSE(w.applier->handed.empty());
  EXPECT_EQ(w.applier->handed.front().action, PlanAction::MoveRemote);
  EXPECT_EQ(w.applier->handed.front().path, "c.txt");
}

// Moved in the window after the scan, the note is not where the deletion looks: it stays
// tracked, and the next cycle deletes it under its new name instead of uploading it again.
TEST(PassRules, ANoteMovedWhileThePassDeletesItForDriveGoesUnderItsNewName) {
  // One target stays in the same folder and the other is in a folder that does not exist yet.
  for (const std::string to : {"renamed.txt", "folder/renamed.txt"}) {
    SCOPED_TRACE(to);
    PassWorld w(true);
    w.seed_drive({});
    w.write_note("note.txt", "text");
    w.run_pass();
    w.fake.remove(w.fake.find_by_name("note.txt")->id);
    // A copy of the applier in place before the hook. The hook calls this copy; calling w.apply
    // from inside would reach the hook itself again.
    const sync::ApplyFn inner = w.apply;
    w.apply = [&w, inner, to](sync::DriveSession& session, const std::string& root, const sync::PlanItem& item,
                              sync::SyncStats& stats) {
      if (item.action == PlanAction::DeleteLocal && item.path == "note.txt") {
        // Needed for folder/renamed.txt, as a rename does not create the folder it moves into. For
        // renamed.txt the parent is the notes folder and nothing happens.
        std::filesystem::create_directories((w.notes() / to).parent_path());
        std::filesystem::rename(w.notes() / "note.txt", w.notes() / to);
        // The rename and its journal row are both in place before the deletion runs, so the
        // applier finds no note.txt while the next cycle can learn the new name.
        sync::journal_local_move(w.db(), "note.txt", to, sync::journal_folder_text(w.notes()));
      }
      return inner(session, root, item, stats);
    };
    w.run_pass();
    w.apply = inner;
    // One more pass, without the hook, must not bring the note back on either side.
    w.run_pass();
    EXPECT_EQ(w.drive_notes(), std::vector<std::string>{});
    EXPECT_EQ(w.local_notes(), std::vector<std::string>{});
    EXPECT_EQ(w.status().state, SyncState::Synced);
  }
}

TEST(PendingCount, WithoutARootFolderCountsWhatAScanWouldTakeUp) {
  PassWorld w;
  std::filesystem::create_directories(w.notes() / "one");
  std::filesystem::create_directories(w.notes() / "two");
  w.write_note("a.txt", "a");
  w.write_note("one/b.txt", "b");
  w.write_note("two/c.txt", "c");
  w.write_note("huge.txt", std::string(2 << 20, 'x'));
  // Two folders and three notes make 5. huge.txt is over the size limit and is not counted, or the
  // result would be 6.
  EXPECT_EQ(sync::count_pending_changes(w.session()).value(), 5u);
}

}  // namespace
}  // namespace qmrx::testing
