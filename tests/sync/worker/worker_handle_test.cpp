/*
 * Runs the worker on its own thread and checks how its handle starts it, sends to it, shuts it
 * down and lets it go. Tests wait for counted frames instead of sleeping, so the status begins in
 * a state that the start is sure to change. Shutdown takes a clock and a sleeper, and fake ones
 * let its time limit pass without a real wait. Two tests build the handle around a plain thread to
 * fix exactly when that thread finishes.
 */
#include "sync/worker/worker_handle.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "sync/worker/worker_test_support.h"
#include "util/log.h"

namespace qmrx::sync {
namespace {

using testing_support::FakeClock;
using testing_support::TempDir;

// Counts repaints from the worker thread so a test can await a status change.
class RepaintWaiter {
 public:
  // The callback holds this object's address and runs on the worker thread, so the waiter must
  // outlive the worker. The tests declare it before the handle for that reason.
  RepaintNotifier notifier() {
    return [this] {
      // Read on the calling thread, since that is the thread whose name is wanted. Linux limits a
      // name to 16 bytes with its end mark, so 32 is enough.
      char name[32] = {};
      ::pthread_getname_np(::pthread_self(), name, sizeof name);
      std::lock_guard lock(mutex_);
      ++count_;
      thread_name_ = name;
      changed_.notify_all();
    };
  }
  // Counts from the waiter's creation, not from the last call: await(2) after a start means the
  // start's frame and one more. A frame that came before the call counts too, and after 20 seconds
  // the result is false, so a stuck worker fails the test instead of hanging it.
  bool await(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= count; });
  }
  std::string thread_name() {
    std::lock_guard lock(mutex_);
    return thread_name_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
  std::string thread_name_;
};

// A sleeper that only moves the fake clock, counting its naps.
struct FakeSleeper {
  FakeClock& clock;
  int naps = 0;
  Sleeper sleeper() {
    // Moving the clock by the length of the pause lets a polling loop reach its deadline at once.
    // The function holds this object's address, so the sleeper must stay alive while it is used.
    return [this](std::chrono::milliseconds pause) {
      ++naps;
      clock.advance(pause);
    };
  }
};

WorkerSettings settings_in(const TempDir& dir) {
  WorkerSettings s;
  s.notes_dir = dir.path() / "Notes";
  s.trash_dir = dir.path() / "Trash";
  s.device_name = "Linux";
  // The error texts compared below are the English ones, so the language is set here.
  s.language = Language::en;
  return s;
}

// A record the worker's start changes (it shows the signed-out state), so the start asks for
// a frame: a write that changes nothing asks for none.
SyncStatusPtr status_before_start() {
  SyncStatus s;
  s.state = SyncState::Error;
  return std::make_shared<SharedSyncStatus>(std::move(s));
}

TEST(SyncWorkerThread, RunsNamedSyncWorkerAndShutsDownPromptlyWhenIdle) {
  TempDir dir;
  auto status = status_before_start();
  RepaintWaiter repaints;
  auto handle = spawn_sync_worker(dir.path() / "sync.db", settings_in(dir), std::make_shared<std::mutex>(), status,
                                  repaints.notifier());
  ASSERT_TRUE(handle) << handle.error().to_string();
  // The first frame comes from the start itself, so the thread's name and the database file can be
  // checked after it.
  ASSERT_TRUE(repaints.await(1));
  EXPECT_EQ(repaints.thread_name(), "sync-worker");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "sync.db"));

  send_worker_command(*handle, WorkerCommand::SignIn{});
  // The real wait: it ends as soon as the idle worker has finished.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(handle->shutdown());
  // Two seconds is less than the three after which shutdown gives up, so passing means that the
  // worker's end was noticed, not that the wait ran out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_FALSE(handle->holds_thread());
  // Shutdown came after the sign-in, so that was carried out first.
  EXPECT_EQ(status->clone().last_error, "OAuth client is not configured (see docs/GOOGLE_DRIVE_SETUP.md)");
  EXPECT_TRUE(handle->commands()->closed());

  // The worker has ended: sends are dropped without blocking, and a second shutdown only sends.
  send_worker_command(*handle, WorkerCommand::SyncNow{});
  FakeClock clock;
  FakeSleeper sleeper{clock};
  handle->shutdown(clock, sleeper.sleeper());
  EXPECT_EQ(sleeper.naps, 0);
  // An empty channel shows that both the SyncNow and the second Shutdown were dropped after the
  // close.
  EXPECT_FALSE(handle->commands()->try_recv());
}

