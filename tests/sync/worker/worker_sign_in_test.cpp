// The worker signed in against the fake Google server: the browser sign-in with what it
// leaves behind, a stored account at start, the account change, sign-out, the commands that
// depend on a session, and the settings that touch the session.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "support/fake_google.h"
#include "support/memory_credential_store.h"
#include "sync/db/database.h"
#include "sync/google_drive/about.h"
#include "sync/worker/worker.h"
#include "sync/worker/worker_handle.h"
#include "sync/worker/worker_test_support.h"

namespace qmrx::sync {
namespace {

using namespace std::chrono_literals;
using qmrx::testing::BrowserScript;
using qmrx::testing::FailureScript;
using qmrx::testing::FakeGoogle;
using qmrx::testing::MemoryCredentialStore;
using testing_support::FakeClock;
using testing_support::set_up_worker;
using testing_support::TempDir;

// Adds the fake's client id to the base settings, which have none and would keep the worker signed
// out. The language is fixed because the tests compare English message texts.
WorkerSettings fake_client_settings(const std::filesystem::path& root) {
  WorkerSettings s = testing_support::base_worker_settings(root);
  s.client_id = std::string(FakeGoogle::kClientId);
  s.language = Language::en;
  return s;
}

// Builds a script in one expression, which the parameter table further down needs; fields that
// `set` leaves alone keep their defaults.
BrowserScript browser_script(const std::function<void(BrowserScript&)>& set) {
  BrowserScript script;
  set(script);
  return script;
}

FailureScript status_reply(int status) {
  FailureScript script;
  script.status = status;
  return script;
}

// Every Google address of the process points at the fake while a test runs.
class FakeGoogleBase {
 public:
  // The 1 lets setenv replace a value already in the environment. The variable is process-wide, so
  // two fakes cannot be in use at the same time.
  explicit FakeGoogleBase(const FakeGoogle& fake) { ::setenv("QMRX_GOOGLE_TEST_BASE", fake.base_url().c_str(), 1); }
  ~FakeGoogleBase() { ::unsetenv("QMRX_GOOGLE_TEST_BASE"); }
};

// Runs the worker on the test thread. A test first puts in place what the start should find
// (token, meta rows, settings), then calls worker_start, then hands commands to
// handle_worker_command. Commands meant to arrive during the browser wait are queued in `commands`
// beforehand, because the sign-in blocks the thread.
class SignInWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    // The wake callback is empty: the tests read the status themselves once a command has
    // returned.
    const auto ready = set_up_worker(worker, dir.path(), clock, StatusHandle{status, [] {}});
    ASSERT_TRUE(ready) << ready.error().to_string();
    // set_up_worker has just filled in the base settings without a client, so this has to come
    // after it.
    worker.settings = fake_client_settings(dir.path());
    worker.http = std::make_shared<google_drive::HttpClient>();
    worker.credentials = &store;
    worker.sign_in_options.open_browser = fake.browser();
    // Bounds the wait for the redirect, so a browser that never answers cannot hang the test run.
    worker.sign_in_options.time_limit = 30s;
  }

  SyncStatus current() const { return status->clone(); }
  // Returns after the whole sign-in, including the commands held back during the wait. False means
  // the worker is to end.
  bool sign_in() { return handle_worker_command(worker, commands, WorkerCommand::SignIn{}); }
  // A failed read also becomes nullopt, so an empty result does not tell an error from a missing
  // key.
  std::optional<std::string> meta(std::string_view key) { return worker.db->meta_get(key).value_or(std::nullopt); }
  // Reads at most 20 lines, in the order recent_log gives them; a failed read looks like an empty
  // log.
  std::vector<std::string> log_messages() {
    std::vector<std::string> messages;
    for (const auto& row : worker.db->recent_log(20).value_or(std::vector<SyncLogLine>{})) messages.push_back(row.message);
    return messages;
  }

