#include "legacy/import_run.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>

#include <cerrno>

#include "legacy/notes_target.h"
#include "notes/files.h"
#include "notes/folder_names.h"
#include "notes/paths.h"
#include "notes/staged_writes.h"
#include "util/fs.h"

namespace qmrx::legacy {
namespace {

struct WriteFailure {
  std::string relative;
  Error error;
};

// New notes are written as pending files and flushed to the disk a batch at a time, and
// only then given their names, so a crash never leaves a note half written. A batch's
// flush runs while the next batch is written.
class Importer {
 public:
  Importer(const std::filesystem::path& notes_dir, notes::FolderFd root, LegacyImportReport& report)
      : notes_dir_(notes_dir), names_(notes_dir), chain_(std::move(root)), report_(report) {}

  void folder(const std::string& relative) {
    if (auto made = ensure_folder(names_, chain_, notes_dir_, relative); !made) {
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

  // Puts every note in place; the run ends with it.
  void finish() {
    batches_.finish([this](notes::StagedBatch& flushed) { place_batch(flushed); });
  }

 private:
  struct Pending {
    const LegacyItem* item = nullptr;
    std::string name;  // the relative path it is to take
  };

  // Puts the notes of a flushed batch in place.
  void place_batch(notes::StagedBatch& flushed) {
    for (notes::StagedFile& file : flushed.files()) {
      const notes::FolderFd& folder = flushed.folder_of(file);
      const Pending& pending = pending_[file.tag];
      if (file.flush_error != 0) {
        file.file.discard(folder);
        fail_line({pending.name, Error::system(file.flush_error)});
        continue;
      }
      if (auto placed = place(folder, file); !placed) {
        file.file.discard(folder);
        fail_line(placed.error());
        continue;
      }
      count(*pending.item);
    }
  }

  void fail_line(const WriteFailure& failure) {
    report_.errors.push_back(fmt::format("{}: {}", failure.relative, failure.error.to_string()));
  }
  void count(const LegacyItem& item) { ++(item.status == LegacyItemStatus::Renamed ? report_.renamed : report_.created); }

  // The first free name for `target`: itself, then "{stem} ({n}){ext}" beside it, letter
  // case ignored. Each try is built from `target`, not from the try before.
  Result<std::string> free_name(const std::string& target) {
    auto probe = probe_target(names_, notes_dir_, target);
    if (!probe) return fail(std::move(probe.error()));
    if (probe->kind == TargetKind::LinkOnTheWay || probe->kind == TargetKind::FileOnTheWay) {
      return fail(blocker_error(notes_dir_, *probe));
    }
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
    const std::string parent = notes::parent_path(*name).value_or("");
    if (!parent.empty()) {
      if (auto made = ensure_folder(names_, chain_, notes_dir_, parent); !made) {
        return std::unexpected(WriteFailure{*name, std::move(made.error())});
      }
    }
    const auto creating = [&](Error error) {
      return WriteFailure{*name, std::move(error).context(
                                     fmt::format("creating {}", fs::display(notes::join_segments(notes_dir_, *name))))};
    };
    auto folder = batches_.current().folder(chain_, parent);
    if (!folder) return std::unexpected(creating(std::move(folder.error())));
    if (!*folder) return std::unexpected(creating(Error::system(ELOOP)));
    auto written = notes::PendingFile::write(**folder, temp_names_, std::nullopt, bytes);
    if (!written) return std::unexpected(creating(std::move(written.error())));
    // Held in the names of the run, so a later note of the batch takes another name.
    reserve(*name);
    batches_.current().add({parent, std::move(*written), notes::path_file_name(*name), pending_.size()}, bytes.size());
    pending_.push_back({&item, std::move(*name)});
    if (batches_.current().full()) {
      batches_.hand_over([this](notes::StagedBatch& flushed) { place_batch(flushed); });
    }
    return {};
  }

  // Gives the written file its name, never over anything: a name taken since it was chosen
  // makes it take the next free one.
  std::expected<void, WriteFailure> place(const notes::FolderFd& folder, notes::StagedFile& file) {
    Pending& pending = pending_[file.tag];
    while (true) {
      auto placed = file.file.place(folder, file.name, false, temp_names_);
      if (!placed) return std::unexpected(WriteFailure{pending.name, std::move(placed.error())});
      if (*placed) return {};
      reserve(pending.name);
      auto next = free_name(pending.item->target);
      if (!next) return std::unexpected(WriteFailure{pending.name, std::move(next.error())});
      // The free name lies in the same folder: only its last segment is new.
      reserve(*next);
      file.name = notes::path_file_name(*next);
      pending.name = std::move(*next);
    }
  }

  const std::filesystem::path& notes_dir_;
  notes::FolderNames names_;
  notes::FolderChain chain_;
  LegacyImportReport& report_;
  // Each written note's, by its staged file's tag (kept for the run: two batches are open).
  std::vector<Pending> pending_;
  notes::StagedBatches batches_;
  notes::TempNames temp_names_;
};

}  // namespace

LegacyImportReport run_legacy_import(const LegacyImportPlan& plan, const std::filesystem::path& notes_dir) {
  LegacyImportReport report;
  report.not_imported = plan.refused;
  auto root = notes::open_root_folder(notes_dir);
  if (!root) {
    report.errors.push_back(fmt::format("{}: {}", fs::display(notes_dir), root.error().to_string()));
    return report;
  }
  Importer importer(notes_dir, std::move(*root), report);
  for (const std::string& folder : plan.folders) importer.folder(folder);
  for (const LegacyItem& item : plan.items) importer.item(item);
  importer.finish();
  return report;
}

}  // namespace qmrx::legacy
