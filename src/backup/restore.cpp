#include "backup/restore.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "backup/create_backup.h"
#include "notes/paths.h"
#include "notes/staged_writes.h"
#include "util/fs.h"

namespace qmrx::backup {
namespace {

// What stands in the way of a folder being made or opened, or of a file replacing what is
// there: a collision, which passes the entry over, unlike a failure of the disk.
bool is_collision(const Error& error) {
  const int err = error.sys_errno();
  return err == EEXIST || err == ENOTDIR || err == EISDIR || err == ENOTEMPTY;
}

bool is_folder_path(const SkippedEntry& entry) { return entry.path.ends_with('/'); }

std::uint64_t files_among(const std::vector<SkippedEntry>& entries) {
  return static_cast<std::uint64_t>(
      std::ranges::count_if(entries, [](const auto& entry) { return !is_folder_path(entry); }));
}

// What the safety backup could not read, and so does not hold: a note there, or anything
// below such a folder, is never replaced.
class SafetyBackupGaps {
 public:
  explicit SafetyBackupGaps(const std::vector<UnreadableItem>& left_out) {
    for (const UnreadableItem& item : left_out) {
      std::string_view path = item.relative;
      if (path.ends_with('/')) path.remove_suffix(1);
      paths_.emplace(path);
    }
  }

  // The target, or a folder on its way, is not in the safety backup.
  bool cover(std::string_view target) const {
    if (paths_.empty()) return false;
    for (std::size_t end = target.find('/'); end != std::string_view::npos; end = target.find('/', end + 1)) {
      if (paths_.contains(std::string(target.substr(0, end)))) return true;
    }
    return paths_.contains(std::string(target));
  }

 private:
  std::unordered_set<std::string> paths_;
};

// Written files are flushed to the disk a batch at a time and only then put in place over
// their targets, so a crash never leaves a note half written. A batch's flush runs while
// the next batch is unpacked, and its files are placed once it has ended; a placing lost to
// a crash leaves the note as it was (and at most a written copy under a temporary name,
// which the next start removes).
struct Restorer {
  Restorer(const RestorePreview& preview, const std::filesystem::path& notes_dir, bool overwrite,
           const SafetyBackupGaps& safety_gaps, notes::FolderFd root)
      : preview(preview),
        notes_dir(notes_dir),
        overwrite(overwrite),
        safety_gaps(safety_gaps),
        chain(std::move(root)) {}

  const RestorePreview& preview;
  const std::filesystem::path& notes_dir;
  bool overwrite = false;
  const SafetyBackupGaps& safety_gaps;
  notes::FolderChain chain;
  RestoreReport report;
  std::uint64_t unpacked = 0;
  notes::StagedBatches batches;
  notes::TempNames temp_names;

  Error writing(Error error, std::string_view path) const {
    return std::move(error).context(fmt::format("writing {}", fs::display(notes::join_segments(notes_dir, path))));
  }

  void pass_over(std::string path, SkipReason reason, std::string detail = {}) {
    ++report.skipped;
    report.not_restored.push_back({std::move(path), reason, std::move(detail)});
  }

  // Whether the file takes the place of whatever may stand at its target by now.
  bool replaces(const PreviewFile& file) const { return !(file.status == PreviewStatus::New && !overwrite); }

  Result<void> create_folders() {
    for (const std::string& folder : preview.folders) {
      auto opened = chain.open(folder, true);
      if (!opened && !is_collision(opened.error())) return fail(std::move(opened.error()));
      if (!opened || !*opened) {
        report.not_restored.push_back({folder + "/", opened ? SkipReason::LinkOnTheWay : SkipReason::FileInNotes});
      }
    }
    return {};
  }

  Result<void> restore_file(const ZipReader& reader, const ZipEntry& entry, std::size_t index) {
    const PreviewFile& file = preview.files[index];
    const PreviewStatus status = file.status;
    if (status == PreviewStatus::Identical || (status == PreviewStatus::Differs && !overwrite)) {
      ++report.skipped;
      return {};
    }
    // The archive may have changed since the preview: its limits hold for what is read now.
    if (entry.declared_size > kMaxEntryBytes) {
      ++report.skipped;
      return {};
    }
    const std::string& path = file.target;
    if (replaces(file) && safety_gaps.cover(path)) {
      pass_over(file.path, SkipReason::NotInSafetyBackup);
      return {};
    }
    const std::string folder = notes::parent_path(path).value_or("");
    auto opened = batches.current().folder(chain, folder);
    if (!opened) {
      if (!is_collision(opened.error())) return fail(std::move(opened.error()));
      pass_over(file.path, SkipReason::FileInNotes);
      return {};
    }
    if (!*opened) {
      pass_over(file.path, SkipReason::LinkOnTheWay);
      return {};
    }
    const notes::FolderFd& target = **opened;
    const std::string name = notes::path_file_name(path);
    // A file that replaces another keeps its mode, and a folder now in its place is passed
    // over. A new one is not looked for: its link refuses a name taken since the preview.
    notes::TargetState there;
    if (replaces(file)) {
      there = notes::target_state(target, name);
      if (there.folder) {
        pass_over(file.path, SkipReason::FolderInNotes);
        return {};
      }
    }

    // Read whole, its CRC and size checked, before anything of it is written.
    auto bytes = reader.read_all(entry);
    if (!bytes) {
      pass_over(file.path, SkipReason::CannotBeRead, bytes.error().message());
      return {};
    }
    unpacked += bytes->size();
    if (unpacked > kMaxTotalBytes) return fail("backup is too large to restore");
    auto written = notes::PendingFile::write(target, temp_names, there.file_mode, *bytes);
    if (!written) return fail(writing(std::move(written.error()), path));
    batches.current().add({folder, std::move(*written), name, index}, bytes->size());
    if (batches.current().full()) return hand_over();
    return {};
  }

