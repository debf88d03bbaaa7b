#include "sync/plan/local_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "notes/files.h"
#include "notes/paths.h"
#include "sync/plan/content_hashes.h"
#include "sync/plan/path_key.h"
#include "util/fs.h"
#include "util/log.h"
#include "util/utf8.h"

namespace qmrx::sync {
namespace {

// Files written less than this before a scan are not trusted to its cache (see local_scan).
constexpr std::int64_t kRecentWriteNs = 2'000'000'000;
// The applier's writes are trusted by the scan that follows them.
static_assert(std::chrono::nanoseconds(notes::kSettledFileAge).count() > kRecentWriteNs);

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// One item met by the walk, before case-twins are settled and contents read.
struct Candidate {
  std::string path;
  std::string lower;
  bool is_dir = false;
  bool unreadable = false;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
};

void warn(const std::string& text) { log::get(log::target::local_scan)->warn("scan: {}", text); }

std::string join(std::string_view parent, std::string_view name) {
  if (parent.empty()) return std::string(name);
  std::string out;
  out.reserve(parent.size() + 1 + name.size());
  out += parent;
  out += '/';
  out += name;
  return out;
}

// Names of one folder, sorted by bytes; nothing when the folder cannot be listed.
std::optional<std::vector<std::pair<std::string, unsigned char>>> list_folder(int dir_fd) {
  const int own = ::dup(dir_fd);
  if (own < 0) return std::nullopt;
  DIR* dir = ::fdopendir(own);
  if (dir == nullptr) {
    ::close(own);
    return std::nullopt;
  }
  std::vector<std::pair<std::string, unsigned char>> names;
  errno = 0;
  while (const dirent* item = ::readdir(dir)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") names.emplace_back(std::string(name), item->d_type);
    errno = 0;
  }
  const int read_error = errno;
  ::closedir(dir);
  if (read_error != 0) {
    errno = read_error;
    return std::nullopt;
  }
  std::ranges::sort(names);
  return names;
}

enum class ReadResult { Hashed, Gone, Failed };

ReadResult hash_file(const std::filesystem::path& file, std::string& buffer, ContentHashes& hashes, int& error);

// Folds into `digest` what a scan records besides its entries: the twins it left out and
// the folders it could not list. The full scan's digest and the summary's both take them
// from here, so they cannot disagree on them.
void add_left_out(ScanDigest& digest, const LocalScan& scan) {
  for (const auto& path : scan.case_collisions) digest.add_case_collision(path);
  for (const auto& key : scan.unlisted_folders) digest.add_unlisted_folder(key);
}

// The digests of one note, as found in the cache or just read; valid until the next item.
struct DigestViews {
  std::string_view sha256;
  std::string_view md5;
};

// Turns the walk's items into the scan: entries, cache rows and digests, reusing the
// hash cache where size and time match. Without `keep_entries` it folds each item into a
// digest instead, which spares an unchanged folder's pass a table it would throw away.
class ScanBuilder {
 public:
  ScanBuilder(const std::filesystem::path& notes_folder, const LocalCache& cache, std::uint64_t max_file_bytes,
              bool keep_entries)
      : notes_folder_(notes_folder),
        cache_(cache),
        max_file_bytes_(max_file_bytes),
        trusted_before_(trusted_before_now()),
        keep_entries_(keep_entries) {
    // The cache holds about one row per note: growing the tables as the walk goes would
    // copy them over and over.
    if (keep_entries_) scan_.entries.reserve(cache.size() + cache.size() / 8);
  }

  // Records an item that won its case-twin contest (or had no twin).
  void add(Candidate& c) {
    if (c.unreadable && c.is_dir) scan_.unlisted_folders.insert(c.lower);
    DigestViews digests;
    bool too_large = false;
    bool unreadable = c.unreadable;
    if (!c.is_dir && !c.unreadable) {
      if (c.size > max_file_bytes_) {
        too_large = true;
      } else {
        switch (read_digests(c, digests)) {
          case ReadResult::Gone: return;  // gone since the listing
          case ReadResult::Failed: unreadable = true; break;
          case ReadResult::Hashed: break;
        }
      }
    }
    if (!keep_entries_) {
      digest_.add_item(c.path, digests.sha256, digests.md5, c.size, c.is_dir, too_large, unreadable);
      return;
    }
    LocalEntry entry;
    entry.path = std::move(c.path);
    entry.sha256 = digests.sha256;
    entry.md5 = digests.md5;
    entry.size = c.size;
    entry.is_dir = c.is_dir;
    entry.too_large = too_large;
    entry.unreadable = unreadable;
    scan_.entries.emplace(std::move(c.lower), std::move(entry));
  }

