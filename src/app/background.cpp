/*
 * Runs work away from the UI thread and hands each result back as an event. A task's return value
 * goes through an EventSink into the channel, followed by a repaint request. Tree scans also carry
 * a generation number, by which ListingGenerations turns down a listing older than the one already
 * applied.
 */
#include "app/background.h"

#include <cstdlib>
#include <system_error>
#include <thread>

#include "util/log.h"

namespace qmrx::app {

// Sends before it asks for the repaint, so the frame this wakes finds the event waiting. Either
// part of the sink may be empty and is then skipped.
void EventSink::deliver(BackgroundEvent event) const {
  if (channel) channel->send(std::move(event));
  if (repaint) repaint();
}

void spawn_task(const EventSink& sink, std::function<BackgroundEvent()> task) {
  try {
    // The thread is detached and may outlive the caller, so it owns its copy of the sink and the
    // task.
    std::thread([sink, task = std::move(task)]() mutable {
      BackgroundEvent event = task();
      // The task's captured inputs go before the event is sent.
      task = nullptr;
      sink.deliver(std::move(event));
    }).detach();
  } catch (const std::system_error& e) {
    // Without threads the window can neither scan nor back up: nothing sensible goes on.
    log::get(log::target::app)->error("spawn task thread: {}", e.what());
    std::abort();
  }
}

notes::BatchHandler files_changed_handler(EventSink sink) {
  return [sink = std::move(sink)](std::vector<std::string> paths) {
    sink.deliver(BackgroundEvent{BackgroundEvent::FilesChanged{std::move(paths)}});
  };
}

BackgroundEvent tree_listing(const std::filesystem::path& notes_dir, std::uint64_t generation) {
  return BackgroundEvent{BackgroundEvent::TreeListing{generation, notes::scan_notes_tree(notes_dir, notes_dir, 0)}};
}

void tree_scan_thread(const std::filesystem::path& notes_dir, std::uint64_t generation, const EventSink& sink) {
  sink.deliver(tree_listing(notes_dir, generation));
}

bool ListingGenerations::accept(std::uint64_t generation) {
  // Scans may finish out of order: once 3 is applied, a late 2 is refused, while 3 again or 4 is
  // accepted.
  if (generation < floor_ || generation < applied_) return false;
  applied_ = generation;
  return true;
}

std::uint64_t TreeRefresher::refresh(const std::filesystem::path& notes_dir) {
  const std::uint64_t generation = generations_.next_request();
  // Captured by value, because the caller's path may be gone before the scan runs.
  spawn_task(sink_, [notes_dir, generation] { return tree_listing(notes_dir, generation); });
  return generation;
}

std::vector<notes::TreeNode> TreeRefresher::list_here(const std::filesystem::path& notes_dir) {
  auto listing = std::get<BackgroundEvent::TreeListing>(tree_listing(notes_dir, generations_.next_request()).value);
  // Records this listing as applied, so that an older one is refused afterwards.
  generations_.accept(listing.generation);
  return std::move(listing.nodes);
}

}  // namespace qmrx::app
