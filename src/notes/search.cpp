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
#include <memory>
#include <optional>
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

// A note opened for reading relative to an open folder, without following links: only a
// regular file within the size limit opens.
class NoteFile {
 public:
  NoteFile(int dir_fd, const char* name) : fd_(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0) return;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return;
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > MAX_SEARCH_FILE_BYTES) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    size_ = static_cast<std::size_t>(st.st_size);
  }
  ~NoteFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  NoteFile(const NoteFile&) = delete;
  NoteFile& operator=(const NoteFile&) = delete;

  bool is_open() const { return fd_ >= 0; }

  // Reads on until `used` reaches `room` or the file ends (`end`); false on a read error.
  // A read that returns less than asked once the size seen at opening is reached is the
  // end: most notes then take one read, not a second one that returns nothing.
  bool fill(char* data, std::size_t room, std::size_t& used, bool& end) {
    end = false;
    while (used < room) {
      const ssize_t n = ::read(fd_, data + used, room - used);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) {
        end = true;
        break;
      }
      used += static_cast<std::size_t>(n);
      read_ += static_cast<std::size_t>(n);
      if (used < room && read_ >= size_) {
        end = true;
        break;
      }
    }
    return true;
  }

  // Reads the whole file into `bytes`, which keeps its capacity from file to file: `head`
  // is what was read from its start so far, and is kept; an empty one reads it again from
  // its start. False on a read error.
  bool read_all(std::string& bytes, std::string_view head) {
    if (head.empty()) {
      if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
      read_ = 0;
    }
    // One spare byte, so the end of the file is seen without growing the buffer.
    bytes.clear();
    if (bytes.capacity() < size_ + 1) bytes.reserve(size_ + 1);
    bytes.append(head);
    bool ok = true;
    bool end = false;
    while (ok && !end) {
      if (bytes.size() == bytes.capacity()) bytes.reserve(bytes.capacity() * 2);
      const std::size_t kept = bytes.size();
      // Filled by read() only: nothing is zeroed to be overwritten at once.
      bytes.resize_and_overwrite(bytes.capacity(), [&](char* data, std::size_t room) {
        std::size_t used = kept;
        ok = fill(data, room, used, end);
        return used;
      });
    }
    return ok;
  }

 private:
  int fd_;
  std::size_t size_ = 0;
  std::size_t read_ = 0;  // bytes read since the last seek to the start
};

bool holds_zero_byte(std::string_view head) {
  return std::memchr(head.data(), '\0', std::min(head.size(), BINARY_SNIFF_BYTES)) != nullptr;
}

class FolderSearch {
 public:
  FolderSearch(SearchRequest& request, const SearchScope::Folder& scope)
      : request_(request), scope_(scope), matcher_(request.keyword, request.ignore_case) {
    pending_.reserve(SEARCH_BATCH_HITS);
  }

  void run() {
    const int root_fd = ::open(scope_.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The notes folder itself is always entered, whatever its name.
    if (root_fd >= 0) walk(root_fd);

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
  // Walks the folder whose relative path is in `relative_`, which it gives back unchanged.
  // Returns false when the walk is to end (cancelled or the limit met). Closes `dir_fd`.
  bool walk(int dir_fd) {
    DIR* dir = ::fdopendir(dir_fd);
    if (dir == nullptr) {
      ::close(dir_fd);
      return true;
    }
    const std::size_t prefix_size = relative_.size();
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
      // One buffer for every path: no allocation per note.
      relative_.resize(prefix_size);
      if (prefix_size > 0) relative_ += '/';
      relative_ += name;
      if (type == DT_DIR) {
        const int child = ::openat(dir_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) go_on = walk(child);
        continue;
      }
      if (type != DT_REG) continue;
      go_on = search_file(dir_fd, entry->d_name, relative_);
    }
    relative_.resize(prefix_size);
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
      const auto text = read_if_it_may_match(dir_fd, name);
      if (!text) return true;
      if (!text->empty()) found = matcher_.find_all(relative, *text, pending_, MAX_SEARCH_HITS - total_);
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

  // The text of a note to search: empty when it holds no match, none when it is not searched
  // at all (unreadable, or a zero byte in its head). Most notes hold no match of a rare
  // word: they are read in pieces into one small buffer that stays in the processor's
  // cache; a note that fits in one piece is searched there, and only a longer note in
  // which a piece may match is read whole.
  std::optional<std::string_view> read_if_it_may_match(int dir_fd, const char* name) {
    NoteFile file(dir_fd, name);
    if (!file.is_open()) return std::nullopt;
    const std::size_t overlap = matcher_.piece_overlap();
    if (!piece_) piece_ = std::make_unique<char[]>(SEARCH_PIECE_BYTES + overlap);
    std::size_t kept = 0;
    bool end = false;
    std::string_view head;  // the note's first piece, when it is read whole after it
    for (bool first = true;; first = false) {
      std::size_t used = kept;
      if (!file.fill(piece_.get(), SEARCH_PIECE_BYTES + kept, used, end)) return std::nullopt;
      const std::string_view piece(piece_.get(), used);
      if (first && holds_zero_byte(piece)) return std::nullopt;
      if (matcher_.may_match(piece)) {
        if (first && end) return without_bom(piece);
        if (first) head = piece;
        break;
      }
      if (end) return std::string_view();
      // A match may begin in the last bytes of this piece.
      kept = std::min(overlap, used);
      std::memmove(piece_.get(), piece_.get() + used - kept, kept);
    }
    if (!file.read_all(bytes_, head) || holds_zero_byte(bytes_)) return std::nullopt;
    return without_bom(bytes_);
  }

  static std::string_view without_bom(std::string_view text) {
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    return text;
  }

  void send_batch() {
    send(SearchMsg{SearchMsg::Batch{request_.search_id, std::move(pending_)}});
    // The next batch grows without moving its hits again and again.
    pending_.clear();
    pending_.reserve(SEARCH_BATCH_HITS);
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
  std::unique_ptr<char[]> piece_;
  std::string bytes_;
  std::string relative_;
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
