#pragma once
// Recursive change notifications on one folder through inotify: every folder below it is
// watched, including folders created or moved in later (their contents are reported as
// created, since they may have filled before the watch was in place). Only changes of
// content or names are subscribed to: opening, reading and closing without writing are
// not, so readers of the folder never cause notifications.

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

  static Result<std::unique_ptr<RecursiveWatcher>> start(const std::filesystem::path& root, Handler handler);
  // Stops the notifications; the handler is not called any more once this returns.
  ~RecursiveWatcher();

  RecursiveWatcher(const RecursiveWatcher&) = delete;
  RecursiveWatcher& operator=(const RecursiveWatcher&) = delete;

 private:
  RecursiveWatcher(std::filesystem::path root, Handler handler, int inotify_fd, int stop_fd);
  void run();
  void handle_buffer(const char* data, std::size_t size);
  // Watches `folder` and every folder below it; reports what it finds inside when asked.
  void watch_tree(const std::filesystem::path& folder, bool report_contents);
  bool add_watch(const std::filesystem::path& folder);
  void unwatch_tree(const std::filesystem::path& folder);
  void emit(FsEventKind kind, std::filesystem::path path);

  std::filesystem::path root_;
  Handler handler_;
  int inotify_fd_;
  int stop_fd_;
  std::unordered_map<int, std::filesystem::path> watches_;
  bool warned_limit_ = false;
  std::thread thread_;
};

}  // namespace qmrx::platform