TEST(SyncWorkerThread, ASyncDatabaseThatCannotBeOpenedIsShownAsWhySyncCannotStart) {
  TempDir dir;
  auto status = status_before_start();
  RepaintWaiter repaints;
  // A folder stands where the database file should be.
  std::filesystem::create_directories(dir.path() / "sync.db");
  // Spawning succeeds even though the database cannot be opened; the failure appears later, in the
  // status, as start_error.
  auto handle = spawn_sync_worker(dir.path() / "sync.db", settings_in(dir), std::make_shared<std::mutex>(), status,
                                  repaints.notifier());
  ASSERT_TRUE(handle);
  ASSERT_TRUE(repaints.await(1));
  EXPECT_TRUE(handle->shutdown());
  const auto start_error = status->clone().start_error;
  ASSERT_TRUE(start_error);
  EXPECT_TRUE(start_error->starts_with("sync database error: ")) << *start_error;
}

TEST(SyncWorkerThread, AWorkerBehindItsStartGateStartsWhenTheGateOpens) {
  TempDir dir;
  auto status = status_before_start();
  RepaintWaiter repaints;
  WorkerEnvironment environment;
  environment.start_gate = std::make_shared<Gate>();
  // Shares the gate with the worker, so the test can see when the thread has reached it.
  const auto gate = environment.start_gate;
  auto handle = spawn_sync_worker(dir.path() / "sync.db", settings_in(dir), std::make_shared<std::mutex>(), status,
                                  repaints.notifier(), environment);
  ASSERT_TRUE(handle);
  send_worker_command(*handle, WorkerCommand::SignIn{});
  // Without this wait the two checks below could pass merely because the thread had not run yet.
  ASSERT_TRUE(gate->await_waiter(std::chrono::seconds(20)));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "sync.db"));
  // Error is the state set before the start, so it shows that the start has not happened.
  EXPECT_EQ(status->clone().state, SyncState::Error);

  handle->let_start();
  // One frame is for the start and the second for the queued sign-in.
  ASSERT_TRUE(repaints.await(2));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "sync.db"));
  EXPECT_TRUE(handle->shutdown());
  // The sign-in sent while the gate was shut was carried out once it opened.
  EXPECT_EQ(status->clone().last_error, "OAuth client is not configured (see docs/GOOGLE_DRIVE_SETUP.md)");
}

TEST(SyncWorkerThread, AWorkerStillBehindItsStartGateIsShutDown) {
  TempDir dir;
  WorkerEnvironment environment;
  environment.start_gate = std::make_shared<Gate>();
  auto handle = spawn_sync_worker(dir.path() / "sync.db", settings_in(dir), std::make_shared<std::mutex>(),
                                  status_before_start(), [] {}, environment);
  ASSERT_TRUE(handle);
  // Nothing calls let_start here, so shutdown itself has to get the thread past the closed gate.
  EXPECT_TRUE(handle->shutdown());
  EXPECT_FALSE(handle->holds_thread());
}