  // The declaration order matters. `base` needs the fake's address when it is built, and the
  // worker holds plain pointers to `clock` and `store`, so it comes after them and is destroyed
  // before them. It also goes before `dir` removes the folder with its database.
  FakeGoogle fake;
  FakeGoogleBase base{fake};
  TempDir dir;
  FakeClock clock;
  MemoryCredentialStore store;
  SyncStatusPtr status = std::make_shared<SharedSyncStatus>();
  SyncWorker worker;
  CommandReceiver commands;
};

TEST_F(SignInWorker, BrowserSignInConnectsStoresAndSchedulesAPass) {
  fake.set_account("ann@example.com", "Ann");
  worker_start(worker);
  EXPECT_TRUE(current().oauth_configured);
  EXPECT_TRUE(current().credential_store_available);

  EXPECT_TRUE(sign_in());

  const SyncStatus s = current();
  EXPECT_EQ(s.state, SyncState::Connected);
  EXPECT_EQ(s.account_email, "ann@example.com");
  EXPECT_FALSE(s.last_error);
  ASSERT_TRUE(worker.signed_in());
  ASSERT_TRUE(store.token);
  // Asks the fake itself, so a stored text that is not a live token would fail here.
  EXPECT_TRUE(fake.refresh_token_valid(*store.token));
  // Filled when the credential store refuses the token, as in
  // NoCredentialStoreStillSignsInForTheRun.
  EXPECT_FALSE(worker.unstored_refresh_token);
  EXPECT_EQ(meta(meta_key::account_email), "ann@example.com");
  // The fake clock has not moved, so equality means that the pass is due at once.
  EXPECT_EQ(worker.next_sync_at, clock.steady_now());
  EXPECT_NE(fake.last_visit().body.find("<"), std::string::npos);  // the browser got the closing page
  // The sign-in's access token is used as it is: no refresh grant was needed.
  EXPECT_EQ(fake.token_grants("refresh_token"), 0);
  EXPECT_EQ(worker.session->notes_dir, worker.settings.notes_dir);
}

TEST_F(SignInWorker, StartWithAStoredTokenIsSignedInWithoutABrowser) {
  fake.set_account("ann@example.com", "Ann");
  // Must be in the store before worker_start, which reads it to build the session.
  store.token = fake.issue_refresh_token();
  ASSERT_TRUE(worker.db->meta_set(meta_key::account_email, "ann@example.com"));
  worker_start(worker);
  EXPECT_TRUE(worker.signed_in());
  EXPECT_EQ(current().state, SyncState::Connected);
  EXPECT_EQ(current().account_email, "ann@example.com");
  EXPECT_EQ(worker.next_sync_at, clock.steady_now());
  // A browser sign-in would have sent a request to this path.
  EXPECT_TRUE(fake.requests_to("/o/oauth2").empty());
}

// A valid token alone is not enough: without a client id the start builds no session.
TEST_F(SignInWorker, StoredTokenWithoutClientStaysLocal) {
  store.token = fake.issue_refresh_token();
  worker.settings.client_id.clear();
  worker_start(worker);
  EXPECT_FALSE(worker.signed_in());
  EXPECT_EQ(current().state, SyncState::LocalOnly);
  EXPECT_FALSE(current().oauth_configured);
}

TEST_F(SignInWorker, CancelDuringTheWaitGoesBackWithoutError) {
  // With no redirect coming, the queued cancel is what ends the wait, well before the 30 s limit.
  worker.sign_in_options.open_browser = fake.browser(browser_script([](auto& b) { b.never_redirect = true; }));
  worker_start(worker);
  commands.send(WorkerCommand::CancelSignIn{});
  EXPECT_TRUE(sign_in());
  EXPECT_EQ(current().state, SyncState::LocalOnly);
  // A cancel by the user is not a failure, unlike the refused redirects below, which do set
  // last_error.
  EXPECT_FALSE(current().last_error);
  EXPECT_FALSE(worker.signed_in());
  EXPECT_FALSE(store.token);
}

