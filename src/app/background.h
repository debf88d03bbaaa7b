#pragma once
// Long tasks started from the UI run on threads of their own; each sends exactly one
// `BackgroundEvent` over the one shared channel the UI drains every frame, then asks the
// UI runner for a repaint so the event is handled without waiting for input.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "backup/create_backup.h"
#include "backup/restore.h"
#include "legacy/import_plan.h"
#include "legacy/import_run.h"
#include "notes/tree.h"
#include "update/update_reply.h"
#include "notes/watcher.h"
#include "sync/apply/conflict_copies_listing.h"
#include "util/channel.h"
#include "util/error.h"

namespace qmrx::app {

// Callable from any thread; the window connects it to the runner's repaint request.
using RepaintFn = std::function<void()>;

// Events of the task threads and the file watcher. The tasks of backup, restore, import,
// conflict-copy listing and the update check add their variants here as they are built.
struct BackgroundEvent {
  // A tree scan's listing, tagged with the generation of the request that started it.
  struct TreeListing {
    std::uint64_t generation = 0;
    std::vector<notes::TreeNode> nodes;
  };
  // One watcher batch: relative paths in ascending byte order (possibly none).
  struct FilesChanged {
    std::vector<std::string> paths;
  };

  // The folder picked for the predecessor import: none when the chooser was cancelled, or
  // the error text when no chooser could be shown (the path is then typed instead).
  struct LegacyFolderPicked {
    std::expected<std::optional<std::filesystem::path>, std::string> result;
  };
  // The import plan, or the scan's error text.
  struct LegacyScanFinished {
    std::expected<legacy::LegacyImportPlan, std::string> result;
  };
  struct ImportFinished {
    legacy::LegacyImportReport report;
    bool upload = false;
  };

  // A conflict-copy listing, tagged with the generation of the request that started it.
  struct ConflictCopiesListed {
    std::uint64_t generation = 0;
    std::vector<sync::ConflictCopyEntry> copies;
  };

  // The result of one update check.
  struct UpdateChecked {
    update::UpdateCheckResult result;
  };

  // A backup's archive and what it left out, or the error text.
  struct BackupFinished {
    std::expected<backup::CreatedBackup, std::string> result;
  };
  // The archive picked to restore from: none when the chooser was cancelled, or the
  // error text when no chooser could be shown.
  struct BackupFilePicked {
    std::expected<std::optional<std::filesystem::path>, std::string> result;
  };
  // A backup preview, or the error text.
  struct BackupPreviewed {
    std::expected<backup::RestorePreview, std::string> result;
  };
  // A restore's counts, or the error text.
  struct RestoreFinished {
    std::expected<backup::RestoreReport, std::string> result;
  };

  std::variant<TreeListing, FilesChanged, LegacyFolderPicked, LegacyScanFinished, ImportFinished,
               ConflictCopiesListed, UpdateChecked, BackupFinished, BackupFilePicked, BackupPreviewed, RestoreFinished>
      value;
};

// A task's outcome as its event carries it: the value, or the error's whole text.
template <class T>
std::expected<T, std::string> with_error_text(Result<T> result) {
  if (result) return std::move(*result);
  return std::unexpected(result.error().to_string());
}

using EventChannel = ChannelPtr<BackgroundEvent>;

// The sending side a task thread owns: a clone of the channel and of the repaint request.
struct EventSink {
  EventChannel channel;
  RepaintFn repaint;

  // Sends (a closed channel drops the event silently), then requests a repaint.
  void deliver(BackgroundEvent event) const;
};

// Runs `task` on a new, detached thread and delivers its one event.
void spawn_task(const EventSink& sink, std::function<BackgroundEvent()> task);

// The watcher's batch handler: each batch becomes `BackgroundEvent::FilesChanged`.
notes::BatchHandler files_changed_handler(EventSink sink);

// The listing of a tree scan of `notes_dir`.
BackgroundEvent tree_listing(const std::filesystem::path& notes_dir, std::uint64_t generation);
// The body of a tree-scan thread.
void tree_scan_thread(const std::filesystem::path& notes_dir, std::uint64_t generation, const EventSink& sink);

// Hands out the generations of background listings and decides which results still count.
// A listing is dropped when a newer one was already applied, or when it was requested
// before the last change of context (another notes folder, a window opened again).
class ListingGenerations {
 public:
  std::uint64_t next_request() { return ++requested_; }
  // Every listing requested so far is outdated from now on.
  void new_context() { floor_ = requested_ + 1; }
  // True (and remembered as applied) when a listing of `generation` may be shown.
  bool accept(std::uint64_t generation);

 private:
  std::uint64_t requested_ = 0;
  std::uint64_t applied_ = 0;
  std::uint64_t floor_ = 1;
};

// Starts tree scans (`App::refresh_tree`) and filters their listings.
class TreeRefresher {
 public:
  explicit TreeRefresher(EventSink sink) : sink_(std::move(sink)) {}

  // Starts a scan of `notes_dir` on its own thread; returns its generation.
  std::uint64_t refresh(const std::filesystem::path& notes_dir);
  // Scans `notes_dir` on the calling thread: the listing, already accepted.
  std::vector<notes::TreeNode> list_here(const std::filesystem::path& notes_dir);
  // Listings requested before this call are dropped when they arrive.
  void notes_folder_changed() { generations_.new_context(); }
  // True when the listing should replace the tree.
  bool accept(const BackgroundEvent::TreeListing& listing) { return generations_.accept(listing.generation); }

 private:
  EventSink sink_;
  ListingGenerations generations_;
};

}  // namespace qmrx::app