  // Records an item left out for a case-twin.
  void add_twin(Candidate& c) {
    if (c.unreadable && c.is_dir) scan_.unlisted_folders.insert(c.lower);  // unknown either way
    scan_.case_collisions.push_back(std::move(c.path));
  }

  LocalScan take() { return std::move(scan_); }

  ScanSummary take_summary() {
    add_left_out(digest_, scan_);
    return {digest_, std::move(scan_.case_collisions), std::move(scan_.new_cache_rows), scan_.cache_row_count};
  }

 private:
  // File times advance in coarse ticks (4 ms and more): a file written again within the
  // tick of this scan, at the same size, would keep the time this scan records, and its
  // cached digest would hide the new content. Such a recent file is hashed again next time.
  static std::int64_t trusted_before_now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return mtime_ns_from(now.tv_sec, now.tv_nsec) - kRecentWriteNs;
  }

  ReadResult read_digests(const Candidate& c, DigestViews& digests) {
    const auto cached = cache_.find(c.path);
    const bool hit = cached != cache_.end() && c.mtime_ns != 0 && cached->second.mtime_ns == c.mtime_ns &&
                     cached->second.size == static_cast<std::int64_t>(c.size);
    if (hit) {
      digests = {cached->second.sha256, cached->second.md5};
    } else {
      int error = 0;
      if (buffer_.empty()) buffer_.resize(1 << 16);
      const ReadResult read = hash_file(notes::absolute_local_path(notes_folder_, c.path), buffer_, hashed_, error);
      if (read == ReadResult::Failed) warn(fmt::format("cannot read {}: {}", c.path, std::strerror(error)));
      if (read != ReadResult::Hashed) return read;
      digests = {hashed_.sha256, hashed_.md5};
    }
    const std::int64_t cached_time = c.mtime_ns < trusted_before_ ? c.mtime_ns : 0;
    ++scan_.cache_row_count;
    if (!hit || cached_time != c.mtime_ns) {
      scan_.new_cache_rows.push_back(
          {c.path, std::string(digests.sha256), std::string(digests.md5), c.size, cached_time});
    }
    return ReadResult::Hashed;
  }

  const std::filesystem::path& notes_folder_;
  const LocalCache& cache_;
  std::uint64_t max_file_bytes_;
  std::int64_t trusted_before_;
  bool keep_entries_;
  std::string buffer_;    // one read buffer for every file hashed
  ContentHashes hashed_;  // the digests of the file read last
  LocalScan scan_;
  ScanDigest digest_;
};

// Walks the notes folder depth first, each listing in name order. Until the first
// case-twins are met, every item is handed to the builder as it is found: a twin's
// listing (or that of twin folders above it) is always checked before the twin itself is
// found, so nothing handed over before then has a twin. From then on items are kept and
// settled at the end, where a twin seen later may still win over one seen earlier.
class Walker {
 public:
  Walker(int root_fd, ScanBuilder& builder) : root_fd_(root_fd), builder_(builder) {}

  // Items met after the first twins, in walk order.
  std::vector<Candidate>& held() { return held_; }

