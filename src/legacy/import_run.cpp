#include "legacy/import_run.h"

#include <fmt/format.h>

#include "legacy/legacy_files.h"
#include "legacy/notes_target.h"
#include "notes/files.h"
#include "notes/paths.h"
#include "util/fs.h"

namespace qmrx::legacy {
namespace {

// The first free name for `target`: itself, then "{stem} ({n}){ext}" beside it, letter
// case ignored. Each try is built from `target`, not from the try before.
Result<std::string> free_name(const std::filesystem::path& notes_dir, const std::string& target) {
  auto probe = probe_target(notes_dir, target);
  if (!probe) return fail(std::move(probe.error()));
  if (probe->kind == TargetKind::Nothing) return std::move(probe->resolved);
  const std::optional<std::string> parent = notes::parent_path(probe->resolved);
  const std::string name = notes::path_file_name(target);
  for (std::uint64_t n = 2;; ++n) {
    auto at = probe_target(notes_dir, join_relative(parent, name_with_suffix(name, fmt::format(" ({})", n))));
    if (!at) return fail(std::move(at.error()));
    if (at->kind == TargetKind::Nothing) return std::move(at->resolved);
  }
}

// Writes one item; returns the relative path used, or that path with the error.
struct WriteFailure {
  std::string relative;
  Error error;
};

std::expected<void, WriteFailure> write_item(const LegacyItem& item, const std::string& bytes,
                                             const std::filesystem::path& notes_dir) {
  // The Todo note replaces the placeholder only while it is still untouched.
  if (item.target == kTodoName && is_todo_placeholder(notes_dir)) {
    auto probe = probe_target(notes_dir, kTodoName);
    if (probe && probe->kind == TargetKind::RegularFile) {
      if (auto written = notes::atomic_write(notes::join_segments(notes_dir, probe->resolved), bytes); !written) {
        return std::unexpected(WriteFailure{probe->resolved, std::move(written.error())});
      }
      return {};
    }
  }
  auto name = free_name(notes_dir, item.target);
  if (!name) return std::unexpected(WriteFailure{item.target, std::move(name.error())});
  // The parent folders are made first, reusing any that exist in another letter case.
  if (const auto parent = notes::parent_path(*name)) {
    if (auto made = ensure_folder(notes_dir, *parent); !made) {
      return std::unexpected(WriteFailure{*name, std::move(made.error())});
    }
  }
  if (auto created = notes::create_new_file(notes::join_segments(notes_dir, *name), bytes); !created) {
    return std::unexpected(WriteFailure{*name, std::move(created.error())});
  }
  return {};
}

}  // namespace

LegacyImportReport run_legacy_import(const LegacyImportPlan& plan, const std::filesystem::path& notes_dir) {
  LegacyImportReport report;
  for (const std::string& folder : plan.folders) {
    if (auto made = ensure_folder(notes_dir, folder); !made) {
      report.errors.push_back(fmt::format("{}: {}", folder, made.error().to_string()));
    }
  }
  for (const LegacyItem& item : plan.items) {
    if (item.status == LegacyItemStatus::Identical) {
      ++report.skipped;
      continue;
    }
    auto bytes = notes::read_file_bytes(item.source);
    if (!bytes) {
      report.errors.push_back(fmt::format("{}: {}", fs::display(item.source), bytes.error().to_string()));
      continue;
    }
    if (auto written = write_item(item, *bytes, notes_dir); !written) {
      report.errors.push_back(fmt::format("{}: {}", written.error().relative, written.error().error.to_string()));
      continue;
    }
    ++(item.status == LegacyItemStatus::Renamed ? report.renamed : report.created);
  }
  return report;
}

}  // namespace qmrx::legacy
