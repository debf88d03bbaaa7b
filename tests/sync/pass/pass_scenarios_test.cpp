// Whole passes of a signed-in worker against the fake Google server: each scenario sets up
// both sides, runs passes and checks Drive, the notes folder, the state shown, the sync log
// and the retry delay.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/sync_pass_world.h"
#include "sync/db/database.h"
#include "util/log.h"

namespace qmrx::testing {
namespace {

using sync::PlanAction;
using sync::SyncState;

// One row of the table: run sets up the world and does the passes, and the fields after it
// describe what must hold once the last of them is over. Checks on a state in between belong
// inside run.
struct Scenario {
  std::string name;
  // Sets both sides up and runs the passes.
  std::function<void(PassWorld&)> run;
  SyncState state;
  // Lines that must be in the sync log, in this order (other lines may come between).
  std::vector<std::string> log;
  // Seconds to the next automatic pass; -1: none.
  long long retry;
  // An empty list here or in local means that this side is not compared, not that it must be
  // empty. A scenario that cares about such a side looks at it in check.
  std::vector<std::string> drive;
  std::vector<std::string> local;
  // Further checks of this scenario.
  std::function<void(PassWorld&)> check = [](PassWorld&) {};
};

// GoogleTest finds this by argument lookup and prints the scenario's name; otherwise it would
// print the bytes of the struct.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Each search starts after the previous match, so a line wanted twice must be there twice: {x, x}
// is not found in {x, y}. An empty list of wanted lines always matches.
bool has_lines_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  auto at = lines.begin();
  for (const auto& w : wanted) {
    at = std::find(at, lines.end(), w);
    if (at == lines.end()) return false;
    ++at;
  }
  return true;
}

std::string drive_id(PassWorld& w, const std::string& name) { return w.fake.find_by_name(name)->id; }

// Pads to two digits, 7 giving n07.txt and 12 giving n12.txt, so that sorting by name is also
// sorting by number for values below 100.
std::string notes_with_numbers(int i) { return "n" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".txt"; }

const std::string kSummaryTwoDown = "info: sync: 0 up, 2 down, 0 moved, 0 deleted locally, 0 deleted in Drive, 0 conflicts";

// Builds a new table on each call, so the two suites below run from copies of their own. The
// lambdas capture nothing and work on the world they are given, which lets the same row run with
// either applier.
std::vector<Scenario> scenarios() {
  return {
      {"FreshSignInWithDriveContentAndAnEmptyFolder",
       [](PassWorld& w) {
         w.seed_drive({{"a.txt", "alpha"}, {"docs/", ""}, {"docs/b.txt", "beta"}});
         w.run_pass();
       },
       SyncState::Synced,
       {kSummaryTwoDown},
       300,
       {"a.txt=alpha", "docs/b.txt=beta"},
       {"a.txt=alpha", "docs/b.txt=beta"},
       [](PassWorld& w) {
         EXPECT_TRUE(w.db().meta_get(sync::meta_key::last_sync_at).value().has_value());
         EXPECT_TRUE(w.db().meta_get(sync::meta_key::page_token).value().has_value());
         // Two notes were written and the counter moved by one: it goes up once for the pass, not
         // once for each note.
         EXPECT_EQ(w.status().local_change_counter, 1u);
       }},

      {"BothSidesEditedGoesToTheApplierAsAConflict",
       [](PassWorld& w) {
         w.seed_drive({{"a.txt", "one"}});
         w.run_pass();
         // Both edits start from the synced text "one" and happen before the next pass, so neither
         // side can be taken as simply newer.
         w.write_note("a.txt", "mine");
         w.fake.set_content(drive_id(w, "a.txt"), "theirs");
         w.applier->handed.clear();
         w.run_pass();
       },
       SyncState::Conflict,
       {},
       300,
       {},
       {},
       [](PassWorld& w) {
         // Both lists of this row are empty, so the result is checked here: the local text keeps
         // the name a.txt on both sides, and a second note holds the other version.
         const auto local = w.local_notes();
         EXPECT_EQ(local.size(), 2u);
         EXPECT_TRUE(std::ranges::count(local, "a.txt=mine"));
         const auto drive = w.drive_notes();
         EXPECT_TRUE(std::ranges::count(drive, "a.txt=mine"));
         EXPECT_EQ(drive.size(), 2u) << "the copy is uploaded as a note of its own";
         EXPECT_EQ(w.status().open_conflicts.size(), 1u);
       }},

      {"TenDeletionsOfNineteenNotesWaitForTheUserThenGoAheadOnce",
       [](PassWorld& w) {
         w.seed_drive({});
         for (int i = 0; i < 19; ++i) w.write_note(notes_with_numbers(i), "note " + std::to_string(i));
         w.run_pass();
         for (int i = 0; i < 10; ++i) std::filesystem::remove(w.notes() / notes_with_numbers(i));
         // The first pass planned a next one. Clearing it lets the check below show that the
         // waiting pass plans none of its own.
         w.worker.next_sync_at.reset();
         w.run_pass();
         EXPECT_EQ(w.status().state, SyncState::NeedsConfirmation);
         EXPECT_EQ(w.status().large_deletion, (sync::LargeDeletion{10, 19}));
         EXPECT_EQ(w.drive_notes().size(), 19u) << "nothing deleted before the user allows it";
         EXPECT_FALSE(w.worker.next_sync_at) << "no automatic retry";
         // The permission is good for one deletion: the pass that carries it out clears the flag,
         // so a later large deletion is asked about again.
         w.worker.allow_deletion = true;
         w.run_pass();
         EXPECT_FALSE(w.worker.allow_deletion);
       },
       SyncState::Synced,
       {"error: 10 of 19 notes would be deleted; waiting for confirmation",
        "info: sync: 0 up, 0 down, 0 moved, 0 deleted locally, 10 deleted in Drive, 0 conflicts"},
       300,
       {"n10.txt=note 10", "n11.txt=note 11", "n12.txt=note 12", "n13.txt=note 13", "n14.txt=note 14",
        "n15.txt=note 15", "n16.txt=note 16", "n17.txt=note 17", "n18.txt=note 18"},
       {"n10.txt=note 10", "n11.txt=note 11", "n12.txt=note 12", "n13.txt=note 13", "n14.txt=note 14",
        "n15.txt=note 15", "n16.txt=note 16", "n17.txt=note 17", "n18.txt=note 18"},
       [](PassWorld& w) { EXPECT_FALSE(w.status().large_deletion); }},

      {"AnEmptiedNotesFolderWaitsForTheUserWhateverTheCount",
       [](PassWorld& w) {
         w.seed_drive({{"a.txt", "alpha"}, {"docs/", ""}, {"docs/b.txt", "beta"}});
         w.run_pass();
         std::filesystem::remove_all(w.notes());
         // The folder is made again because a missing one is a different case, which ends in Error
         // before any request.
         std::filesystem::create_directories(w.notes());
         w.worker.next_sync_at.reset();
         w.run_pass();
         EXPECT_EQ(w.status().state, SyncState::NeedsConfirmation);
         // Two notes are enough here. The doubt NotesGone comes from finding none of the synced
         // notes, so the question does not depend on how many would be deleted.
         EXPECT_EQ(w.status().large_deletion, (sync::LargeDeletion{2, 2, sync::DeletionDoubt::NotesGone}));
         EXPECT_EQ(w.drive_notes(), (std::vector<std::string>{"a.txt=alpha", "docs/b.txt=beta"}));
         // A new note is no sign that the synced ones were deleted: still asked.
         w.write_note("c.txt", "gamma");
         w.run_pass();
         EXPECT_EQ(w.status().state, SyncState::NeedsConfirmation);
         // c.txt is not uploaded either: while the question is open, the pass applies nothing, not
         // just no deletions. Both waiting passes write the error, so the expected log has it
         // twice.
         EXPECT_EQ(w.drive_notes(), (std::vector<std::string>{"a.txt=alpha", "docs/b.txt=beta"}));
         w.worker.allow_deletion = true;
         w.run_pass();
         EXPECT_EQ(w.status().state, SyncState::Synced);
         EXPECT_EQ(w.drive_notes(), (std::vector<std::string>{"c.txt=gamma"}));
       },
       SyncState::Synced,
       {"error: 2 of 2 notes would be deleted; waiting for confirmation: none of the synced notes is in the notes "
        "folder (a disk not mounted?); nothing is deleted in Google Drive until you allow it",
        "error: 2 of 2 notes would be deleted; waiting for confirmation: none of the synced notes is in the notes "
        "folder (a disk not mounted?); nothing is deleted in Google Drive until you allow it"},
       300,
       {"c.txt=gamma"},
       {"c.txt=gamma"}},

      {"AnInterruptedCreateIsRecoveredWithoutASecondUpload",
       [](PassWorld& w) {
         const std::string root = w.seed_drive({});
         w.run_pass();
         // The upload reached Drive; the program ended before its bookkeeping.
         w.write_note("a.txt", "alpha");
         // The file on the fake Drive and the pending operation below share the Drive id and the
         // uid u-1. With these, the pass can finish the bookkeeping and track the note instead of
         // uploading it again.
         const std::string id = w.fake.add_file("a.txt", root, "alpha", {{"qmrxUid", "u-1"}});
         ASSERT_TRUE(w.db().put_pending_op({"op-1", "create_file", "a.txt", id, "u-1", 0, std::nullopt, std::nullopt}));
         // Leaves just the items of the recovering pass, so that the check can say that no upload
         // was among them.
         w.applier->handed.clear();
         w.run_pass();
       },
       SyncState::Synced,
       {"info: recovered interrupted upload of a.txt"},
       300,
       {"a.txt=alpha"},
       {"a.txt=alpha"},
       [](PassWorld& w) {
         EXPECT_TRUE(w.db().pending_ops().value().empty());
         auto entry = w.db().entry_by_uid("u-1").value();
         ASSERT_TRUE(entry);
         EXPECT_EQ(entry->local_path, "a.txt");
         for (const auto& item : w.applier->handed) EXPECT_NE(item.action, PlanAction::Upload) << item.path;
       }},

      {"AnExpiredPageTokenFallsBackToTheFullListing",
       [](PassWorld& w) {
         const std::string root = w.seed_drive({{"a.txt", "alpha"}});
         w.run_pass();
         w.fake.expire_page_tokens();
         // Added after the token has expired, so the change feed cannot deliver it; b.txt arriving
         // shows that the full listing was done.
         w.fake.add_file("b.txt", root, "beta");
         w.run_pass();
       },
       SyncState::Synced,
       {"warn: change token expired; doing a full listing",
        "info: sync: 0 up, 1 down, 0 moved, 0 deleted locally, 0 deleted in Drive, 0 conflicts"},
       300,
       {"a.txt=alpha", "b.txt=beta"},
       {"a.txt=alpha", "b.txt=beta"}},

      {"ATrashedRootFolderIsSetUpAnewAndTheMirrorRebuilt",
       [](PassWorld& w) {
         const std::string root = w.seed_drive({{"a.txt", "alpha"}});
         w.run_pass();
         w.fake.trash(root);
         w.run_pass();
         // A new root folder was made and its id stored. The local note survives and counts as one
         // upload, so Drive holds a.txt again below the new root.
         EXPECT_NE(w.db().meta_get(sync::meta_key::root_folder_id).value().value(), root);
       },
       SyncState::Synced,
       {"warn: the Quillmarrowex folder in Google Drive was deleted or trashed; local notes are kept and will be "
        "uploaded again",
        "info: creating Quillmarrowex folder in Google Drive",
        "info: sync: 1 up, 0 down, 0 moved, 0 deleted locally, 0 deleted in Drive, 0 conflicts"},
       300,
       {"a.txt=alpha"},
       {"a.txt=alpha"}},

      {"ANetworkErrorGoesOfflineAndBacksOffToTenMinutes",
       [](PassWorld& w) {
         // Written before the first pass, so there is a change to count even though no request
         // ever succeeds.
         w.write_note("a.txt", "alpha");
         FailureScript drop;
         drop.drop_connection = true;
         w.fake.fail("", "/drive/v3", drop, 1000);
         std::vector<long long> delays;
         for (int i = 0; i < 7; ++i) {
           w.run_pass();
           delays.push_back(w.retry_seconds());
         }
         // The wait doubles from 30 s to 480 s, and the 960 s that would come next is cut to 600
         // s. The failure counter keeps rising after that, to 7.
         EXPECT_EQ(delays, (std::vector<long long>{30, 60, 120, 240, 480, 600, 600}));
         EXPECT_EQ(w.worker.failures, 7u);
         EXPECT_EQ(w.status().pending_count, 1u);
       },
       SyncState::Offline,
       {},
       600,
       {},
       {"a.txt=alpha"},
       [](PassWorld& w) { EXPECT_TRUE(w.log_lines().empty()) << "an offline pass writes no line"; }},

      {"ARefusedTokenAsksForSignInWithoutRetrying",
       [](PassWorld& w) {
         w.seed_drive({});
         FailureScript refused;
         refused.status = 401;
         w.fake.fail("", "/drive/v3", refused, 2);
         w.run_pass();
       },
       SyncState::AuthRequired,
       {"error: authentication required: Request had invalid authentication credentials."},
       -1,
       {},
       {},
       [](PassWorld& w) { EXPECT_EQ(w.worker.failures, 0u); }},

      {"AMissingNotesFolderFailsBeforeAnyRequest",
       [](PassWorld& w) {
         w.seed_drive({{"a.txt", "alpha"}});
         std::filesystem::remove_all(w.notes());
         // Seeding may have sent requests; after this, the list holds those of the pass alone.
         w.fake.clear_requests();
         w.run_pass();
         EXPECT_TRUE(w.fake.requests().empty());
         std::filesystem::create_directories(w.notes());
       },
       SyncState::Error,
       {},
       300,
       {},
       {},
       [](PassWorld& w) {
         // The message contains the path of this world's folder, which is not known when the table
         // is built, so the line is checked here and not in the log field.
         const std::string line = "error: notes folder " + w.notes().string() +
                                  " is missing; sync paused to protect your data";
         EXPECT_TRUE(has_lines_in_order(w.log_lines(), {line}));
         // The pass stopped before it looked for the root folder, so no id was stored, although
         // Drive has one.
         EXPECT_FALSE(w.db().meta_get(sync::meta_key::root_folder_id).value());
       }},
  };
}

void run_scenario(const Scenario& s, bool real_applier) {
  PassWorld w(real_applier);
  s.run(w);
  // A failed ASSERT inside run leaves just that lambda. Without this check, the expectations below
  // would go on with a world that is half set up and bury the real failure.
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(w.status().state, s.state);
  EXPECT_TRUE(has_lines_in_order(w.log_lines(), s.log)) << ::testing::PrintToString(w.log_lines());
  EXPECT_EQ(w.retry_seconds(), s.retry);
  if (!s.drive.empty()) {
    EXPECT_EQ(w.drive_notes(), s.drive);
  }
  if (!s.local.empty()) {
    EXPECT_EQ(w.local_notes(), s.local);
  }
  // Runs last, on the same world, so it sees the state that the final pass left.
  s.check(w);
}

class PassScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(PassScenario, EndsAsExpected) { run_scenario(GetParam(), false); }

// The scenario's name becomes part of the test's name, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(TestApplier, PassScenario, ::testing::ValuesIn(scenarios()),
                         [](const auto& info) { return info.param.name; });