  // Puts the batch flushed before in place and starts flushing the one just written.
  Result<void> hand_over() {
    Result<void> outcome;
    batches.hand_over([&](notes::StagedBatch& flushed) { outcome = place(flushed); });
    return outcome;
  }

  // Puts every written file in place, each after a flush that began once it was written;
  // the first failure is returned.
  Result<void> finish() {
    Result<void> outcome;
    batches.finish([&](notes::StagedBatch& flushed) {
      Result<void> placed = place(flushed);
      if (outcome && !placed) outcome = std::move(placed);
    });
    return outcome;
  }

  // Puts the files of a flushed batch in place; after a failure the rest of the batch is
  // discarded.
  Result<void> place(notes::StagedBatch& flushed) {
    Result<void> outcome;
    for (notes::StagedFile& staged : flushed.files()) {
      const notes::FolderFd& folder = flushed.folder_of(staged);
      const PreviewFile& file = preview.files[staged.tag];
      if (outcome && staged.flush_error != 0) outcome = fail(writing(Error::system(staged.flush_error), file.target));
      if (!outcome) {
        staged.file.discard(folder);
        continue;
      }
      auto placed = staged.file.place(folder, staged.name, replaces(file), temp_names);
      if (!placed || !*placed) staged.file.discard(folder);
      if (!placed && is_collision(placed.error())) {
        pass_over(file.path, SkipReason::FolderInNotes);
      } else if (!placed) {
        outcome = fail(writing(std::move(placed.error()), file.target));
      } else if (*placed) {
        ++report.written;
      } else {
        const bool folder_there = notes::target_state(folder, staged.name).folder;
        pass_over(file.path, folder_there ? SkipReason::FolderInNotes : SkipReason::TakenSincePreview);
      }
    }
    return outcome;
  }
};

}  // namespace

Result<RestoreReport> restore_with_safety_backup(const RestorePreview& preview, const std::filesystem::path& notes_dir,
                                                 const std::filesystem::path& backups_dir, bool overwrite) {
  auto safety = create_backup(notes_dir, backups_dir);
  if (!safety) return fail(std::move(safety.error()).context("creating safety backup"));
  std::shared_ptr<const ZipReader> reader = preview.archive;
  if (!reader) {
    auto opened = ZipReader::open(preview.zip_path);
    if (!opened) return fail(std::move(opened.error().error));
    reader = std::make_shared<const ZipReader>(std::move(*opened));
  } else if (reader->changed_since_open()) {
    // What the preview showed may no longer be what would be written.
    return fail(fmt::format("{} has changed since it was previewed", fs::display(preview.zip_path)));
  }
  auto root = notes::open_root_folder(notes_dir);
  if (!root) return fail(std::move(root.error()));

  std::unordered_map<std::string, std::size_t> previewed;
  for (std::size_t i = 0; i < preview.files.size(); ++i) previewed.emplace(preview.files[i].path, i);

  const SafetyBackupGaps safety_gaps(safety->left_out);
  Restorer restorer(preview, notes_dir, overwrite, safety_gaps, std::move(*root));
  // What the preview found in the way or unreadable is named first; it is never written.
  RestoreReport& report = restorer.report;
  report.not_restored = preview.collisions;
  report.not_restored.insert(report.not_restored.end(), preview.unreadable.begin(), preview.unreadable.end());
  report.skipped = files_among(report.not_restored);
  Result<void> outcome = restorer.create_folders();
  const std::uint64_t count = reader->entry_count();
  for (std::uint64_t i = 0; i < count && outcome; ++i) {
    auto entry = reader->entry(i);
    if (!entry) {
      outcome = fail(std::move(entry.error()));
      break;
    }
    // A second entry of one name is not the file the preview listed.
    if (entry->fault) continue;
    const auto path = backup_entry_path(*entry);
    if (!path || entry->folder) continue;
    const auto file = previewed.find(*path);
    if (file == previewed.end()) continue;
    outcome = restorer.restore_file(*reader, *entry, file->second);
  }
  // Files written before a failure are still put in place: nothing is rolled back, and the
  // report says what was written before the restore stopped.
  auto committed = restorer.finish();
  if (report.written > 0) notes::flush_folder(restorer.chain.root());
  if (!outcome) {
    report.stopped = outcome.error().to_string();
  } else if (!committed) {
    report.stopped = committed.error().to_string();
  }
  return std::move(report);
}

}  // namespace qmrx::backup
