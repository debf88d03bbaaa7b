#include "backup/restore_preview.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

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

// Compares the entry with what stands at its target. Only a regular file is read: a FIFO
// in its place must not block the preview, and differs.
Result<PreviewStatus> compare_with(const ZipReader& reader, const ZipEntry& entry, const std::filesystem::path& target,
                                   bool regular) {
  std::optional<std::string> local;
  if (regular) {
    if (auto bytes = notes::read_file_bytes(target)) local = std::move(*bytes);
  }
  const std::string nothing;
  Comparison comparison{local ? *local : nothing};
  auto read = reader.read(entry, [&](std::string_view piece) { comparison.add(piece); });
  if (!read) return fail(std::move(read.error()));
  return local && comparison.identical() ? PreviewStatus::Identical : PreviewStatus::Differs;
}

SkipReason skip_reason(EntryFault fault) {
  switch (fault) {
    case EntryFault::ListedTwice: return SkipReason::ListedTwice;
    case EntryFault::NameNotUtf8: return SkipReason::NameNotUtf8;
    case EntryFault::UnsupportedMethod: return SkipReason::UnsupportedMethod;
    case EntryFault::Encrypted: return SkipReason::Encrypted;
    case EntryFault::HeaderDiffers: return SkipReason::HeaderDiffers;
  }
  return SkipReason::CannotBeRead;
}

// Entries passed over with their reasons, put in archive order once all are known.
using IndexedSkips = std::vector<std::pair<std::uint64_t, SkippedEntry>>;

std::vector<SkippedEntry> in_archive_order(IndexedSkips skips) {
  std::ranges::sort(skips, {}, [](const auto& skip) { return skip.first; });
  std::vector<SkippedEntry> entries;
  entries.reserve(skips.size());
  for (auto& [index, entry] : skips) entries.push_back(std::move(entry));
  return entries;
}

struct Accepted {
  ZipEntry entry;
  std::string path;
};

std::string join(std::string_view folder, std::string_view name) {
  return folder.empty() ? std::string(name) : fmt::format("{}/{}", folder, name);
}

// `folder` and every folder above it, lower-cased.
void add_folder_keys(std::string_view folder, std::unordered_set<std::string>& keys) {
  for (std::string key = notes::lowercase_text(folder); !key.empty() && keys.insert(key).second;) {
    const auto slash = key.rfind('/');
    key.resize(slash == std::string::npos ? 0 : slash);
  }
}

struct Placement {
  std::string path;                   // spelled as on disk, or as it will be made
  std::optional<SkipReason> obstacle; // what keeps the folder from being made or used
};

// The notes folder as the preview sees it: names matched ignoring letter case, each
// folder listed once, and the folders the restore will make added as they are placed, so
// that later entries of the archive spell them the same way.
class NotesFolderView {
 public:
  explicit NotesFolderView(const std::filesystem::path& notes_dir) : notes_dir_(notes_dir), names_(notes_dir) {}

  std::optional<std::string> find(const std::string& folder, std::string_view name) { return names_.find(folder, name); }

  Placement folder(std::string_view relative) {
    Placement at;
    bool on_disk = true;
    std::string_view rest = relative;
    while (!rest.empty()) {
      const auto slash = rest.find('/');
      const std::string_view segment = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
      const std::string parent = at.path;
      std::optional<std::string> spelled = on_disk ? names_.find(parent, segment) : std::nullopt;
      at.path = join(parent, spelled.value_or(std::string(segment)));
      if (!spelled) {
        on_disk = false;
        names_.add(parent, segment);
        continue;
      }
      if (const auto obstacle = obstacle_at(at.path)) {
        at.obstacle = obstacle;
        return at;
      }
    }
    return at;
  }

 private:
  // What stands at a folder's name that keeps it from being one, looked at once per name.
  std::optional<SkipReason> obstacle_at(const std::string& resolved) {
    if (const auto known = obstacles_.find(resolved); known != obstacles_.end()) return known->second;
    std::optional<SkipReason> obstacle;
    struct stat st {};
    if (::lstat(notes::join_segments(notes_dir_, resolved).c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) {
        obstacle = SkipReason::LinkOnTheWay;
      } else if (!S_ISDIR(st.st_mode)) {
        obstacle = SkipReason::FileInNotes;
      }
    }
    return obstacles_.emplace(resolved, obstacle).first->second;
  }

