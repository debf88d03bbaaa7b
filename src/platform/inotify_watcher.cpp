#include "platform/inotify_watcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "util/fs.h"
#include "util/log.h"

namespace qmrx::platform {
namespace stdfs = std::filesystem;
namespace {

constexpr std::uint32_t kChangeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The notes folder itself may be a link to a folder; links below it are never followed.
constexpr std::uint32_t kRootMask = kChangeMask;
constexpr std::uint32_t kFolderMask = kChangeMask | IN_DONT_FOLLOW;

FsEventKind kind_of(std::uint32_t mask) {
  if (mask & IN_CREATE) return FsEventKind::Create;
  if (mask & (IN_DELETE | IN_DELETE_SELF)) return FsEventKind::Remove;
  if (mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) {
    return FsEventKind::Modify;
  }
  return FsEventKind::Other;
}

bool is_below(const stdfs::path& path, const stdfs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

WatchTime watch_clock_now() {
  // File times come from the coarse clock.
  WatchTime now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

Result<std::unique_ptr<RecursiveWatcher>> RecursiveWatcher::start(const stdfs::path& root, Handler handler,
                                                                  std::function<void()> before_setup,
                                                                  std::optional<WatchTime> changed_since) {
  const WatchTime started = changed_since.value_or(watch_clock_now());
  const int inotify_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify_fd < 0) return fail(Error::system(errno).context("starting inotify"));
  const int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) {
    const int err = errno;
    ::close(inotify_fd);
    return fail(Error::system(err).context("starting inotify"));
  }
  std::unique_ptr<RecursiveWatcher> watcher(new RecursiveWatcher(root, std::move(handler), inotify_fd, stop_fd));
  watcher->started_ = started;
  watcher->check_root_ = changed_since.has_value();
  // The root is watched at once (its failure is the caller's to see), so every later change
  // of its own items is reported; the walk below it runs on the watcher's thread.
  const int root_wd = ::inotify_add_watch(inotify_fd, root.c_str(), kRootMask);
  if (root_wd < 0) return fail(Error::system(errno).context(fmt::format("watching {}", fs::display(root))));
  watcher->watches_[root_wd] = root;
  try {
    watcher->thread_ = std::thread([w = watcher.get(), before_setup = std::move(before_setup)] {
      ::pthread_setname_np(::pthread_self(), "notes-inotify");
      if (before_setup) before_setup();
      w->watch_tree(w->root_, Report::ChangedSince);
      w->run();
    });
  } catch (const std::system_error& e) {
    return fail(Error(e.what()).context("starting the file watcher"));
  }
  return watcher;
}

RecursiveWatcher::RecursiveWatcher(stdfs::path root, Handler handler, int inotify_fd, int stop_fd)
    : root_(std::move(root)), handler_(std::move(handler)), inotify_fd_(inotify_fd), stop_fd_(stop_fd) {}

RecursiveWatcher::~RecursiveWatcher() {
  stopping_ = true;
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  ::close(stop_fd_);
  ::close(inotify_fd_);
}

void RecursiveWatcher::run() {
  alignas(inotify_event) char buffer[64 * 1024];
  while (true) {
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      handler_(FsEvent{FsEventKind::Other, {}, std::string(std::strerror(errno))});
      return;
    }
    if (fds[1].revents != 0) return;
    const ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      handler_(FsEvent{FsEventKind::Other, {}, std::string(std::strerror(errno))});
      continue;
    }
    handle_buffer(buffer, static_cast<std::size_t>(n));
  }
}

void RecursiveWatcher::handle_buffer(const char* data, std::size_t size) {
  for (std::size_t offset = 0; offset + sizeof(inotify_event) <= size;) {
    const auto* event = reinterpret_cast<const inotify_event*>(data + offset);
    offset += sizeof(inotify_event) + event->len;

    if (event->mask & IN_Q_OVERFLOW) {
      // Changes were lost: the whole folder counts as changed, and folders made meanwhile
      // still need their watches.
      emit(FsEventKind::Any, root_);
      watch_tree(root_, Report::Nothing);
      continue;
    }
    if (event->mask & IN_IGNORED) {
      watches_.erase(event->wd);
      continue;
    }
    const auto folder = watches_.find(event->wd);
    if (folder == watches_.end()) continue;
    stdfs::path path = folder->second;
    if (event->len > 0) path /= event->name;  // NUL-padded name

    if (event->mask & IN_ISDIR) {
      // A folder moved away keeps its watches; they would report paths it no longer has.
      if (event->mask & IN_MOVED_FROM) unwatch_tree(path);
      if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
        emit(kind_of(event->mask), path);
        watch_tree(path, Report::Everything);
        continue;
      }
    }
    // A sub-folder's own deletion or move is reported by its parent as well.
    if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) && path != root_) continue;
    emit(kind_of(event->mask), std::move(path));
  }
}

void RecursiveWatcher::watch_tree(const stdfs::path& folder, Report report) {
  if (stopping_ || !add_watch(folder)) return;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  // Below the root, set-up watches each folder only now: what changed in it since `start`
  // went unnoticed. A folder's own time tells of names added or removed in it, an item's
  // of its content (the root's items are reported by its watch, in place from the start,
  // unless the caller asked for what changed before it).
  const bool check_times = report == Report::ChangedSince && (folder != root_ || check_root_);
  struct stat st {};
  if (check_times && ::fstat(::dirfd(dir), &st) == 0 && changed_since_start(st)) emit(FsEventKind::Modify, folder);
  std::vector<stdfs::path> subfolders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    stdfs::path path = folder / entry->d_name;
    unsigned char type = entry->d_type;
    if (check_times || type == DT_UNKNOWN) {
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      if (check_times && type != DT_DIR && changed_since_start(st)) emit(FsEventKind::Modify, path);
    }
    if (report == Report::Everything) emit(FsEventKind::Create, path);
    if (type == DT_DIR) subfolders.push_back(std::move(path));
  }
  ::closedir(dir);
  for (const auto& sub : subfolders) watch_tree(sub, report);
}

bool RecursiveWatcher::changed_since_start(const struct stat& st) const {
  return st.st_ctim.tv_sec > started_.tv_sec ||
         (st.st_ctim.tv_sec == started_.tv_sec && st.st_ctim.tv_nsec >= started_.tv_nsec);
}

bool RecursiveWatcher::add_watch(const stdfs::path& folder) {
  const int wd = ::inotify_add_watch(inotify_fd_, folder.c_str(), folder == root_ ? kRootMask : kFolderMask);
  if (wd < 0) {
    if (errno == ENOSPC && !warned_limit_) {
      warned_limit_ = true;
      log::get(log::target::app)
          ->warn("file watcher: the system's limit of inotify watches is reached; changes below {} go unnoticed",
                 fs::display(folder));
    }
    return false;
  }
  // The same folder watched again (after a move) keeps its descriptor under its new path.
  watches_[wd] = folder;
  return true;
}

void RecursiveWatcher::unwatch_tree(const stdfs::path& folder) {
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (it->second != root_ && is_below(it->second, folder)) {
      ::inotify_rm_watch(inotify_fd_, it->first);
      it = watches_.erase(it);
    } else {
      ++it;
    }
  }
}

void RecursiveWatcher::emit(FsEventKind kind, stdfs::path path) {
  FsEvent event;
  event.kind = kind;
  event.paths.push_back(std::move(path));
  handler_(std::move(event));
}

}  // namespace qmrx::platform
