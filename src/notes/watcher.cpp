/*
 * Turns a stream of file system events into batches of changed paths for a handler. The platform
 * watcher's callback sends events into a channel, and a thread of its own receives them, filters
 * them and calls the handler once things are quiet. WatcherHandle owns the watcher, the channel
 * and the thread, and shuts them down in that order.
 */
#include "notes/watcher.h"

#include <pthread.h>

#include <cstdlib>
#include <system_error>
#include <thread>

#include "notes/paths.h"
#include "util/log.h"
#include "util/utf8.h"

namespace qmrx::notes {
namespace stdfs = std::filesystem;
namespace {

class ChannelEventSource : public WatcherEventSource {
 public:
  explicit ChannelEventSource(ChannelPtr<WatcherEvent> channel) : channel_(std::move(channel)) {}
  std::optional<WatcherEvent> wait() override { return channel_->recv(); }
  std::optional<WatcherEvent> wait_until(SteadyTime deadline) override { return channel_->recv_until(deadline); }

 private:
  ChannelPtr<WatcherEvent> channel_;
};

}  // namespace

void watcher_event_filter(WatcherBatch& batch, const stdfs::path& notes_dir, const WatcherEvent& event) {
  // Errors and plain accesses add nothing to the batch, but in the loop they still restart the
  // quiet period.
  if (event.error) return;
  if (event.kind == WatcherEventKind::Access) return;
  for (const auto& path : event.paths) {
    // Only the last component decides: a file inside an ignored folder is judged by its own name.
    const std::string last = utf8::decode_lossy(path.filename().native());
    if (is_ignored_name(last)) continue;
    batch.changed = true;
    // A path without a relative form still leaves the batch marked as changed, so the handler can
    // be given an empty list.
    if (auto relative = relative_path(notes_dir, path)) batch.paths.insert(std::move(*relative));
  }
}

void watcher_event_loop(WatcherEventSource& source, const stdfs::path& notes_dir, const BatchHandler& handler,
                        std::chrono::nanoseconds quiet, const Clock& clock) {
  // The deadline is reckoned anew after each event: with a quiet period of 500 ms and events at 0,
  // 300 and 600 ms, the batch closes at 1100 ms. An empty result from wait() ends the loop.
  while (auto first = source.wait()) {
    WatcherBatch batch;
    watcher_event_filter(batch, notes_dir, *first);
    // The batch closes only after a whole quiet period without any event.
    while (auto next = source.wait_until(clock.steady_now() + quiet)) {
      watcher_event_filter(batch, notes_dir, *next);
    }
    if (batch.changed) handler(std::vector<std::string>(batch.paths.begin(), batch.paths.end()));
  }
}

WatcherHandle::WatcherHandle(std::unique_ptr<platform::RecursiveWatcher> watcher, ChannelPtr<WatcherEvent> channel,
                             std::thread thread)
    : watcher_(std::move(watcher)), channel_(std::move(channel)), thread_(std::move(thread)) {}

WatcherHandle& WatcherHandle::operator=(WatcherHandle&& other) noexcept {
  if (this != &other) {
    // The old thread must be joined first, since assigning to a joinable std::thread terminates
    // the process.
    stop();
    watcher_ = std::move(other.watcher_);
    channel_ = std::move(other.channel_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

WatcherHandle::~WatcherHandle() { stop(); }

// The channel is closed before the join because the thread leaves its loop only when wait() comes
// back empty. The join also waits for a running handler, so the handler must not call this itself.
// A second call, or one on a moved-from handle, finds nothing left to stop.
void WatcherHandle::stop() {
  watcher_.reset();
  if (channel_) channel_->close();
  channel_.reset();
  if (thread_.joinable()) thread_.join();
}

Result<WatcherHandle> start_watcher(const stdfs::path& notes_dir, BatchHandler handler,
                                    std::chrono::nanoseconds quiet, std::optional<platform::WatchTime> changed_since) {
  auto channel = make_channel<WatcherEvent>();
  auto watcher = platform::RecursiveWatcher::start(
      notes_dir, [channel](WatcherEvent event) { channel->send(std::move(event)); }, {}, changed_since);
  if (!watcher) return fail(std::move(watcher.error()));
  std::thread thread;
  try {
    // The captures are copies or moved values, as the thread outlives this call and its reference
    // parameters.
    thread = std::thread([channel, notes_dir, handler = std::move(handler), quiet] {
      ::pthread_setname_np(::pthread_self(), "notes-watcher");
      ChannelEventSource source(channel);
      watcher_event_loop(source, notes_dir, handler, quiet);
    });
  } catch (const std::system_error& e) {
    log::get(log::target::app)->error("spawn watcher thread: {}", e.what());
    std::abort();
  }
  return WatcherHandle(std::move(*watcher), std::move(channel), std::move(thread));
}

}  // namespace qmrx::notes