  const std::filesystem::path& notes_dir_;
  notes::FolderNames names_;
  std::unordered_map<std::string, std::optional<SkipReason>> obstacles_;
};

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

Result<RestorePreview> preview_backup(const std::filesystem::path& zip_path, const std::filesystem::path& notes_dir) {
  auto opened = ZipReader::open(zip_path);
  if (!opened) {
    Error error = std::move(opened.error().error);
    if (opened.error().not_zip) return fail(std::move(error).context("not a valid ZIP file"));
    return fail(std::move(error).context(fmt::format("opening {}", fs::display(zip_path))));
  }
  const auto reader = std::make_shared<const ZipReader>(std::move(*opened));
  const std::uint64_t count = reader->entry_count();
  if (count > kMaxEntries) return fail(fmt::format("backup has too many entries ({})", count));

  RestorePreview preview;
  preview.zip_path = zip_path;
  preview.archive = reader;
  // The central directory alone settles what is refused and whether the limits hold,
  // before anything is unpacked.
  std::vector<Accepted> folders;
  std::vector<Accepted> files;
  IndexedSkips unreadable;
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto entry = reader->entry(i);
    if (!entry) return fail(std::move(entry.error()));
    if (entry->fault) {
      unreadable.push_back({i, {entry->shown_name(), skip_reason(*entry->fault)}});
      continue;
    }
    auto path = backup_entry_path(*entry);
    if (!path || notes::path_fit(notes_dir, *path) != notes::PathFit::Fits) {
      preview.skipped.push_back(entry->shown_name());
      continue;
    }
    if (entry->folder) {
      folders.push_back({std::move(*entry), std::move(*path)});
      continue;
    }
    if (entry->declared_size > kMaxEntryBytes) {
      preview.skipped.push_back(fmt::format("{} (too large)", entry->shown_name()));
      continue;
    }
    total += entry->declared_size;
    if (total > kMaxTotalBytes) return fail("backup is too large to restore");
    files.push_back({std::move(*entry), std::move(*path)});
  }

  // Every folder the archive makes, named or on the way to an entry, wins over a file of
  // its name: folders are made first.
  std::unordered_set<std::string> folder_keys;
  for (const Accepted& folder : folders) add_folder_keys(folder.path, folder_keys);
  for (const Accepted& file : files) add_folder_keys(notes::parent_path(file.path).value_or(""), folder_keys);

  NotesFolderView view(notes_dir);
  IndexedSkips collisions;
  for (const Accepted& folder : folders) {
    const Placement at = view.folder(folder.path);
    if (at.obstacle) {
      collisions.push_back({folder.entry.index, {folder.path + "/", *at.obstacle}});
    } else {
      preview.folders.push_back(at.path);
    }
  }
  std::unordered_set<std::string> file_keys;
  for (const Accepted& file : files) {
    const auto collide = [&](SkipReason reason) { collisions.push_back({file.entry.index, {file.path, reason}}); };
    const std::string key = notes::lowercase_text(file.path);
    if (folder_keys.contains(key)) {
      collide(SkipReason::FolderInArchive);
      continue;
    }
    if (!file_keys.insert(key).second) {
      collide(SkipReason::CaseTwinInArchive);
      continue;
    }
    const auto parent = notes::parent_path(file.path);
    const Placement folder = view.folder(parent.value_or(""));
    if (folder.obstacle) {
      collide(*folder.obstacle);
      continue;
    }
    const std::string name = notes::path_file_name(file.path);
    const auto spelled = view.find(folder.path, name);
    const std::string target = join(folder.path, spelled.value_or(name));
    // An entry whose target holds no file is new and is not read; a folder there is never
    // replaced (links followed).
    PreviewStatus status = PreviewStatus::New;
    const std::filesystem::path full = notes::join_segments(notes_dir, target);
    struct stat st {};
    if (spelled && ::stat(full.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        collide(SkipReason::FolderInNotes);
        continue;
      }
      auto compared = compare_with(*reader, file.entry, full, S_ISREG(st.st_mode));
      if (!compared) {
        unreadable.push_back({file.entry.index, {file.path, SkipReason::CannotBeRead, compared.error().message()}});
        continue;
      }
      status = *compared;
    }
    preview.files.push_back(PreviewFile{file.path, target, file.entry.declared_size, status});
  }
  preview.collisions = in_archive_order(std::move(collisions));
  preview.unreadable = in_archive_order(std::move(unreadable));
  return preview;
}

}  // namespace qmrx::backup