TEST_F(SignInWorker, ShutdownDuringTheWaitEndsTheWorkerAndDropsTheRest) {
  worker.sign_in_options.open_browser = fake.browser(browser_script([](auto& b) { b.never_redirect = true; }));
  worker_start(worker);
  // Queued ahead of the shutdown on purpose: the wait reads it first and sets it aside for later,
  // and then meets the shutdown.
  commands.send(WorkerCommand::SetPaused{.paused = true});
  commands.send(WorkerCommand::Shutdown{});
  EXPECT_FALSE(sign_in());
  // On shutdown the earlier state is not put back, in contrast to a cancel.
  EXPECT_EQ(current().state, SyncState::SigningIn);
  EXPECT_FALSE(worker.settings.paused);  // the deferred command was dropped
  EXPECT_FALSE(store.token);
}

// Here the browser does answer. The pause must not stop the sign-in under way, and has to take
// effect once the session exists.
TEST_F(SignInWorker, CommandsDuringTheWaitRunAfterItInOrder) {
  worker_start(worker);
  commands.send(WorkerCommand::SetPaused{.paused = true});
  commands.send(WorkerCommand::LocalChanged{});
  EXPECT_TRUE(sign_in());
  EXPECT_TRUE(worker.signed_in());
  EXPECT_TRUE(worker.settings.paused);
  // The LocalChanged that follows the pause does not lift it.
  EXPECT_EQ(current().state, SyncState::Paused);
  // Both commands were consumed within the one sign_in() call, so none is left to run a second
  // time.
  EXPECT_FALSE(commands.try_recv());
}

// A pause set before the start outranks Connected in the shown state, though the session is there.
TEST_F(SignInWorker, SigningInWhilePausedShowsPaused) {
  worker.settings.paused = true;
  worker_start(worker);
  EXPECT_TRUE(sign_in());
  EXPECT_EQ(current().state, SyncState::Paused);
}

// `before` is both the state set ahead of the sign-in and the one expected after it; `error` is
// compared as a whole text.
struct HostileCase {
  const char* name;
  BrowserScript script;
  SyncState before;
  std::string error;
};

class HostileRedirect : public SignInWorker, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileRedirect, EndsSignedOutWithNothingStored) {
  const HostileCase& c = GetParam();
  worker.sign_in_options.open_browser = fake.browser(c.script);
  // Kept short for IdleConnectionThenDenied: the silent connection has to be given up before the
  // real redirect can be served.
  worker.sign_in_options.connection_read_timeout = 200ms;
  worker_start(worker);
  // Written after worker_start, because the start sets a state of its own.
  status->write([&](SyncStatus& s) { s.state = c.before; });
  EXPECT_TRUE(sign_in());
  EXPECT_EQ(current().state, c.before);
  EXPECT_EQ(current().last_error, c.error);
  EXPECT_FALSE(worker.signed_in());
  EXPECT_FALSE(store.token);
  EXPECT_FALSE(meta(meta_key::account_email));
}

