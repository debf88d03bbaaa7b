#pragma once
// The walk of the notes folder that tells the planner what exists locally: every note and
// folder with its size and digests, reusing the hash cache for files whose size and
// modification time are unchanged. It only reads; the caller writes the new cache rows.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sync/db/records.h"
#include "sync/plan/scan_digest.h"
#include "util/error.h"

namespace qmrx::sync {

struct LocalEntry {
  // Relative note path in the letter case found on disk.
  std::string path;
  // Empty for a folder, a file that is too large, and a file that could not be read.
  std::string sha256;
  std::string md5;
  // As the file system reports it; 0 for a folder.
  std::uint64_t size = 0;
  bool is_dir = false;
  bool too_large = false;
  // The item exists but its content (a file) or its listing (a folder) could not be read.
  // Its state is unknown: it must be neither taken for deleted nor acted on.
  bool unreadable = false;

  bool operator==(const LocalEntry&) const = default;
};

// One row for the local hash cache.
struct LocalCacheRow {
  std::string path;
  std::string sha256;
  std::string md5;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;

  LocalCacheEntry entry() const { return {static_cast<std::int64_t>(size), mtime_ns, sha256, md5}; }
  bool operator==(const LocalCacheRow&) const = default;
};

struct LocalScan {
  // Keyed by the lower-cased relative path; two paths differing only in letter case never
  // both appear.
  std::unordered_map<std::string, LocalEntry> entries;
  // Items left out because a case-twin was kept, in walk order.
  std::vector<std::string> case_collisions;
  // The rows of hashed files not taken unchanged from the cache the scan was given, in walk
  // order: every other hashed file's row is that cache's row for its path. Copying those
  // too would cost a quiet scan most of its allocations.
  std::vector<LocalCacheRow> new_cache_rows;
  // Hashed files in all, one cache row each.
  std::size_t cache_row_count = 0;
  // Lower-cased paths of folders whose listing failed: nothing below them is known.
  std::unordered_set<std::string> unlisted_folders;
  // The size limit the scan was made with; a Drive file above it is never downloaded.
  std::uint64_t max_file_bytes = std::numeric_limits<std::uint64_t>::max();

  // Letter case ignored.
  const LocalEntry* find(std::string_view path) const;
  // The same with the path's key (`path_key`) already made.
  const LocalEntry* find_key(const std::string& key) const;
  // True when the item at `path` could not be read, or a folder above it could not be listed.
  bool is_unknown(std::string_view path) const;
  bool is_unknown_key(const std::string& key) const;
  // Records an item (a later one with the same lower-cased path replaces it); for callers
  // that build a scan in memory.
  void add(LocalEntry entry);
};

// What tells an unchanged notes folder from a changed one, from a walk that keeps no
// per-item table: a pass whose folder turns out unchanged needs nothing else of its scan.
struct ScanSummary {
  // Equal to `scan_digest` of the full scan of the same folder.
  ScanDigest digest;
  std::vector<std::string> case_collisions;
  std::vector<LocalCacheRow> new_cache_rows;
  std::size_t cache_row_count = 0;
};

ScanDigest scan_digest(const LocalScan& scan);

// The cache that describes `scan`: its new rows, and the rows of `given` (the cache the scan
// was given) for the other files it hashed.
LocalCache cache_after_scan(const LocalScan& scan, const LocalCache& given);

// Nanoseconds since 1970 of a file-system time; 0 for times at or before 1970, which
// the cache never trusts.
std::int64_t mtime_ns_from(std::int64_t seconds, std::int64_t nanoseconds);

// Walks `notes_folder`. Listings are sorted by name so that which of several case-twins
// is kept does not depend on directory order; a twin whose exact path is in
// `tracked_paths` (the entries' local paths) is kept over the others; every caller that
// plans passes them, so an untracked twin never stands in for a tracked note.
// Fails only when the notes folder is missing or cannot be listed at all.
Result<LocalScan> local_scan(const std::filesystem::path& notes_folder, const LocalCache& cache,
                             std::uint64_t max_file_bytes,
                             const std::unordered_set<std::string>& tracked_paths);

// The full scan of the folder `summary` summarises, made from an earlier full scan of it
// (`last`, of digest `last_digest`) with the files the summary hashed anew put in: an
// edited note needs no second walk. None when that does not give the summary's digest
// (an item went, a folder or a file that is not hashed came, the twins or the listings
// changed): the folder must then be walked in full.
// `edits`, when given, is told what the patch changed.
struct ScanEdits {
  // The notes whose content differs from `last`'s, as the scan records their paths.
  std::vector<std::string> edited_paths;
  // False when anything but the contents of notes `last` held and hashed changed: an item
  // came, was named again in letter case, or was a folder, too large or unreadable before.
  bool contents_only = true;
};
std::optional<LocalScan> scan_from_summary(LocalScan last, const ScanDigest& last_digest, ScanSummary& summary,
                                           ScanEdits* edits = nullptr);

// The same walk, summarised.
Result<ScanSummary> summarize_local_scan(const std::filesystem::path& notes_folder, const LocalCache& cache,
                                         std::uint64_t max_file_bytes,
                                         const std::unordered_set<std::string>& tracked_paths);

}  // namespace qmrx::sync
