#include "notes/search.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <system_error>
#include <thread>

#include "notes/paths.h"
#include "notes/search_match.h"
#include "util/log.h"
#include "util/utf8.h"

namespace qmrx::notes {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool ascii_iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Reads a regular file relative to an open folder without following links; false when it
// cannot be read, is not a regular file or is over the size limit. `bytes` keeps its
// capacity from file to file, so a walk allocates (and faults in) its buffer once.
bool read_note_file(int dir_fd, const char* name, std::string& bytes) {
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool stat_ok = ::fstat(fd, &st) == 0;
  if (stat_ok && (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > MAX_SEARCH_FILE_BYTES)) {
    ::close(fd);
    return false;
  }
  // One spare byte, so the end of the file is seen without growing the buffer.
  const std::size_t expected = stat_ok ? static_cast<std::size_t>(st.st_size) + 1 : 1 << 16;
  bytes.clear();
  if (bytes.capacity() < expected) bytes.reserve(expected);
  bool ok = true;
  bool more = true;
  while (ok && more) {
    if (bytes.size() == bytes.capacity()) bytes.reserve(bytes.capacity() * 2);
    const std::size_t kept = bytes.size();
    // Filled by read() only: no zeroing of bytes that are overwritten at once.
    bytes.resize_and_overwrite(bytes.capacity(), [&](char* data, std::size_t room) {
      std::size_t used = kept;
      while (used < room) {
        const ssize_t n = ::read(fd, data + used, room - used);
        if (n < 0) {
          if (errno == EINTR) continue;
          ok = false;
          break;
        }
        if (n == 0) {
          more = false;
          break;
        }
        used += static_cast<std::size_t>(n);
      }
      return used;
    });
  }
  ::close(fd);
  return ok;
}

class FolderSearch {
 public:
  FolderSearch(SearchRequest& request, const SearchScope::Folder& scope)
      : request_(request), scope_(scope), matcher_(request.keyword, request.ignore_case) {}

  void run() {
    const int root_fd = ::open(scope_.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The notes folder itself is always entered, whatever its name.
    if (root_fd >= 0) walk(root_fd, "");

    for (const auto& [path, text] : scope_.unsaved) {
      if (total_ >= MAX_SEARCH_HITS) break;
      if (searched_unsaved_.contains(path)) continue;
      total_ += matcher_.find_all(path, text, pending_, MAX_SEARCH_HITS - total_);
    }
    // The unsaved texts can fill the limit as well.
    if (total_ >= MAX_SEARCH_HITS) limit_reached_ = true;
    if (!pending_.empty()) send_batch();
    send(SearchMsg{SearchMsg::Done{request_.search_id, total_, files_searched_, request_.cancel->load(),
                                   limit_reached_}});
  }

 private:
  // Returns false when the walk is to end (cancelled or the limit met). Closes `dir_fd`.
  bool walk(int dir_fd, const std::string& prefix) {
    DIR* dir = ::fdopendir(dir_fd);
    if (dir == nullptr) {
      ::close(dir_fd);
      return true;
    }
    bool go_on = true;
    while (go_on) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (is_ignored_name(name)) continue;
      if (request_.cancel->load()) {
        go_on = false;
        break;
      }
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      // A name that is not valid UTF-8 has no relative path, nor has anything below it.
      if (!utf8::is_valid(name)) continue;
      std::string relative = prefix.empty() ? std::string(name) : prefix + "/" + std::string(name);
      if (type == DT_DIR) {
        const int child = ::openat(dir_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) go_on = walk(child, relative);
        continue;
      }
      if (type != DT_REG) continue;
      go_on = search_file(dir_fd, entry->d_name, relative);
    }
    ::closedir(dir);
    return go_on;
  }

