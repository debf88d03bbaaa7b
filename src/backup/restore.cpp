#include "backup/restore.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <unordered_map>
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

// Written files are flushed to the disk a batch at a time and only then put in place over
// their targets, so a crash never leaves a note half written. A batch's flush runs while
// the next batch is unpacked, and its files are placed once it has ended; a placing lost to
// a crash leaves the note as it was (and at most a written copy under a temporary name,
// which the next start removes).
struct Restorer {
  Restorer(const RestorePreview& preview, const std::filesystem::path& notes_dir, bool overwrite, notes::FolderFd root)
      : preview(preview), notes_dir(notes_dir), overwrite(overwrite), chain(std::move(root)) {}

  const RestorePreview& preview;
  const std::filesystem::path& notes_dir;
  bool overwrite = false;
  notes::FolderChain chain;
  RestoreReport report;
  std::uint64_t unpacked = 0;
  notes::StagedBatches batches;
  notes::TempNames temp_names;

  Error writing(Error error, std::string_view path) const {
    return std::move(error).context(fmt::format("writing {}", fs::display(notes::join_segments(notes_dir, path))));
  }

  void pass_over(std::string path, SkipReason reason) {
    ++report.skipped;
    report.not_restored.push_back({std::move(path), reason});
  }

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
    const bool keep_existing = status == PreviewStatus::New && !overwrite;
    notes::TargetState there;
    if (!keep_existing) {
      there = notes::target_state(target, name);
      if (there.folder) {
        pass_over(file.path, SkipReason::FolderInNotes);
        return {};
      }
    }

    auto bytes = reader.read_all(entry);
    if (!bytes) return fail(std::move(bytes.error()));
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
      const bool replace = !(file.status == PreviewStatus::New && !overwrite);
      auto placed = staged.file.place(folder, staged.name, replace, temp_names);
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
  if (auto safety = create_backup(notes_dir, backups_dir); !safety) {
    return fail(std::move(safety.error()).context("creating safety backup"));
  }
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

  Restorer restorer(preview, notes_dir, overwrite, std::move(*root));
  // What the preview found in the way is named first; it is never written.
  restorer.report.not_restored = preview.collisions;
  restorer.report.skipped = static_cast<std::uint64_t>(std::ranges::count_if(
      preview.collisions, [](const SkippedEntry& entry) { return !is_folder_path(entry); }));
  if (auto made = restorer.create_folders(); !made) return fail(std::move(made.error()));
  const std::uint64_t count = reader->entry_count();
  Result<void> outcome;
  for (std::uint64_t i = 0; i < count && outcome; ++i) {
    auto entry = reader->entry(i);
    if (!entry) {
      outcome = fail(std::move(entry.error()));
      break;
    }
    const auto path = backup_entry_path(*entry);
    if (!path || entry->folder) continue;
    const auto file = previewed.find(*path);
    if (file == previewed.end()) continue;
    outcome = restorer.restore_file(*reader, *entry, file->second);
  }
  // Files written before a failure are still put in place: nothing is rolled back.
  auto committed = restorer.finish();
  if (restorer.report.written > 0) notes::flush_folder(restorer.chain.root());
  if (!outcome) return fail(std::move(outcome.error()));
  if (!committed) return fail(std::move(committed.error()));
  return std::move(restorer.report);
}

}  // namespace qmrx::backup
