#pragma once
// The file watcher: notices changes in the notes folder (by other programs, the sync worker
// or the program itself) and hands them on in batches. After the first change it waits
// until the folder has been quiet for 0.8 seconds, then delivers the relative paths of
// everything that changed meanwhile, names the ignore rule excludes left out.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/inotify_watcher.h"
#include "util/channel.h"
#include "util/error.h"
#include "util/time.h"

namespace qmrx::notes {

inline constexpr std::chrono::milliseconds kWatcherQuiet{800};

using WatcherEvent = platform::FsEvent;
using WatcherEventKind = platform::FsEventKind;

// Gets one batch: relative paths in ascending byte order, possibly none (the notes folder
// itself changed). Runs on the thread "notes-watcher".
using BatchHandler = std::function<void(std::vector<std::string>)>;

// One batch while it is being gathered.
struct WatcherBatch {
  bool changed = false;
  std::set<std::string> paths;  // std::string orders by bytes
};

// Folds one event into the batch.
void watcher_event_filter(WatcherBatch& batch, const std::filesystem::path& notes_dir, const WatcherEvent& event);

// Where the watcher thread takes its events from; nothing means the source was closed
// (or, for `wait_until`, that the deadline passed).
class WatcherEventSource {
 public:
  virtual ~WatcherEventSource() = default;
  virtual std::optional<WatcherEvent> wait() = 0;
  virtual std::optional<WatcherEvent> wait_until(SteadyTime deadline) = 0;
};

// The body of the thread "notes-watcher"; returns when the source closes.
void watcher_event_loop(WatcherEventSource& source, const std::filesystem::path& notes_dir,
                        const BatchHandler& handler, std::chrono::nanoseconds quiet = kWatcherQuiet,
                        const Clock& clock = real_clock());

// The running watcher. Dropping it stops the notifications and closes the event channel;
// the thread then delivers the batch it was gathering, if any, and ends by itself.
class WatcherHandle {
 public:
  WatcherHandle(std::unique_ptr<platform::RecursiveWatcher> watcher, ChannelPtr<WatcherEvent> channel,
                std::thread thread);
  WatcherHandle(WatcherHandle&&) noexcept = default;
  WatcherHandle& operator=(WatcherHandle&& other) noexcept;
  // Stops watching and waits for the thread, which hands over its last batch first.
  ~WatcherHandle();

 private:
  void stop();
  std::unique_ptr<platform::RecursiveWatcher> watcher_;
  ChannelPtr<WatcherEvent> channel_;
  std::thread thread_;
};

// Watches `notes_dir` recursively and starts the thread "notes-watcher". Fails (and starts
// no thread) when the folder cannot be watched, for example because it does not exist.
// With `changed_since`, what changed from then on is delivered too.
Result<WatcherHandle> start_watcher(const std::filesystem::path& notes_dir, BatchHandler handler,
                                    std::chrono::nanoseconds quiet = kWatcherQuiet,
                                    std::optional<platform::WatchTime> changed_since = std::nullopt);

}  // namespace qmrx::notes