  bool search_file(int dir_fd, const char* name, const std::string& relative) {
    std::size_t found = 0;
    if (const auto unsaved = scope_.unsaved.find(relative); unsaved != scope_.unsaved.end()) {
      searched_unsaved_.insert(relative);
      found = matcher_.find_all(relative, unsaved->second, pending_, MAX_SEARCH_HITS - total_);
    } else {
      if (has_binary_extension(name)) return true;
      if (!read_note_file(dir_fd, name, bytes_)) return true;
      const std::size_t sniff = std::min(bytes_.size(), BINARY_SNIFF_BYTES);
      if (std::memchr(bytes_.data(), '\0', sniff) != nullptr) return true;
      std::string_view text = bytes_;
      if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
      found = matcher_.find_all(relative, text, pending_, MAX_SEARCH_HITS - total_);
    }
    ++files_searched_;
    total_ += found;
    if (total_ >= MAX_SEARCH_HITS) {
      limit_reached_ = true;
      return false;
    }
    if (pending_.size() >= SEARCH_BATCH_HITS) send_batch();
    return true;
  }

  void send_batch() {
    send(SearchMsg{SearchMsg::Batch{request_.search_id, std::move(pending_)}});
    pending_.clear();
  }

  void send(SearchMsg message) {
    // A closed channel (the window is gone) drops the message; the search goes on.
    if (request_.sender) request_.sender->send(std::move(message));
    if (request_.repaint) request_.repaint();
  }

  SearchRequest& request_;
  const SearchScope::Folder& scope_;
  KeywordMatcher matcher_;
  std::vector<SearchHit> pending_;
  std::uint64_t total_ = 0;
  std::uint64_t files_searched_ = 0;
  bool limit_reached_ = false;
  std::set<std::string> searched_unsaved_;
  std::string bytes_;
};

void send_and_repaint(const SearchRequest& request, SearchMsg message) {
  if (request.sender) request.sender->send(std::move(message));
  if (request.repaint) request.repaint();
}

}  // namespace

void search_lines(std::string_view path, std::string_view text, std::string_view keyword, bool ignore_case,
                  std::vector<SearchHit>& hits, std::size_t limit) {
  KeywordMatcher(keyword, ignore_case).find_all(path, text, hits, limit);
}

bool has_binary_extension(std::string_view name) {
  static constexpr std::string_view kBinary[] = {"7z",  "gz",  "so",  "db",  "zip",  "rar",  "tar",   "png",
                                                 "jpg", "gif", "bmp", "ico", "pdf",  "exe",  "dll",   "bin",
                                                 "mp3", "mp4", "mov", "jpeg", "webp", "docx", "dylib", "sqlite"};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  if (extension.empty()) return false;
  return std::ranges::any_of(kBinary, [&](std::string_view known) { return ascii_iequals(extension, known); });
}

void run_search(SearchRequest request) {
  if (!request.cancel) request.cancel = std::make_shared<std::atomic<bool>>(false);
  if (const auto* file = std::get_if<SearchScope::File>(&request.scope.value)) {
    std::vector<SearchHit> hits;
    search_lines(file->path, file->text, request.keyword, request.ignore_case, hits, MAX_SEARCH_HITS);
    const std::uint64_t total = hits.size();
    if (total > 0) send_and_repaint(request, SearchMsg{SearchMsg::Batch{request.search_id, std::move(hits)}});
    send_and_repaint(request, SearchMsg{SearchMsg::Done{request.search_id, total, 1, request.cancel->load(),
                                                        total >= MAX_SEARCH_HITS}});
    return;
  }
  FolderSearch(request, std::get<SearchScope::Folder>(request.scope.value)).run();
}

SearchHandle spawn_search_thread(std::uint64_t search_id, SearchScope scope, std::string keyword, bool ignore_case,
                                 SearchChannel sender, SearchRepaint repaint) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  SearchRequest request{std::move(sender), std::move(keyword), std::move(scope), std::move(repaint),
                        cancel,            search_id,          ignore_case};
  try {
    std::thread([request = std::move(request)]() mutable {
      ::pthread_setname_np(::pthread_self(), "search");
      run_search(std::move(request));
    }).detach();
  } catch (const std::system_error& e) {
    log::get(log::target::app)->error("spawn search thread: {}", e.what());
    std::abort();
  }
  return SearchHandle{std::move(cancel), search_id};
}

}  // namespace qmrx::notes
