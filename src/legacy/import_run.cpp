#include "legacy/import_run.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "legacy/notes_target.h"
#include "notes/files.h"
#include "notes/folder_names.h"
#include "notes/paths.h"
#include "util/fs.h"

namespace qmrx::legacy {
namespace {

// New notes are written under temporary names and flushed to the disk a batch at a time
// (one flush of the file system instead of one per note), and only then renamed to their
// names, so a crash never leaves a note half written.
constexpr std::size_t kBatchFiles = 1000;
constexpr std::size_t kBatchBytes = 64u << 20;

struct WriteFailure {
  std::string relative;
  Error error;
};

struct Pending {
  const LegacyItem* item = nullptr;
  std::filesystem::path temp;
  std::string name;  // the relative path it is to take
};

class Importer {
 public:
  Importer(const std::filesystem::path& notes_dir, LegacyImportReport& report)
      : notes_dir_(notes_dir), names_(notes_dir), report_(report) {}

  void folder(const std::string& relative) {
    if (auto made = ensure_folder(names_, notes_dir_, relative); !made) {
      report_.errors.push_back(fmt::format("{}: {}", relative, made.error().to_string()));
    }
  }

  void item(const LegacyItem& item) {
    if (item.status == LegacyItemStatus::Identical) {
      ++report_.skipped;
      return;
    }
    auto bytes = notes::read_file_bytes(item.source);
    if (!bytes) {
      report_.errors.push_back(fmt::format("{}: {}", fs::display(item.source), bytes.error().to_string()));
      return;
    }
    if (auto written = write(item, *bytes); !written) fail_line(written.error());
  }

  // Puts the batch in place; the run ends with it.
  void commit() {
    if (batch_.empty()) return;
    const int root = ::open(notes_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool flushed = root >= 0 && ::syncfs(root) == 0;
    const int err = errno;
    for (Pending& file : batch_) {
      if (!flushed) {
        ::unlink(file.temp.c_str());
        fail_line({file.name, Error::system(err != 0 ? err : EIO)});
        continue;
      }
      if (auto placed = place(file); !placed) {
        ::unlink(file.temp.c_str());
        fail_line(placed.error());
        continue;
      }
      count(*file.item);
    }
    if (root >= 0) {
      ::syncfs(root);
      ::close(root);
    }
    batch_.clear();
    batch_bytes_ = 0;
  }

 private:
  void fail_line(const WriteFailure& failure) {
    report_.errors.push_back(fmt::format("{}: {}", failure.relative, failure.error.to_string()));
  }
  void count(const LegacyItem& item) { ++(item.status == LegacyItemStatus::Renamed ? report_.renamed : report_.created); }

  // The first free name for `target`: itself, then "{stem} ({n}){ext}" beside it, letter
  // case ignored. Each try is built from `target`, not from the try before.
  Result<std::string> free_name(const std::string& target) {
    auto probe = probe_target(names_, notes_dir_, target);
    if (!probe) return fail(std::move(probe.error()));
    if (probe->kind == TargetKind::LinkOnTheWay) return fail(link_error(notes_dir_, probe->link));
    if (probe->kind == TargetKind::Nothing) return std::move(probe->resolved);
    const std::optional<std::string> parent = notes::parent_path(probe->resolved);
    const std::string name = notes::path_file_name(target);
    for (std::uint64_t n = 2;; ++n) {
      auto at = probe_target(names_, notes_dir_, join_relative(parent, name_with_suffix(name, fmt::format(" ({})", n))));
      if (!at) return fail(std::move(at.error()));
      if (at->kind == TargetKind::Nothing) return std::move(at->resolved);
    }
  }

  void reserve(const std::string& relative) {
    names_.add(notes::parent_path(relative).value_or(""), notes::path_file_name(relative));
  }

  std::expected<void, WriteFailure> write(const LegacyItem& item, const std::string& bytes) {
    // The Todo note replaces the placeholder only while it is still untouched.
    if (item.target == kTodoName && is_todo_placeholder(notes_dir_)) {
      auto probe = probe_target(names_, notes_dir_, kTodoName);
      if (probe && probe->kind == TargetKind::RegularFile) {
        if (auto written = notes::atomic_write(notes::join_segments(notes_dir_, probe->resolved), bytes); !written) {
          return std::unexpected(WriteFailure{probe->resolved, std::move(written.error())});
        }
        count(item);
        return {};
      }
    }
    auto name = free_name(item.target);
    if (!name) return std::unexpected(WriteFailure{item.target, std::move(name.error())});
    // The parent folders are made first, reusing any that exist in another letter case.
    const std::optional<std::string> parent = notes::parent_path(*name);
    if (parent) {
      if (auto made = ensure_folder(names_, notes_dir_, *parent); !made) {
        return std::unexpected(WriteFailure{*name, std::move(made.error())});
      }
    }
    const std::filesystem::path folder = parent ? notes::join_segments(notes_dir_, *parent) : notes_dir_;
    const std::filesystem::path temp = folder / notes::temp_file_name();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const auto creating = [&](Error error) {
      return WriteFailure{*name,
                          std::move(error).context(fmt::format("creating {}", fs::display(notes::join_segments(notes_dir_, *name))))};
    };
    if (fd < 0) return std::unexpected(creating(Error::system(errno)));
    auto written = fs::write_all(fd, bytes);
    if (::close(fd) != 0 && written) written = fail_errno(errno);
    if (!written) {
      ::unlink(temp.c_str());
      return std::unexpected(creating(std::move(written.error())));
    }
    // Held in the names of the run, so a later note of the batch takes another name.
    reserve(*name);
    batch_.push_back(Pending{&item, temp, std::move(*name)});
    batch_bytes_ += bytes.size();
    if (batch_.size() >= kBatchFiles || batch_bytes_ >= kBatchBytes) commit();
    return {};
  }

  // Renames the written file to its name, never over anything: a name taken since it was
  // chosen makes it take the next free one.
  std::expected<void, WriteFailure> place(Pending& file) {
    while (true) {
      auto renamed = fs::rename_no_replace(file.temp, notes::join_segments(notes_dir_, file.name));
      if (renamed) return {};
      if (renamed.error().sys_errno() != EEXIST) return std::unexpected(WriteFailure{file.name, std::move(renamed.error())});
      reserve(file.name);
      auto next = free_name(file.item->target);
      if (!next) return std::unexpected(WriteFailure{file.name, std::move(next.error())});
      reserve(*next);
      file.name = std::move(*next);
    }
  }

  const std::filesystem::path& notes_dir_;
  notes::FolderNames names_;
  LegacyImportReport& report_;
  std::vector<Pending> batch_;
  std::size_t batch_bytes_ = 0;
};

}  // namespace

LegacyImportReport run_legacy_import(const LegacyImportPlan& plan, const std::filesystem::path& notes_dir) {
  LegacyImportReport report;
  report.not_imported = plan.refused;
  Importer importer(notes_dir, report);
  for (const std::string& folder : plan.folders) importer.folder(folder);
  for (const LegacyItem& item : plan.items) importer.item(item);
  importer.commit();
  return report;
}

}  // namespace qmrx::legacy