// A missing state gives the same error as a wrong one. MissingState begins at Offline to show that
// the earlier state is restored and not simply replaced by LocalOnly. The case names become part
// of the test names, so GoogleTest wants them unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Redirects, HostileRedirect,
    ::testing::Values(
        HostileCase{"Denied", browser_script([](auto& b) { b.deny = true; }), SyncState::LocalOnly,
                    "Google returned an error: access_denied"},
        HostileCase{"WrongState", browser_script([](auto& b) { b.replace_state = "forged"; }), SyncState::LocalOnly,
                    "state mismatch: possible CSRF, sign-in aborted"},
        HostileCase{"MissingState", browser_script([](auto& b) { b.drop_state = true; }), SyncState::Offline,
                    "state mismatch: possible CSRF, sign-in aborted"},
        HostileCase{"IdleConnectionThenDenied", browser_script([](auto& b) { b.deny = b.idle_connection_first = true; }),
                    SyncState::LocalOnly, "Google returned an error: access_denied"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

TEST_F(SignInWorker, AnotherAccountResetsTheSyncStateAndThePermission) {
  fake.set_account("bob@example.com", "Bob");
  // Differs from the fake's address in the capital B alone, which is enough to count as another
  // account: the comparison is case-sensitive.
  ASSERT_TRUE(worker.db->meta_set(meta_key::account_email, "Bob@example.com"));
  // Stands for the whole sync state in these tests: if the row is gone, a reset has taken place.
  ASSERT_TRUE(worker.db->meta_set(meta_key::root_folder_id, "old-root"));
  worker.allow_deletion = true;
  worker_start(worker);
  EXPECT_TRUE(sign_in());
  EXPECT_EQ(current().state, SyncState::Connected);
  EXPECT_FALSE(meta(meta_key::root_folder_id));
  EXPECT_EQ(meta(meta_key::account_email), "bob@example.com");
  // The permission to delete was given for the earlier account and must not carry over to the new
  // one.
  EXPECT_FALSE(worker.allow_deletion);
  const auto messages = log_messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], "account changed from Bob@example.com to bob@example.com; local notes are kept and merged");
}

// Counterpart to the test above: with an identical address nothing is reset and no account change
// is logged.
TEST_F(SignInWorker, SameAccountAgainKeepsTheSyncState) {
  fake.set_account("ann@example.com", "Ann");
  ASSERT_TRUE(worker.db->meta_set(meta_key::account_email, "ann@example.com"));
  ASSERT_TRUE(worker.db->meta_set(meta_key::root_folder_id, "root"));
  worker_start(worker);
  EXPECT_TRUE(sign_in());
  EXPECT_EQ(meta(meta_key::root_folder_id), "root");
  EXPECT_TRUE(log_messages().empty());
}

TEST_F(SignInWorker, FailingAccountQueryOnAFreshDatabaseStillSignsIn) {
  // With no account on record there is no sync state that could belong to someone else, so the
  // sign-in may go through without knowing the address.
  fake.fail("GET", "/drive/v3/about", status_reply(400));
  worker_start(worker);
  EXPECT_TRUE(sign_in());
  EXPECT_TRUE(worker.signed_in());
  EXPECT_EQ(current().state, SyncState::Connected);
  EXPECT_FALSE(meta(meta_key::account_email));
}

// With an account on record, an unconfirmed sign-in might belong to a different one and mix two
// sync states. The new tokens are therefore given up, and the old session, stored token and state
// stay.
TEST_F(SignInWorker, FailingAccountQueryOnASwitchKeepsThePreviousAccount) {
  fake.set_account("ann@example.com", "Ann");
  store.token = fake.issue_refresh_token();
  ASSERT_TRUE(worker.db->meta_set(meta_key::account_email, "ann@example.com"));
  ASSERT_TRUE(worker.db->meta_set(meta_key::root_folder_id, "root"));
  worker_start(worker);
  ASSERT_TRUE(worker.signed_in());
  const auto previous_tokens = worker.session->tokens;
  const std::string previous_token = *store.token;
  // Differs from the Connected that a successful sign-in sets, so the check below can tell that
  // the old state came back.
  status->write([](SyncStatus& s) { s.state = SyncState::Synced; });

  // Set after the start, so that the second sign-in is what runs into it.
  fake.fail("GET", "/drive/v3/about", status_reply(400));
  EXPECT_TRUE(sign_in());

  ASSERT_TRUE(worker.signed_in());
  // Compares the handles: the same object must still be in place, not one rebuilt from the same
  // token.
  EXPECT_EQ(worker.session->tokens, previous_tokens);
  EXPECT_EQ(store.token, previous_token);
  EXPECT_EQ(current().state, SyncState::Synced);
  ASSERT_TRUE(current().last_error);
  EXPECT_TRUE(current().last_error->starts_with("could not confirm the Google account")) << *current().last_error;
  EXPECT_EQ(meta(meta_key::root_folder_id), "root");
}

