#pragma once
// Recursive change notifications on one folder through inotify: every folder below it is
// watched, including folders created or moved in later (their contents are reported as
// created, since they may have filled before the watch was in place). Only changes of
// content or names are subscribed to: opening, reading and closing without writing are
// not, so readers of the folder never cause notifications.
// The folder itself is watched before `start` returns; the folders below it are watched
// by the watcher's own thread, which reports what changed in them since `start` was called
// (or since an earlier time the caller gives) and before their watch was in place, so a
// large tree costs its caller nothing.

#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "util/error.h"

namespace qmrx::platform {

enum class FsEventKind { Any, Access, Create, Modify, Remove, Other };

// A time of the clock that stamps files: anything changed after it is stamped at or after it.
using WatchTime = struct timespec;
WatchTime watch_clock_now();

// Either an error of the watcher or a change of the given paths.
struct FsEvent {
  FsEventKind kind = FsEventKind::Any;
  std::vector<std::filesystem::path> paths;
  std::optional<std::string> error;
};

class RecursiveWatcher {
 public:
  // Called on the watcher's own thread for every event.
  using Handler = std::function<void(FsEvent)>;

  // `before_setup` runs on the watcher's thread before the folders below the root are
  // watched (tests use it to change the tree meanwhile). With `changed_since`, what changed
  // anywhere in the tree from then on is reported too (a caller that read the tree earlier).
  static Result<std::unique_ptr<RecursiveWatcher>> start(const std::filesystem::path& root, Handler handler,
                                                         std::function<void()> before_setup = {},
                                                         std::optional<WatchTime> changed_since = std::nullopt);
  // Stops the notifications; the handler is not called any more once this returns.
  ~RecursiveWatcher();

  RecursiveWatcher(const RecursiveWatcher&) = delete;
  RecursiveWatcher& operator=(const RecursiveWatcher&) = delete;

 private:
  // What watching a tree reports of the items it finds.
  enum class Report {
    Nothing,
    Everything,     // a folder just made or moved in: all of it is new
    ChangedSince,   // set-up: what changed after `start` was called
  };

  RecursiveWatcher(std::filesystem::path root, Handler handler, int inotify_fd, int stop_fd);
  void run();
  void handle_buffer(const char* data, std::size_t size);
  // Watches `folder` and every folder below it, reporting what `report` asks for.
  void watch_tree(const std::filesystem::path& folder, Report report);
  bool changed_since_start(const struct stat& st) const;
  bool add_watch(const std::filesystem::path& folder);
  void unwatch_tree(const std::filesystem::path& folder);
  void emit(FsEventKind kind, std::filesystem::path path);

  std::filesystem::path root_;
  Handler handler_;
  int inotify_fd_;
  int stop_fd_;
  std::unordered_map<int, std::filesystem::path> watches_;
  bool warned_limit_ = false;
  WatchTime started_ {};  // the file-system clock when `start` was called, or the time given
  bool check_root_ = false;  // the root's items too: its watch came after `started_`
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

}  // namespace qmrx::platform