// The same table with the program's own applier.
class PassScenarioWithTheApplier : public ::testing::TestWithParam<Scenario> {};

TEST_P(PassScenarioWithTheApplier, EndsAsExpected) { run_scenario(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(RealApplier, PassScenarioWithTheApplier, ::testing::ValuesIn(scenarios()),
                         [](const auto& info) { return info.param.name; });

// The question that stops sync until the user answers is written where the program's other
// warnings go, in the language of the window, as well as into the sync log.
TEST(PassScenarioOutput, ALargeDeletionIsAskedOnStandardErrorToo) {
  struct Case {
    config::Language language;
    std::string line;
  };
  const std::vector<Case> cases{
      {config::Language::en, "10 of 12 notes would be deleted; waiting for confirmation"},
      {config::Language::zh, "此次同步將刪除 10 個筆記（共 12 個），等待你確認"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    PassWorld w;
    w.worker.settings.language = c.language;
    // The session holds a language of its own beside the one in the settings, so both are set
    // before the first pass.
    w.session().language = c.language;
    w.seed_drive({});
    for (int i = 0; i < 12; ++i) w.write_note(notes_with_numbers(i), "note " + std::to_string(i));
    w.run_pass();
    for (int i = 0; i < 10; ++i) std::filesystem::remove(w.notes() / notes_with_numbers(i));
    // Opened after the setup pass, so the comparison below covers the output of the asking pass
    // and allows no line besides the question.
    LogCapture output(log::target::worker);
    w.run_pass();
    ASSERT_EQ(w.status().state, SyncState::NeedsConfirmation);
    EXPECT_EQ(output.lines(), std::vector<std::string>{c.line + "\n"});
  }
}

}  // namespace
}  // namespace qmrx::testing