// An account on record but no stored token is the situation after a sign-out. The address cannot
// be confirmed here either, and there is no earlier session to return to, so the worker ends
// signed out with an error.
TEST_F(SignInWorker, FailingAccountQueryAfterASignOutStaysSignedOut) {
  ASSERT_TRUE(worker.db->meta_set(meta_key::account_email, "ann@example.com"));
  worker_start(worker);
  fake.fail("GET", "/drive/v3/about", status_reply(400));
  EXPECT_TRUE(sign_in());
  EXPECT_FALSE(worker.signed_in());
  EXPECT_EQ(current().state, SyncState::LocalOnly);
  EXPECT_TRUE(current().last_error);
  EXPECT_FALSE(store.token);
}

TEST_F(SignInWorker, NoCredentialStoreStillSignsInForTheRun) {
  // A text here makes the store fail with that reason.
  store.unavailable = "no Secret Service";
  worker_start(worker);
  EXPECT_FALSE(current().credential_store_available);
  EXPECT_TRUE(sign_in());
  EXPECT_EQ(current().state, SyncState::Connected);
  // Connected and an error at once: the session works, but the user has to learn that the token
  // was not saved.
  ASSERT_TRUE(current().last_error);
  EXPECT_NE(current().last_error->find("no Secret Service"), std::string::npos);
  ASSERT_TRUE(worker.unstored_refresh_token);

  // A changed OAuth client rebuilds the session from the token kept for this run.
  const auto before = worker.session->tokens;
  // Edited as a copy, so that worker.settings still holds the old values when apply_settings looks
  // for changes.
  WorkerSettings changed = worker.settings;
  changed.scope = "drive";
  apply_settings(worker, changed);
  ASSERT_TRUE(worker.signed_in());
  EXPECT_NE(worker.session->tokens, before);
  // The store has nothing to offer in this run, so the rebuilt session has to take its token from
  // memory.
  EXPECT_EQ(worker.session->tokens->refresh_token(), *worker.unstored_refresh_token);
}

TEST_F(SignInWorker, ChangedClientSecretRebuildsFromTheStoredToken) {
  store.token = fake.issue_refresh_token();
  worker_start(worker);
  // Kept to show that the tokens object is replaced, not merely changed in place.
  const auto before = worker.session->tokens;
  WorkerSettings changed = worker.settings;
  changed.client_secret = std::string(FakeGoogle::kClientSecret);
  apply_settings(worker, changed);
  EXPECT_NE(worker.session->tokens, before);
  EXPECT_EQ(worker.session->tokens->config().client_secret, std::string(FakeGoogle::kClientSecret));

  // A cleared client keeps the session but no longer counts as configured.
  changed.client_id.clear();
  // Taken again because the first apply_settings replaced the tokens; comparing with `before`
  // would prove nothing.
  const auto kept = worker.session->tokens;
  apply_settings(worker, changed);
  EXPECT_EQ(worker.session->tokens, kept);
  EXPECT_FALSE(current().oauth_configured);
}

TEST_F(SignInWorker, RotatedRefreshTokenIsStoredDuringARequest) {
  store.token = fake.issue_refresh_token();
  worker_start(worker);
  // Switched on after the start, so that the rotation falls into the request below.
  fake.set_rotate_refresh_tokens(true);
  // A copy of the text, since the store's own value is about to be overwritten.
  const std::string first = *store.token;
  // The session's first Drive request needs a refresh, which rotates the token.
  ASSERT_TRUE(google_drive::drive_about(*worker.session->client));
  ASSERT_TRUE(store.token);
  EXPECT_NE(*store.token, first);
  // Store and session must agree on the new token; if the store kept the first one, the next start
  // would use an outdated token.
  EXPECT_EQ(*store.token, worker.session->tokens->refresh_token());
}

