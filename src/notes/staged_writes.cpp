#include "notes/staged_writes.h"

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

namespace qmrx::notes {
namespace {

constexpr std::size_t kBatchFiles = 1000;
constexpr std::size_t kBatchBytes = 64u << 20;
constexpr std::size_t kBatchFolders = 128;

// A batch holds a descriptor for each file and folder, and two batches may be open at once:
// together they take at most half of what the process may open.
std::size_t descriptor_share() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kBatchFiles;
  return std::max<std::size_t>(8, static_cast<std::size_t>(limit.rlim_cur) / 8);
}

// Flushes waited for side by side share the file system's journal commits and the disk's
// cache flushes; one after another, each file's flush finds the commit before it done and
// asks the disk for a cache flush of its own.
constexpr std::size_t kFlushThreads = 8;

// Calls `flush(i)` for every i below `count`, from up to kFlushThreads threads.
template <class Flush>
void flush_side_by_side(std::size_t count, const Flush& flush) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) flush(i);
  };
  std::vector<std::jthread> helpers;
  for (std::size_t i = 1; i < std::min(count, kFlushThreads); ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // without threads to spare, fewer do the work
    }
  }
  work();
}

std::vector<std::string_view> segments_of(std::string_view relative) {
  std::vector<std::string_view> segments;
  while (!relative.empty()) {
    const auto slash = relative.find('/');
    segments.push_back(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view{} : relative.substr(slash + 1);
  }
  return segments;
}

}  // namespace

FolderChain::FolderChain(FolderFd root) { fds_.push_back(std::move(root)); }

Result<const FolderFd*> FolderChain::open(std::string_view relative, bool create) {
  const std::vector<std::string_view> segments = segments_of(relative);
  std::size_t kept = 0;
  while (kept < names_.size() && kept < segments.size() && names_[kept] == segments[kept]) ++kept;
  names_.resize(kept);
  fds_.resize(kept + 1);
  for (std::size_t i = kept; i < segments.size(); ++i) {
    auto child = open_folder_below(fds_.back(), segments[i], create);
    if (!child) {
      const std::string_view folder = relative.substr(0, segments[i].data() + segments[i].size() - relative.data());
      return fail(std::move(child.error()).context(fmt::format("{} {}", create ? "creating" : "opening", folder)));
    }
    if (!*child) return static_cast<const FolderFd*>(nullptr);
    names_.emplace_back(segments[i]);
    fds_.push_back(std::move(**child));
  }
  return &fds_.back();
}

Result<const FolderFd*> StagedBatch::folder(FolderChain& chain, const std::string& relative) {
  if (auto known = folders_.find(relative); known != folders_.end()) return &known->second;
  auto opened = chain.open(relative, true);
  if (!opened) return fail(std::move(opened.error()));
  if (!*opened) return static_cast<const FolderFd*>(nullptr);
  const int fd = ::dup((*opened)->get());
  if (fd < 0) return fail_errno(errno);
  return &folders_.emplace(relative, FolderFd(fd)).first->second;
}

void StagedBatch::add(StagedFile file, std::size_t bytes) {
  files_.push_back(std::move(file));
  bytes_ += bytes;
}

StagedBatch::StagedBatch() : descriptors_(descriptor_share()) {}

bool StagedBatch::full() const {
  return files_.size() >= std::min(kBatchFiles, descriptors_) || bytes_ >= kBatchBytes ||
         folders_.size() >= std::min(kBatchFolders, descriptors_);
}

void StagedBatch::flush() {
  flush_side_by_side(files_.size(), [this](std::size_t i) {
    files_[i].flush_error = files_[i].file.flush();
  });
}

void StagedBatch::flush_folders() const {
  std::vector<const FolderFd*> folders;
  folders.reserve(folders_.size());
  for (const auto& [relative, folder] : folders_) folders.push_back(&folder);
  flush_side_by_side(folders.size(), [&](std::size_t i) { flush_folder(*folders[i]); });
}

}  // namespace qmrx::notes
