#include "backup/create_backup.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "backup/notes_walk.h"
#include "backup/zip_writer.h"
#include "util/fs.h"
#include "util/time.h"

namespace qmrx::backup {
namespace stdfs = std::filesystem;
namespace {

struct PartialFile {
  stdfs::path partial;
  stdfs::path final_path;
  int fd = -1;
};

bool name_exists(const stdfs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The first free archive name whose partial file this backup could create exclusively.
Result<PartialFile> create_partial_file(const stdfs::path& backups_dir, std::string_view timestamp) {
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? fmt::format("notes_{}.zip", timestamp) : fmt::format("notes_{}_{}.zip", timestamp, n);
    PartialFile file;
    file.final_path = backups_dir / name;
    if (name_exists(file.final_path)) continue;
    file.partial = backups_dir / (name + ".partial");
    file.fd = ::open(file.partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file.fd >= 0) return file;
    if (errno == EEXIST) continue;
    return fail(Error::system(errno).context(fmt::format("creating {}", fs::display(file.partial))));
  }
}

Result<void> add_identity(const stdfs::path& path, ExcludedItems& excluded) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail_errno(errno);
  excluded.emplace_back(st.st_dev, st.st_ino);
  return {};
}

// Returns what was left out as it could not be read, by path.
Result<std::vector<UnreadableItem>> write_archive(const stdfs::path& notes_dir, const stdfs::path& backups_dir,
                                                  const PartialFile& file) {
  // The backups folder (and so this very archive) is never packed, wherever it lies.
  ExcludedItems excluded;
  if (auto added = add_identity(backups_dir, excluded); !added) return fail(std::move(added.error()));
  if (auto added = add_identity(file.partial, excluded); !added) return fail(std::move(added.error()));

  auto writer = ZipWriter::start(::dup(file.fd), notes_dir);
  if (!writer) return fail(std::move(writer.error()));
  std::vector<UnreadableItem> left_out;
  const auto leave_out = [&](UnreadableItem item) { left_out.push_back(std::move(item)); };
  auto walked = walk_notes(
      notes_dir, excluded,
      [&](const WalkEntry& entry) -> Result<void> {
        if (entry.folder) return writer->add_folder(entry.relative, entry.modified);
        // Opened now, so that a note that cannot be read is left out rather than failing
        // the whole archive when it is finished.
        if (auto readable = writer->check_readable(entry.relative); !readable) {
          leave_out({entry.relative, readable.error().to_string()});
          return {};
        }
        return writer->add_file(entry.relative, entry.size, entry.modified);
      },
      leave_out);
  if (!walked) return fail(std::move(walked.error()));
  if (auto finished = writer->finish(); !finished) return fail(std::move(finished.error()));
  std::ranges::sort(left_out, {}, &UnreadableItem::relative);
  return left_out;
}

}  // namespace

Result<CreatedBackup> create_backup(const stdfs::path& notes_dir, const stdfs::path& backups_dir) {
  return create_backup(notes_dir, backups_dir, file_name_timestamp());
}

Result<CreatedBackup> create_backup(const stdfs::path& notes_dir, const stdfs::path& backups_dir,
                                    std::string_view timestamp) {
  std::error_code ec;
  stdfs::create_directories(backups_dir, ec);
  if (ec) return fail(Error::system(ec));

  auto file = create_partial_file(backups_dir, timestamp);
  if (!file) return fail(std::move(file.error()));
  auto written = write_archive(notes_dir, backups_dir, *file);
  ::close(file->fd);
  if (!written) {
    // No archive that silently lacks a note is ever left behind.
    ::unlink(file->partial.c_str());
    return fail(std::move(written.error()));
  }
  if (auto renamed = fs::rename_no_replace(file->partial, file->final_path); !renamed) {
    return fail(std::move(renamed.error()));
  }
  fs::sync_directory(backups_dir);
  return CreatedBackup{file->final_path, std::move(*written)};
}

}  // namespace qmrx::backup