struct SignOutCase {
  const char* name;
  bool revoke;
  int revoke_status;  // 0: answered normally
  // Expected number of requests to /revoke. It is 1 for the failing cases too, so a refused
  // revocation is not tried again.
  std::size_t revoke_requests;
};

class SignOutTable : public SignInWorker, public ::testing::WithParamInterface<SignOutCase> {};

TEST_P(SignOutTable, EndsSignedOutWithTheTokenGone) {
  const SignOutCase& c = GetParam();
  store.token = fake.issue_refresh_token();
  worker_start(worker);
  // Set after the start, to show that signing out takes the permission back.
  worker.allow_deletion = true;
  ASSERT_TRUE(worker.signed_in());
  // Copied because the sign-out empties the store, and the fake is asked about this token
  // afterwards.
  const std::string token = *store.token;
  // A status of 0 installs no failure, which leaves the fake to answer in its normal way.
  if (c.revoke_status) fake.fail("POST", "/revoke", status_reply(c.revoke_status));

  EXPECT_TRUE(handle_worker_command(worker, commands, WorkerCommand::SignOut{.revoke = c.revoke}));

  EXPECT_FALSE(worker.signed_in());
  EXPECT_FALSE(store.token);
  EXPECT_FALSE(worker.allow_deletion);
  EXPECT_FALSE(worker.next_sync_at);
  EXPECT_EQ(current().state, SyncState::LocalOnly);
  // Holds for the 400 and 403 cases as well: a refused revocation is not shown as an error,
  // because the local sign-out succeeded.
  EXPECT_FALSE(current().last_error);
  EXPECT_EQ(fake.requests_to("/revoke").size(), c.revoke_requests);
  // Checked just for the case where the revocation was requested and accepted; the others say
  // nothing about the token's fate at the server.
  if (c.revoke && !c.revoke_status) {
    EXPECT_FALSE(fake.refresh_token_valid(token));
  }
  // at() throws on an empty log, which GoogleTest reports as a failure, where operator[] would be
  // undefined behaviour.
  EXPECT_EQ(log_messages().at(0), "signed out; local notes were kept");
}

INSTANTIATE_TEST_SUITE_P(SignOut, SignOutTable,
                         ::testing::Values(SignOutCase{"KeepAccess", false, 0, 0}, SignOutCase{"Revoke", true, 0, 1},
                                           SignOutCase{"RevokeAnswered400", true, 400, 1},
                                           SignOutCase{"RevokeRefused", true, 403, 1}),
                         [](const ::testing::TestParamInfo<SignOutCase>& info) { return std::string(info.param.name); });

TEST_F(SignInWorker, ATokenThatCannotBeDeletedIsReported) {
  store.token = fake.issue_refresh_token();
  worker_start(worker);
  // Set after the start, which still had to read the token.
  store.unavailable = "the keyring is locked";
  EXPECT_TRUE(handle_worker_command(worker, commands, WorkerCommand::SignOut{}));
  EXPECT_FALSE(worker.signed_in());
  ASSERT_TRUE(current().last_error);
  // Unlike a refused revocation this must be reported: a token left in the store would sign the
  // user in again at the next start.
  EXPECT_NE(current().last_error->find("the keyring is locked"), std::string::npos);
}

TEST_F(SignInWorker, PauseAndResumeWhileSignedIn) {
  store.token = fake.issue_refresh_token();
  worker_start(worker);
  // Clears the pass planned by the start, so that the checks below see what the two commands do.
  worker.next_sync_at.reset();
  EXPECT_TRUE(handle_worker_command(worker, commands, WorkerCommand::SetPaused{.paused = true}));
  EXPECT_EQ(current().state, SyncState::Paused);
  EXPECT_FALSE(worker.next_sync_at);
  // Moves the time on, so that the last check can tell a pass planned at the resume from one
  // planned at the start.
  clock.advance(5s);
  EXPECT_TRUE(handle_worker_command(worker, commands, WorkerCommand::SetPaused{.paused = false}));
  EXPECT_EQ(current().state, SyncState::Connected);
  EXPECT_EQ(worker.next_sync_at, clock.steady_now());
}

