#include "backup/restore.h"

#include <fmt/format.h>
#include <unistd.h>

#include <future>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backup/create_backup.h"
#include "backup/safe_target.h"
#include "notes/paths.h"
#include "util/fs.h"

namespace qmrx::backup {
namespace {

// Written files are flushed to the disk a batch at a time (one file-system flush instead of
// one per note) and only then renamed over their targets, so a crash never leaves a note
// half written. A batch's flush runs while the next batch is unpacked, and its files are
// renamed once it has ended. A batch's renames become durable with the next batch's flush,
// and the last batch's with one more at the end; a rename lost to a crash leaves the note
// as it was and the written copy under its temporary name, which the next start removes.
constexpr std::size_t kBatchFiles = 1000;
constexpr std::size_t kBatchBytes = 64u << 20;
// Two batches hold their folders open at once.
constexpr std::size_t kBatchFolders = 128;

struct PendingFile {
  std::string folder;
  std::string temp;
  std::string name;
  std::string path;
  bool replace = false;
};

// Files written under temporary names, with the folders they were written into.
struct Batch {
  std::map<std::string, FolderFd> folders;
  std::vector<PendingFile> files;
  std::size_t bytes = 0;
};

struct Restorer {
  const RestorePreview& preview;
  const std::filesystem::path& notes_dir;
  bool overwrite = false;
  FolderFd root;
  RestoreReport report{};
  std::uint64_t unpacked = 0;
  Batch batch;
  // The batch written before, and its flush (errno, 0 when it succeeded).
  Batch flushing;
  std::future<int> flush;
  TempNames temp_names;

  Error writing(Error error, std::string_view path) const {
    return std::move(error).context(fmt::format("writing {}", fs::display(notes::join_segments(notes_dir, path))));
  }

  Result<void> create_folders() {
    for (const std::string& folder : preview.folders) {
      auto opened = open_folder_below(root, folder, true);
      if (!opened) return fail(std::move(opened.error()).context(fmt::format("creating {}", folder)));
    }
    return {};
  }

  // The folder of a target, opened through no link: kept for the batch. None for a link.
  Result<const FolderFd*> target_folder(const std::string& folder) {
    if (auto known = batch.folders.find(folder); known != batch.folders.end()) return &known->second;
    auto opened = open_folder_below(root, folder, true);
    if (!opened) return fail(std::move(opened.error()).context(fmt::format("creating {}", folder)));
    if (!*opened) return static_cast<const FolderFd*>(nullptr);
    return &batch.folders.emplace(folder, std::move(**opened)).first->second;
  }

  Result<void> restore_file(const ZipReader& reader, const ZipEntry& entry, const PreviewFile& file) {
    const PreviewStatus status = file.status;
    const std::string& path = file.target;
    if (status == PreviewStatus::Identical || (status == PreviewStatus::Differs && !overwrite)) {
      ++report.skipped;
      return {};
    }
    // The archive may have changed since the preview: its limits hold for what is read now.
    if (entry.declared_size > kMaxEntryBytes) {
      ++report.skipped;
      return {};
    }
    auto bytes = reader.read_all(entry);
    if (!bytes) return fail(std::move(bytes.error()));
    unpacked += bytes->size();
    if (unpacked > kMaxTotalBytes) return fail("backup is too large to restore");

    const std::string folder = notes::parent_path(path).value_or("");
    auto opened = target_folder(folder);
    if (!opened) return fail(std::move(opened.error()));
    const FolderFd* target = *opened;
    const std::string name = notes::path_file_name(path);
    // A link on the way, or a new file whose name has been taken since the preview.
    const bool keep_existing = status == PreviewStatus::New && !overwrite;
    const TargetState there = target ? target_state(*target, name) : TargetState{};
    if (!target || (keep_existing && there.exists)) {
      ++report.skipped;
      return {};
    }
    std::string temp = temp_names.next();
    if (auto written = write_temp_in(*target, temp, there.file_mode, *bytes); !written) {
      return fail(writing(std::move(written.error()), path));
    }
    batch.files.push_back(PendingFile{folder, std::move(temp), name, path, !keep_existing});
    batch.bytes += bytes->size();
    if (batch.files.size() >= kBatchFiles || batch.bytes >= kBatchBytes || batch.folders.size() >= kBatchFolders) {
      return hand_over_batch();
    }
    return {};
  }

  // Puts the batch flushed before in place and starts flushing the one just written.
  Result<void> hand_over_batch() {
    Result<void> outcome = commit_flushed();
    flushing = std::exchange(batch, Batch{});
    if (!flushing.files.empty()) {
      // Without a thread to spare the flush runs when its result is asked for.
      flush = std::async(std::launch::async | std::launch::deferred,
                         [fd = root.get()] { return ::syncfs(fd) == 0 ? 0 : errno; });
    }
    return outcome;
  }

  // Puts every written file in place, each after a flush that began once it was written.
  Result<void> commit_all() {
    Result<void> handed = hand_over_batch();
    Result<void> committed = commit_flushed();
    return handed ? committed : handed;
  }

  // Waits for the flush of the batch before and renames its files over their targets.
  Result<void> commit_flushed() {
    if (flushing.files.empty()) return {};
    const int flush_error = flush.get();
    Result<void> outcome;
    if (flush_error != 0) outcome = fail_errno(flush_error);
    for (PendingFile& file : flushing.files) {
      const FolderFd& folder = flushing.folders.at(file.folder);
      if (!outcome) {
        discard_temp_in(folder, file.temp);
        continue;
      }
      auto committed = commit_temp_in(folder, file.temp, file.name, file.replace);
      if (!committed) {
        outcome = fail(writing(std::move(committed.error()), file.path));
      } else if (*committed) {
        ++report.written;
      } else {
        ++report.skipped;
      }
    }
    flushing = Batch{};
    return outcome;
  }
};

}  // namespace

Result<RestoreReport> restore_with_safety_backup(const RestorePreview& preview, const std::filesystem::path& notes_dir,
                                                 const std::filesystem::path& backups_dir, bool overwrite) {
  if (auto safety = create_backup(notes_dir, backups_dir); !safety) {
    return fail(std::move(safety.error()).context("creating safety backup"));
  }
  auto reader = ZipReader::open(preview.zip_path);
  if (!reader) return fail(std::move(reader.error().error));
  auto root = open_root_folder(notes_dir);
  if (!root) return fail(std::move(root.error()));

  std::unordered_map<std::string, const PreviewFile*> previewed;
  for (const PreviewFile& file : preview.files) previewed.emplace(file.path, &file);

  Restorer restorer{preview, notes_dir, overwrite, std::move(*root), {}, 0, {}, {}, {}, {}};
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
    outcome = restorer.restore_file(*reader, *entry, *file->second);
  }
  // Files written before a failure are still put in place: nothing is rolled back.
  auto committed = restorer.commit_all();
  if (restorer.report.written > 0) ::syncfs(restorer.root.get());
  if (!outcome) return fail(std::move(outcome.error()));
  if (!committed) return fail(std::move(committed.error()));
  return restorer.report;
}

}  // namespace qmrx::backup
