/*
 * Starts the sync worker's thread, passes commands to it and lets it end. The handle and the
 * thread share the command channel and the `finished` flag, so either side may go first. The
 * thread waits at its start gate if it has one, then `sync_worker_thread_main` builds the worker
 * and runs the loop. A handle parts from its thread in one of two ways: `shutdown` waits for it up
 * to a limit, while destruction and move assignment detach it without waiting.
 */
#include "sync/worker/worker_handle.h"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <utility>

#include "sync/engine/messages.h"
#include "util/log.h"

namespace qmrx::sync {
namespace {

// Closes the channel and marks the thread finished however the body ends.
struct ThreadExit {
  ChannelPtr<WorkerCommand> commands;
  std::shared_ptr<std::atomic<bool>> finished;
  // The channel closes first, so whoever sees `finished` also finds the channel closed. The
  // release store pairs with the acquire loads in `shutdown`.
  ~ThreadExit() {
    commands->close();
    finished->store(true, std::memory_order_release);
  }
};

}  // namespace

SyncWorkerHandle::SyncWorkerHandle(ChannelPtr<WorkerCommand> commands, std::optional<WorkerThread> thread)
    : commands_(std::move(commands)), thread_(std::move(thread)) {}

// A moved-from optional would still hold a value; the exchange empties it, so `holds_thread` is
// false for the old handle and its release finds no thread.
SyncWorkerHandle::SyncWorkerHandle(SyncWorkerHandle&& other) noexcept
    : commands_(std::move(other.commands_)), thread_(std::exchange(other.thread_, std::nullopt)) {}

SyncWorkerHandle& SyncWorkerHandle::operator=(SyncWorkerHandle&& other) noexcept {
  if (this != &other) {
    // The current thread must be let go first: assigning over a joinable `std::thread` ends the
    // process.
    release();
    commands_ = std::move(other.commands_);
    thread_ = std::exchange(other.thread_, std::nullopt);
  }
  return *this;
}

SyncWorkerHandle::~SyncWorkerHandle() { release(); }

void SyncWorkerHandle::let_start() {
  if (thread_ && thread_->start_gate) thread_->start_gate->open();
}

// The gate has to be opened here, or a detached thread still held at it would wait forever. The
// detach is needed because destroying a joinable `std::thread` calls `std::terminate`.
void SyncWorkerHandle::release() {
  if (commands_) commands_->close();
  let_start();
  if (thread_ && thread_->thread.joinable()) thread_->thread.detach();
  thread_.reset();
}

bool SyncWorkerHandle::shutdown() {
  return shutdown(real_clock(), [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
}

bool SyncWorkerHandle::shutdown(const Clock& clock, const Sleeper& sleep) {
  send_worker_command(*this, WorkerCommand::Shutdown{});
  if (!thread_) return true;
  // A worker held at its gate could not reach the `Shutdown` just sent, and the wait below would
  // run to its limit.
  let_start();
  WorkerThread worker = std::move(*thread_);
  // Emptied before the wait, so a second call returns early and the destructor has no thread left
  // to release.
  thread_.reset();
  const SteadyTime deadline = clock.steady_now() + kShutdownWait;
  while (!worker.finished->load(std::memory_order_acquire) && clock.steady_now() < deadline) sleep(kShutdownPoll);
  // Read once more, because the thread may have finished during the last sleep, after which the
  // deadline alone can end the loop.
  const bool finished = worker.finished->load(std::memory_order_acquire);
  if (!worker.thread.joinable()) return true;
  // A finished body only has its return left, so joining it is immediate.
  if (finished) {
    worker.thread.join();
  } else {
    worker.thread.detach();
  }
  return finished;
}

void send_worker_command(const SyncWorkerHandle& handle, WorkerCommand command) {
  if (handle.commands()) handle.commands()->send(std::move(command));
}

void sync_worker_thread_main(std::filesystem::path db_path, WorkerSettings settings, FileLock file_lock,
                             SyncStatusPtr status, RepaintNotifier repaint, ChannelPtr<WorkerCommand> commands,
                             WorkerEnvironment environment) {
  const auto logger = log::get(log::target::worker);
  try {
    // Lives inside the try block, so the worker and its database connection are destroyed before
    // `ThreadExit` sets `finished`.
    SyncWorker worker;
    worker.db_path = std::move(db_path);
    worker.settings = std::move(settings);
    worker.file_lock = std::move(file_lock);
    worker.status = StatusHandle{std::move(status), std::move(repaint)};
    worker.clock = environment.clock;
    worker.http = std::make_shared<google_drive::HttpClient>();
    worker.credentials = environment.credentials ? environment.credentials : &platform::secret_service_store();
    worker.sign_in_options = environment.sign_in_options;
    // Set after the options are copied, so the sign-in uses the worker's clock whatever clock the
    // options carried.
    worker.sign_in_options.clock = environment.clock;
    if (auto db = SyncDatabase::open(worker.db_path, *environment.clock)) {
      worker.db.emplace(std::move(*db));
    } else {
      logger->error("cannot open sync database: {}", db.error().to_string());
      // Nothing syncs without it: the windows say why, not only the log.
      status_start_failed(worker.status, msg_sync_database_error(worker.settings.language, db.error().to_string()));
    }
    sync_worker_session(worker, *commands);
  } catch (const std::exception& e) {
    // An exception leaving a thread's body would end the whole program; caught here, it ends only
    // the worker.
    logger->error("sync worker stopped: {}", e.what());
  }
}

Result<SyncWorkerHandle> spawn_sync_worker(std::filesystem::path db_path, WorkerSettings settings, FileLock file_lock,
                                           SyncStatusPtr status, RepaintNotifier repaint,
                                           WorkerEnvironment environment) {
  auto commands = make_channel<WorkerCommand>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  WorkerThread worker;
  worker.finished = finished;
  worker.start_gate = environment.start_gate;
  try {
    // The channel, the flag and the environment are copied, since the handle keeps using the first
    // two. The lambda is `mutable` so that its body can move the other captures on.
    worker.thread = std::thread([=, db_path = std::move(db_path), settings = std::move(settings),
                                 file_lock = std::move(file_lock), status = std::move(status),
                                 repaint = std::move(repaint)]() mutable {
      // Declared first and so destroyed last, after everything else in the body.
      ThreadExit on_exit{commands, finished};
      ::pthread_setname_np(::pthread_self(), "sync-worker");
      // Before anything of the thread's own takes memory: a thread that allocates gets a
      // segment of the allocator's large pages, which the window's first frame then waits on.
      if (environment.start_gate) environment.start_gate->wait();
      sync_worker_thread_main(std::move(db_path), std::move(settings), std::move(file_lock), std::move(status),
                              std::move(repaint), commands, environment);
    });
  } catch (const std::system_error& e) {
    return fail(Error(e.code().message()).context("spawn sync worker"));
  }
  return SyncWorkerHandle(std::move(commands), std::move(worker));
}

}  // namespace qmrx::sync