TEST_F(SignInWorker, LocalChangesMoveTheNextPassThreeSecondsPastTheLast) {
  store.token = fake.issue_refresh_token();
  worker_start(worker);
  worker.next_sync_at = clock.steady_now() + 1s;  // a pass due sooner moves too
  // Changes come one second apart. With T as the first, the pass is planned for T+3, then T+4, and
  // after the tenth change at T+9 for T+12. As each gap is shorter than three seconds, no pass
  // falls due during the burst.
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(handle_worker_command(worker, commands, WorkerCommand::LocalChanged{}));
    EXPECT_EQ(worker.next_sync_at, clock.steady_now() + 3s);
    clock.advance(1s);
  }
  // With automatic sync off, a local change plans no pass but still refreshes the count.
  worker.settings.auto_sync = false;
  worker.next_sync_at.reset();
  // A stale number, planted so that the 0 below can come from nothing but a recount.
  status->write([](SyncStatus& s) { s.pending_count = 7; });
  EXPECT_TRUE(handle_worker_command(worker, commands, WorkerCommand::LocalChanged{}));
  EXPECT_FALSE(worker.next_sync_at);
  EXPECT_EQ(current().pending_count, 0u);  // recounted (nothing to count against yet)
}

TEST_F(SignInWorker, NewNotesFolderWhileSignedInResetsAndSyncsAtOnce) {
  store.token = fake.issue_refresh_token();
  worker_start(worker);
  ASSERT_TRUE(worker.db->meta_set(meta_key::root_folder_id, "root"));
  worker.allow_deletion = true;
  // Removes the time set by the start, so that the one checked below comes from the settings
  // command.
  worker.next_sync_at.reset();
  WorkerSettings changed = worker.settings;
  changed.notes_dir = dir.path() / "Elsewhere";
  EXPECT_TRUE(handle_worker_command(worker, commands, WorkerCommand::UpdateSettings{changed}));
  EXPECT_FALSE(meta(meta_key::root_folder_id));
  EXPECT_EQ(meta(meta_key::notes_dir), changed.notes_dir.string());
  // The session has its own notes_dir; if it kept the old one, the next pass would work on the
  // wrong folder.
  EXPECT_EQ(worker.session->notes_dir, changed.notes_dir);
  EXPECT_EQ(worker.next_sync_at, clock.steady_now());
  // The permission was given for the old folder's contents, so the reset withdraws it.
  EXPECT_FALSE(worker.allow_deletion);
}

TEST_F(SignInWorker, NotesFolderChangedWhileClosedResetsAtStart) {
  // The meta table remembers the folder of the last run. At the start a difference from the
  // settings means that the stored sync state belongs to another folder.
  ASSERT_TRUE(worker.db->meta_set(meta_key::notes_dir, (dir.path() / "Before").string()));
  ASSERT_TRUE(worker.db->meta_set(meta_key::root_folder_id, "root"));
  store.token = fake.issue_refresh_token();
  worker_start(worker);
  EXPECT_FALSE(meta(meta_key::root_folder_id));
  // Recorded anew after the reset, or every later start would reset again.
  EXPECT_EQ(meta(meta_key::notes_dir), worker.settings.notes_dir.string());
}

TEST_F(SignInWorker, NotesFolderChangedWithoutTheWorkerIsCaughtBeforeThePass) {
  store.token = fake.issue_refresh_token();
  worker_start(worker);
  // Both rows are written after worker_start, so its own folder check has already passed and the
  // one made by SyncNow has to catch the difference.
  ASSERT_TRUE(worker.db->meta_set(meta_key::root_folder_id, "root"));
  // Another writer recorded a different folder since the start.
  ASSERT_TRUE(worker.db->meta_set(meta_key::notes_dir, (dir.path() / "Before").string()));
  EXPECT_TRUE(handle_worker_command(worker, commands, WorkerCommand::SyncNow{}));
  EXPECT_FALSE(meta(meta_key::root_folder_id));
  EXPECT_EQ(meta(meta_key::notes_dir), worker.settings.notes_dir.string());
}

