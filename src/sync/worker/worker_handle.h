#pragma once
// Starting the sync worker thread and talking to it from the UI thread. The UI only sends
// commands (never blocks, never fails) and reads the shared `SyncStatus`.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "sync/engine/status.h"
#include "sync/worker/worker.h"
#include "sync/worker/worker_command.h"
#include "sync/worker/worker_settings.h"
#include "util/channel.h"
#include "util/error.h"
#include "util/gate.h"
#include "util/time.h"

namespace qmrx::sync {

// How long shutting down waits for the worker thread, and how often it looks.
inline constexpr std::chrono::seconds kShutdownWait{3};
inline constexpr std::chrono::milliseconds kShutdownPoll{50};

// A running thread and whether its body has returned (std::thread cannot tell).
struct WorkerThread {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> finished;
  // The worker's start gate, if it has one.
  std::shared_ptr<Gate> start_gate;
};

using Sleeper = std::function<void(std::chrono::milliseconds)>;

class SyncWorkerHandle {
 public:
  SyncWorkerHandle(ChannelPtr<WorkerCommand> commands, std::optional<WorkerThread> thread);
  SyncWorkerHandle(SyncWorkerHandle&& other) noexcept;
  SyncWorkerHandle& operator=(SyncWorkerHandle&& other) noexcept;
  // Closes the channel (so a worker still waiting ends) and lets a thread still held go.
  ~SyncWorkerHandle();

  // Sends `Shutdown`, then waits until the thread has finished or 3 seconds have passed,
  // looking every 50 ms; a worker still running after that is left to end with the
  // process. A second call only sends. Whether no thread is left running.
  bool shutdown();
  // The same with the clock and the sleep it waits with.
  bool shutdown(const Clock& clock, const Sleeper& sleep);

  // Opens the worker's start gate, when it was given one; shutting down or letting the
  // worker go opens it too.
  void let_start();

  bool holds_thread() const { return thread_.has_value(); }
  const ChannelPtr<WorkerCommand>& commands() const { return commands_; }

 private:
  void release();

  ChannelPtr<WorkerCommand> commands_;
  std::optional<WorkerThread> thread_;
};

// Queues the command for the worker; dropped without notice once the worker has ended.
void send_worker_command(const SyncWorkerHandle& handle, WorkerCommand command);

// What the worker thread runs with besides the application's hand-over; tests replace it.
struct WorkerEnvironment {
  const Clock* clock = &real_clock();
  // None: the session's Secret Service.
  platform::CredentialStore* credentials = nullptr;
  // The browser sign-in's browser and wait limit (its clock is `clock`).
  google_drive::SignInOptions sign_in_options;
  // Held shut, the worker waits before anything of its start (the database, the credential
  // store, the network library) until it is opened; none starts it at once.
  std::shared_ptr<Gate> start_gate;
};

// Starts the thread "sync-worker" running the worker loop and returns at once. Fails only
// when the thread cannot be started ("spawn sync worker: ...").
Result<SyncWorkerHandle> spawn_sync_worker(std::filesystem::path db_path, WorkerSettings settings, FileLock file_lock,
                                           SyncStatusPtr status, RepaintNotifier repaint,
                                           WorkerEnvironment environment = {});

// The thread body, run once the start gate is open: opens the worker's database connection
// (logged and gone without it), builds the worker state and runs the loop until it ends; the
// channel is closed on the way out so later sends are dropped.
void sync_worker_thread_main(std::filesystem::path db_path, WorkerSettings settings, FileLock file_lock,
                             SyncStatusPtr status, RepaintNotifier repaint, ChannelPtr<WorkerCommand> commands,
                             WorkerEnvironment environment);

}  // namespace qmrx::sync