TEST(SyncWorkerThread, ShutdownGivesUpAfterThreeSecondsLookingEvery50Ms) {
  auto commands = make_channel<WorkerCommand>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::promise<void> release;
  std::promise<void> ended;
  std::shared_future<void> release_signal = release.get_future().share();
  std::future<void> ended_signal = ended.get_future();
  // Stands in for a worker that is busy and does not read its channel. It finishes only when
  // release is set, and it holds ended by reference.
  WorkerThread busy{std::thread([release_signal, &ended, finished] {
                      release_signal.wait();  // a pass that outlasts the wait
                      finished->store(true);
                      ended.set_value();
                    }),
                    finished, nullptr};
  SyncWorkerHandle handle(commands, std::move(busy));

  FakeClock clock;
  FakeSleeper sleeper{clock};
  EXPECT_FALSE(handle.shutdown(clock, sleeper.sleeper())) << "the thread is left running";
  // 60 naps of 50 ms make the 3000 ms limit.
  EXPECT_EQ(sleeper.naps, 60);
  // The handle must let go of the thread although it still runs: destroying a std::thread that is
  // still joinable ends the program.
  EXPECT_FALSE(handle.holds_thread());
  // The request is still queued because this thread never reads the channel.
  auto queued = commands->try_recv();
  ASSERT_TRUE(queued);
  EXPECT_TRUE(queued->is<WorkerCommand::Shutdown>());

  release.set_value();
  // The thread left running uses ended, so the test must not return before it has been set.
  ended_signal.wait();
}

TEST(SyncWorkerThread, ShutdownOfAThreadThatAlreadyDiedReturnsAtOnce) {
  auto commands = make_channel<WorkerCommand>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread dead([finished] { finished->store(true); });
  while (!finished->load()) std::this_thread::yield();
  // Closes the channel by hand, as it would be after a worker's end, so the send below is dropped.
  commands->close();
  SyncWorkerHandle handle(commands, WorkerThread{std::move(dead), finished, nullptr});

  FakeClock clock;
  FakeSleeper sleeper{clock};
  send_worker_command(handle, WorkerCommand::LocalChanged{});
  EXPECT_TRUE(handle.shutdown(clock, sleeper.sleeper()));
  // No naps means that the finished flag is looked at before the first pause.
  EXPECT_EQ(sleeper.naps, 0);
}

TEST(SyncWorkerThread, DroppingTheHandleEndsAnIdleWorker) {
  // Signals when the worker state (which owns the repaint notifier) is gone.
  struct OnDrop {
    std::promise<void> dropped;
    ~OnDrop() { dropped.set_value(); }
  };
  auto on_drop = std::make_shared<OnDrop>();
  // Taken before on_drop is moved into the callback, after which the pointer here is empty.
  std::future<void> worker_gone = on_drop->dropped.get_future();
  RepaintWaiter repaints;
  TempDir dir;
  {
    // The callback takes over the test's only reference, so the promise is set once the last copy
    // of the callback is gone. No shutdown is called: leaving the block must be enough to end the
    // worker.
    auto handle = spawn_sync_worker(dir.path() / "sync.db", settings_in(dir), std::make_shared<std::mutex>(),
                                    status_before_start(),
                                    [notify = repaints.notifier(), keep = std::move(on_drop)] { notify(); });
    ASSERT_TRUE(handle);
    // Waits for the start, so the handle is dropped on a running worker and not on one that is
    // still starting.
    ASSERT_TRUE(repaints.await(1));
  }
  EXPECT_EQ(worker_gone.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(SyncWorkerThread, UnopenableDatabaseIsLoggedAndTheWorkerRunsOn) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "sync.db");  // a folder where the file should be
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto logger = log::get(log::target::worker);
  // The sink list has no lock of its own, so it is changed only before the worker is spawned and
  // after it has been shut down.
  logger->sinks().push_back(sink);

  auto status = status_before_start();
  RepaintWaiter repaints;
  auto handle = spawn_sync_worker(dir.path() / "sync.db", settings_in(dir), std::make_shared<std::mutex>(), status,
                                  repaints.notifier());
  ASSERT_TRUE(handle);
  send_worker_command(*handle, WorkerCommand::SignIn{});
  // The second frame comes from the sign-in, which shows that commands are still handled without a
  // database.
  ASSERT_TRUE(repaints.await(2));
  handle->shutdown();
  // The logger is shared by name across the program, so the sink is taken off again to keep later
  // tests out of it.
  logger->sinks().pop_back();

  EXPECT_TRUE(status->clone().last_error.has_value());
  const auto lines = sink->last_formatted();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("cannot open sync database: "), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace qmrx::sync