TEST_F(SignInWorker, AFailedResetRefusesThePassAndSaysWhy) {
  store.token = fake.issue_refresh_token();
  worker_start(worker);
  ASSERT_TRUE(worker.db->meta_set(meta_key::root_folder_id, "root"));
  ASSERT_TRUE(worker.db->meta_set(meta_key::notes_dir, (dir.path() / "Before").string()));
  // The trigger aborts the removal of the root folder row, which makes the reset fail while the
  // rest of the database keeps working.
  ASSERT_TRUE(worker.db->connection().execute_batch(
      "CREATE TRIGGER keep_root BEFORE DELETE ON meta WHEN old.key = 'root_folder_id' "
      "BEGIN SELECT RAISE(ABORT, 'held for the test'); END;"));
  EXPECT_TRUE(handle_worker_command(worker, commands, WorkerCommand::SyncNow{}));
  EXPECT_EQ(current().state, SyncState::Error);
  ASSERT_TRUE(current().last_error);
  EXPECT_TRUE(current().last_error->starts_with("the notes folder changed but the sync state could not be reset"))
      << *current().last_error;
  // Both old values must survive together. If the new folder were recorded although the root
  // folder id stayed, the next check would find no difference and a pass would run on the old
  // folder's state.
  EXPECT_EQ(meta(meta_key::root_folder_id), "root");
  EXPECT_EQ(meta(meta_key::notes_dir), (dir.path() / "Before").string());
}

// The worker on its own thread, driven only through its command channel.
TEST(SyncWorkerThread, SignsInAndOutThroughTheChannel) {
  FakeGoogle fake;
  FakeGoogleBase base(fake);
  TempDir dir;
  MemoryCredentialStore store;
  auto status = std::make_shared<SharedSyncStatus>();
  std::mutex mutex;
  std::condition_variable changed;
  // Checks the condition before sleeping and again at each wake-up, so a state reached before the
  // call counts too. After 20 s it returns false, which fails the test instead of hanging it.
  const auto wait_for = [&](std::function<bool(const SyncStatus&)> done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 20s, [&] { return done(status->clone()); });
  };

  WorkerEnvironment environment;
  environment.credentials = &store;
  environment.sign_in_options.open_browser = fake.browser();
  fake.set_account("ann@example.com", "Ann");
  auto handle = spawn_sync_worker(dir.path() / "sync.db", fake_client_settings(dir.path()),
                                  std::make_shared<std::mutex>(), status,
                                  [&] {
                                    // Called when the status changes. Taking the mutex keeps the
                                    // notification from falling between the waiter's check and its
                                    // sleep, where it would be lost.
                                    std::lock_guard lock(mutex);
                                    changed.notify_all();
                                  },
                                  environment);
  ASSERT_TRUE(handle);
  send_worker_command(*handle, WorkerCommand::SignIn{});
  // The sign-out is sent after the account has appeared, so it meets a finished sign-in and is not
  // held back by the browser wait.
  EXPECT_TRUE(wait_for([](const SyncStatus& s) { return s.account_email == "ann@example.com"; }));
  send_worker_command(*handle, WorkerCommand::SignOut{.revoke = true});
  EXPECT_TRUE(wait_for([](const SyncStatus& s) { return !s.account_email && s.state == SyncState::LocalOnly; }));
  // Must come before the locals go out of scope, since the worker's callback refers to the mutex
  // and the condition variable.
  handle->shutdown();
  EXPECT_FALSE(handle->holds_thread());
  // Read after the shutdown, when the worker's thread no longer uses the store.
  EXPECT_FALSE(store.token);
}

}  // namespace
}  // namespace qmrx::sync