  // Walks the folder at `relative` ("" for the notes folder) depth first. The folder is
  // closed before its sub-folders are entered, so deep trees hold few descriptors.
  bool walk(const std::string& relative, UniqueFd dir) {
    auto names = list_folder(dir.get());
    if (!names) return false;
    std::vector<Candidate> children;
    children.reserve(names->size());
    for (const auto& [name, type] : *names) {
      if (notes::is_ignored_name(name) || !utf8::is_valid(name)) continue;
      struct stat st{};
      Candidate c;
      c.path = join(relative, name);
      if (type == DT_DIR) {
        // A folder needs no stat: the listing says what it is, and opening it tells the rest.
        c.is_dir = true;
      } else if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone since the listing
        warn(fmt::format("cannot read {}: {}", c.path, std::strerror(errno)));
        c.is_dir = type == DT_DIR;
        c.unreadable = true;
      } else if (S_ISDIR(st.st_mode)) {
        c.is_dir = true;
      } else if (S_ISREG(st.st_mode)) {
        c.size = static_cast<std::uint64_t>(st.st_size);
        c.mtime_ns = mtime_ns_from(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
      } else {
        continue;  // links are neither followed nor recorded; devices, pipes and sockets are no notes
      }
      c.lower = path_key(c.path);
      children.push_back(std::move(c));
    }
    ::close(dir.release());
    // Twins can only meet among the items of one folder (twin folders are twins here
    // first), so when no listing holds any the walk order alone settles nothing.
    if (!holding_ && children.size() > 1) {
      std::vector<std::string_view> keys;
      keys.reserve(children.size());
      for (const auto& c : children) keys.push_back(c.lower);
      // The listing is in name order, which its keys mostly keep.
      if (!std::ranges::is_sorted(keys)) std::ranges::sort(keys);
      holding_ = std::ranges::adjacent_find(keys) != keys.end();
    }
    for (auto& c : children) {
      if (!c.is_dir || c.unreadable) {
        hand_over(std::move(c));
        continue;
      }
      const std::string path = c.path;
      const std::size_t index = held_.size();
      const bool held = holding_;
      if (held) held_.push_back(std::move(c));
      UniqueFd sub(::openat(root_fd_, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      const bool listed = sub.get() >= 0 && walk(path, std::move(sub));
      if (!listed) {
        warn(fmt::format("cannot list {}: {}", path, std::strerror(errno)));
        (held ? held_[index] : c).unreadable = true;
      }
      if (!held) builder_.add(c);
    }
    return true;
  }

 private:
  void hand_over(Candidate&& c) {
    if (holding_) {
      held_.push_back(std::move(c));
    } else {
      builder_.add(c);
    }
  }

  int root_fd_;
  ScanBuilder& builder_;
  std::vector<Candidate> held_;
  bool holding_ = false;
};

ReadResult hash_file(const std::filesystem::path& file, std::string& buffer, ContentHashes& hashes, int& error) {
  // Non-blocking: a FIFO put in the file's place after the listing must not hold the pass.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    error = errno;
    return (errno == ENOENT || errno == ELOOP) ? ReadResult::Gone : ReadResult::Failed;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = EINVAL;
    return ReadResult::Gone;
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  ContentHasher hasher;
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return ReadResult::Failed;
    }
    if (n == 0) break;
    hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  hashes = hasher.finish();
  return ReadResult::Hashed;
}

}  // namespace

std::int64_t mtime_ns_from(std::int64_t seconds, std::int64_t nanoseconds) {
  if (seconds < 0 || (seconds == 0 && nanoseconds <= 0)) return 0;
  return seconds * 1'000'000'000 + nanoseconds;
}

std::optional<LocalScan> scan_from_summary(LocalScan last, const ScanDigest& last_digest, ScanSummary& summary,
                                           ScanEdits* edits) {
  ScanDigest digest = last_digest;
  for (const LocalCacheRow& row : summary.new_cache_rows) {
    auto [at, added] = last.entries.try_emplace(path_key(row.path));
    LocalEntry& e = at->second;
    if (!added) digest.remove_item(e.path, e.sha256, e.md5, e.size, e.is_dir, e.too_large, e.unreadable);
    // As the full scan records a file it hashed.
    LocalEntry hashed{.path = row.path, .sha256 = row.sha256, .md5 = row.md5, .size = row.size};
    if (edits != nullptr && hashed != e) {
      if (added || e.path != hashed.path || e.is_dir || e.too_large || e.unreadable) edits->contents_only = false;
      edits->edited_paths.push_back(row.path);
    }
    e = std::move(hashed);
    digest.add_item(e.path, e.sha256, e.md5, e.size, e.is_dir, e.too_large, e.unreadable);
  }
  if (digest != summary.digest) return std::nullopt;
  last.case_collisions = std::move(summary.case_collisions);
  last.new_cache_rows = std::move(summary.new_cache_rows);
  last.cache_row_count = summary.cache_row_count;
  return last;
}

LocalCache cache_after_scan(const LocalScan& scan, const LocalCache& given) {
  LocalCache cache;
  cache.reserve(scan.cache_row_count);
  for (const auto& row : scan.new_cache_rows) {
    cache.emplace(row.path, row.entry());
  }
  for (const auto& [key, entry] : scan.entries) {
    if (entry.is_dir || entry.too_large || entry.unreadable || cache.contains(entry.path)) continue;
    if (const auto it = given.find(entry.path); it != given.end()) cache.emplace(entry.path, it->second);
  }
  return cache;
}

const LocalEntry* LocalScan::find(std::string_view path) const { return find_key(path_key(path)); }

const LocalEntry* LocalScan::find_key(const std::string& key) const {
  const auto it = entries.find(key);
  return it == entries.end() ? nullptr : &it->second;
}

bool LocalScan::is_unknown(std::string_view path) const { return is_unknown_key(path_key(path)); }

bool LocalScan::is_unknown_key(const std::string& key) const {
  if (const auto it = entries.find(key); it != entries.end() && it->second.unreadable) return true;
  if (unlisted_folders.empty()) return false;
  if (unlisted_folders.contains(key)) return true;
  for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
    if (unlisted_folders.contains(key.substr(0, slash))) return true;
  }
  return false;
}

