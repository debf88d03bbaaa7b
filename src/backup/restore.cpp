#include "backup/restore.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <set>
#include <unordered_map>

#include "backup/create_backup.h"
#include "backup/safe_target.h"
#include "notes/paths.h"
#include "util/fs.h"

namespace qmrx::backup {
namespace {

struct Restorer {
  const RestorePreview& preview;
  const std::filesystem::path& notes_dir;
  bool overwrite = false;
  FolderFd root;
  RestoreReport report;
  std::uint64_t unpacked = 0;
  std::set<std::string> touched_folders;

  Result<void> create_folders() {
    for (const std::string& folder : preview.folders) {
      auto opened = open_folder_below(root, folder, true);
      if (!opened) return fail(std::move(opened.error()).context(fmt::format("creating {}", folder)));
    }
    return {};
  }

  Result<void> restore_file(const ZipReader& reader, const ZipEntry& entry, const std::string& path,
                            PreviewStatus status) {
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

    const auto parent = notes::parent_path(path);
    auto folder = open_folder_below(root, parent.value_or(""), true);
    if (!folder) return fail(std::move(folder.error()).context(fmt::format("creating {}", parent.value_or(""))));
    if (!*folder) {  // a link on the way
      ++report.skipped;
      return {};
    }
    const std::string name = notes::path_file_name(path);
    if (status == PreviewStatus::New && !overwrite && exists_in(**folder, name)) {
      ++report.skipped;
      return {};
    }
    if (auto written = replace_file_in(**folder, name, *bytes); !written) {
      return fail(std::move(written.error())
                      .context(fmt::format("writing {}", fs::display(notes::join_segments(notes_dir, path)))));
    }
    touched_folders.insert(parent.value_or(""));
    ++report.written;
    return {};
  }

  // The renames reach the disk once per folder rather than once per file.
  void sync_touched_folders() {
    for (const std::string& folder : touched_folders) {
      auto opened = open_folder_below(root, folder, false);
      if (opened && *opened) ::fsync((*opened)->get());
    }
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

  std::unordered_map<std::string, PreviewStatus> statuses;
  for (const PreviewFile& file : preview.files) statuses.emplace(file.path, file.status);

  Restorer restorer{preview, notes_dir, overwrite, std::move(*root), {}, 0, {}};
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
    const auto status = statuses.find(*path);
    if (status == statuses.end()) continue;
    outcome = restorer.restore_file(*reader, *entry, *path, status->second);
  }
  restorer.sync_touched_folders();
  if (!outcome) return fail(std::move(outcome.error()));
  return restorer.report;
}

}  // namespace qmrx::backup
