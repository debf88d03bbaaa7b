#pragma once
// Many files written below one folder from untrusted names (a restore, an import): each
// written as a pending file, then flushed to the disk a batch at a time and only then given
// its name, so a crash never leaves a file half written. The flush waits for these files
// alone, never for what other programs write to the same disk.

#include <cstddef>
#include <future>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notes/safe_target.h"
#include "util/error.h"

namespace qmrx::notes {

// The folders from a root down to the one opened last: the next folder below any of them
// is opened (or made) from there, so a tree is made in time linear in its size, whatever
// its depth, and no path is ever too long to reach.
class FolderChain {
 public:
  explicit FolderChain(FolderFd root);

  const FolderFd& root() const { return fds_.front(); }
  // The folder `relative` ("" for the root), made with its missing parents when `create`
  // is set. Null when a folder on the way is a symbolic link; an error naming the folder
  // that could not be opened or made.
  Result<const FolderFd*> open(std::string_view relative, bool create);

 private:
  std::vector<std::string> names_;  // the open folders' names below the root
  std::vector<FolderFd> fds_;       // the root, then one per name
};

struct StagedFile {
  std::string folder;  // relative to the root, "" for the root itself
  PendingFile file;    // written, not yet in place
  std::string name;    // the name it is to take in that folder
  std::size_t tag = 0; // what it stands for, for its writer
  int flush_error = 0;
};

// Pending files, with the folders they were written into (kept open for their placing).
class StagedBatch {
 public:
  StagedBatch();

  // The folder `relative`, opened (made when missing) through `chain` and kept for the
  // batch; null when a folder on the way is a symbolic link.
  Result<const FolderFd*> folder(FolderChain& chain, const std::string& relative);
  void add(StagedFile file, std::size_t bytes);
  // Time to flush: a batch holds at most 1,000 files, 64 MiB or 128 open folders, and
  // fewer where the process may open few descriptors (two batches may be open at once).
  bool full() const;
  bool empty() const { return files_.empty(); }

  // Waits until every file's content is on the disk, recording each failure in the file;
  // may run on another thread while the next batch is written.
  void flush();
  // Flushes the folders' entries, once the files are renamed.
  void flush_folders() const;

  std::vector<StagedFile>& files() { return files_; }
  const FolderFd& folder_of(const StagedFile& file) const { return folders_.at(file.folder); }

 private:
  std::map<std::string, FolderFd> folders_;
  std::vector<StagedFile> files_;
  std::size_t bytes_ = 0;
  std::size_t descriptors_;  // its share of the descriptors the process may open
};

// Batches written one after another, each flushed while the next one is written. `place`
// is called with a batch whose flush has ended, to put its files in place (or discard
// them); its folders are flushed after it.
class StagedBatches {
 public:
  StagedBatches() = default;
  StagedBatches(const StagedBatches&) = delete;
  StagedBatches& operator=(const StagedBatches&) = delete;
  ~StagedBatches() { wait(); }

  StagedBatch& current() { return current_; }

  // Places the batch flushed before and starts flushing the current one.
  template <class Place>
  void hand_over(Place&& place) {
    place_flushed(place);
    flushing_ = std::exchange(current_, StagedBatch{});
    // Without a thread to spare the flush runs when it is waited for.
    if (!flushing_.empty()) flush_ = std::async(std::launch::async | std::launch::deferred, [this] { flushing_.flush(); });
  }

  // Places every batch, each after a flush that began once it was written.
  template <class Place>
  void finish(Place&& place) {
    hand_over(place);
    place_flushed(place);
  }

 private:
  template <class Place>
  void place_flushed(Place& place) {
    if (flushing_.empty()) return;
    wait();
    place(flushing_);
    flushing_.flush_folders();
    flushing_ = StagedBatch{};
  }
  void wait() {
    if (flush_.valid()) flush_.get();
  }

  StagedBatch current_;
  StagedBatch flushing_;
  std::future<void> flush_;
};

}  // namespace qmrx::notes