void LocalScan::add(LocalEntry entry) {
  std::string key = path_key(entry.path);
  if (entry.is_dir && entry.unreadable) unlisted_folders.insert(key);
  entries.insert_or_assign(std::move(key), std::move(entry));
}

namespace {

// Walks `notes_folder` and hands every item to `builder`, case-twins settled.
Result<void> walk_notes_folder(const std::filesystem::path& notes_folder,
                               const std::unordered_set<std::string>& tracked_paths, ScanBuilder& builder) {
  struct stat root_stat{};
  if (::stat(notes_folder.c_str(), &root_stat) != 0 || !S_ISDIR(root_stat.st_mode)) {
    return fail(fmt::format("notes folder {} is missing", fs::display(notes_folder)));
  }
  // An unlisted notes folder would look like one whose notes were all deleted.
  UniqueFd root(::open(notes_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Walker walker(root.get(), builder);
  if (root.get() < 0 || !walker.walk("", UniqueFd(::dup(root.get())))) {
    const int err = errno;
    return fail(Error::system(err).context(fmt::format("cannot list notes folder {}", fs::display(notes_folder))));
  }

  // Settle the twins: an exact match of a tracked path wins, else the first in walk order.
  std::vector<Candidate>& held = walker.held();
  std::unordered_map<std::string_view, std::size_t> winner;
  winner.reserve(held.size());
  for (std::size_t i = 0; i < held.size(); ++i) {
    const auto [it, inserted] = winner.try_emplace(held[i].lower, i);
    if (!inserted && !tracked_paths.contains(held[it->second].path) && tracked_paths.contains(held[i].path)) {
      it->second = i;
    }
  }
  std::vector<char> wins(held.size(), 0);
  for (const auto& [key, index] : winner) wins[index] = 1;
  winner.clear();  // its keys point into the items handed over below
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (wins[i]) {
      builder.add(held[i]);
    } else {
      builder.add_twin(held[i]);
    }
  }
  return {};
}

}  // namespace

Result<LocalScan> local_scan(const std::filesystem::path& notes_folder, const LocalCache& cache,
                             std::uint64_t max_file_bytes, const std::unordered_set<std::string>& tracked_paths) {
  ScanBuilder builder(notes_folder, cache, max_file_bytes, true);
  if (auto walked = walk_notes_folder(notes_folder, tracked_paths, builder); !walked) {
    return std::unexpected(std::move(walked.error()));
  }
  LocalScan scan = builder.take();
  scan.max_file_bytes = max_file_bytes;
  return scan;
}

Result<ScanSummary> summarize_local_scan(const std::filesystem::path& notes_folder, const LocalCache& cache,
                                         std::uint64_t max_file_bytes,
                                         const std::unordered_set<std::string>& tracked_paths) {
  ScanBuilder builder(notes_folder, cache, max_file_bytes, false);
  if (auto walked = walk_notes_folder(notes_folder, tracked_paths, builder); !walked) {
    return std::unexpected(std::move(walked.error()));
  }
  return builder.take_summary();
}

ScanDigest scan_digest(const LocalScan& scan) {
  ScanDigest digest;
  for (const auto& [key, e] : scan.entries) {
    digest.add_item(e.path, e.sha256, e.md5, e.size, e.is_dir, e.too_large, e.unreadable);
  }
  add_left_out(digest, scan);
  return digest;
}

}  // namespace qmrx::sync
