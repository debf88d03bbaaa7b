#include "backup/restore_preview.h"

#include <fmt/format.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "notes/files.h"
#include "notes/folder_names.h"
#include "notes/paths.h"
#include "util/fs.h"

namespace qmrx::backup {
namespace {

bool is_absolute_name(std::string_view name) {
  if (name.starts_with('/') || name.starts_with('\\')) return true;  // a root or a network share
  return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

// Compares the entry's bytes, as they stream by, with the local file's.
struct Comparison {
  const std::string& local;
  std::size_t offset = 0;
  bool equal = true;

  void add(std::string_view piece) {
    if (equal && offset + piece.size() <= local.size() &&
        std::memcmp(local.data() + offset, piece.data(), piece.size()) == 0) {
      offset += piece.size();
    } else {
      equal = false;
    }
  }
  bool identical() const { return equal && offset == local.size(); }
};

// An entry whose target holds no file is new and is not read.
Result<PreviewStatus> classify(const ZipReader& reader, const ZipEntry& entry, const std::filesystem::path& target) {
  struct stat st {};
  const bool file_there = ::stat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  if (!file_there) return PreviewStatus::New;
  std::optional<std::string> local;
  // Only a regular file is read: a FIFO in its place must not block the preview.
  if (file_there && S_ISREG(st.st_mode)) {
    if (auto bytes = notes::read_file_bytes(target)) local = std::move(*bytes);
  }
  const std::string nothing;
  Comparison comparison{local ? *local : nothing};
  auto read = reader.read(entry, [&](std::string_view piece) { comparison.add(piece); });
  if (!read) return fail(std::move(read.error()));
  return local && comparison.identical() ? PreviewStatus::Identical : PreviewStatus::Differs;
}

}  // namespace

std::optional<std::string> backup_entry_path(const ZipEntry& entry) {
  // The stored bytes too: a NUL in a name that is not UTF-8 is gone from its display form.
  if (entry.link || !entry.display_name || entry.raw_name.find('\0') != std::string::npos) return std::nullopt;
  const std::string& name = *entry.display_name;
  if (name.find('\0') != std::string::npos || is_absolute_name(name)) return std::nullopt;
  auto cleaned = notes::clean_relative_path(name);
  if (!cleaned || notes::any_component_ignored(*cleaned) || !notes::all_segments_valid(*cleaned)) return std::nullopt;
  return cleaned;
}

bool fits_below(const std::filesystem::path& notes_dir, std::string_view relative) {
  const auto segments = static_cast<std::size_t>(std::ranges::count(relative, '/')) + 1;
  // The joined path and its terminating NUL within PATH_MAX.
  return segments <= kMaxEntryDepth && notes_dir.native().size() + 1 + relative.size() < PATH_MAX;
}

Result<RestorePreview> preview_backup(const std::filesystem::path& zip_path, const std::filesystem::path& notes_dir) {
  auto reader = ZipReader::open(zip_path);
  if (!reader) {
    Error error = std::move(reader.error().error);
    if (reader.error().not_zip) return fail(std::move(error).context("not a valid ZIP file"));
    return fail(std::move(error).context(fmt::format("opening {}", fs::display(zip_path))));
  }
  const std::uint64_t count = reader->entry_count();
  if (count > kMaxEntries) return fail(fmt::format("backup has too many entries ({})", count));

  RestorePreview preview;
  preview.zip_path = zip_path;
  // The central directory alone settles what is refused and whether the limits hold,
  // before anything is unpacked.
  std::vector<std::pair<ZipEntry, std::string>> accepted;
  std::uint64_t total = 0;
  notes::FolderNames names(notes_dir);
  for (std::uint64_t i = 0; i < count; ++i) {
    auto entry = reader->entry(i);
    if (!entry) return fail(std::move(entry.error()));
    auto path = backup_entry_path(*entry);
    if (!path || !fits_below(notes_dir, *path)) {
      preview.skipped.push_back(entry->shown_name());
      continue;
    }
    if (entry->folder) {
      preview.folders.push_back(names.resolve(*path).path);
      continue;
    }
    if (entry->declared_size > kMaxEntryBytes) {
      preview.skipped.push_back(fmt::format("{} (too large)", entry->shown_name()));
      continue;
    }
    total += entry->declared_size;
    if (total > kMaxTotalBytes) return fail("backup is too large to restore");
    accepted.emplace_back(std::move(*entry), std::move(*path));
  }
  for (auto& [entry, path] : accepted) {
    const notes::FolderNames::Resolved target = names.resolve(path);
    auto status = target.exists ? classify(*reader, entry, notes::join_segments(notes_dir, target.path))
                                : Result<PreviewStatus>(PreviewStatus::New);
    if (!status) return fail(std::move(status.error()));
    preview.files.push_back(PreviewFile{std::move(path), target.path, entry.declared_size, *status});
  }
  return preview;
}

}  // namespace qmrx::backup
