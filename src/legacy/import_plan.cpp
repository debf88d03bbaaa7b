#include "legacy/import_plan.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "legacy/legacy_files.h"
#include "legacy/notes_target.h"
#include "notes/files.h"
#include "notes/paths.h"
#include "util/ascii.h"
#include "util/fs.h"
#include "util/unicode.h"
#include "util/utf8.h"

namespace qmrx::legacy {
namespace stdfs = std::filesystem;
namespace {

bool is_notepad_name(std::string_view name) { return equals_ascii_ignoring_case(name, kLegacyNotesFolder); }

// The chosen path without a trailing separator, so its last component is a name.
stdfs::path without_trailing_separator(const stdfs::path& path) {
  stdfs::path result = path.lexically_normal();
  if (!result.has_filename() && result.has_relative_path()) result = result.parent_path();
  return result;
}

// Walks the old notes folder depth first, each folder before its contents. Links are
// neither planned nor followed; unreadable entries are skipped. A note the notes folder
// cannot take is listed with its reason, and the walk goes on.
Result<void> walk_notes(const stdfs::path& walked, const stdfs::path& notes_dir, PlannedNames& planned,
                        notes::FolderNames& names, LegacyImportPlan& plan) {
  struct Pending {
    stdfs::path folder;
    std::vector<std::string> names;
    std::size_t next = 0;
  };
  std::vector<Pending> stack;
  stack.push_back({walked, fs::sorted_entry_names(walked)});
  while (!stack.empty()) {
    Pending& top = stack.back();
    if (top.next == top.names.size()) {
      stack.pop_back();
      continue;
    }
    const stdfs::path path = top.folder / top.names[top.next++];

    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    const auto relative = notes::relative_path(walked, path);
    if (!relative) continue;
    if (S_ISLNK(st.st_mode)) continue;
    // Ignored names hide everything below them too, so the walk need not descend.
    if (notes::any_component_ignored(*relative)) continue;
    const auto refusal = refusal_of_path(*relative);

    if (S_ISDIR(st.st_mode)) {
      // A folder the notes folder cannot hold is walked for the notes it would have held.
      if (!refusal) plan.folders.push_back(*relative);
      stack.push_back({path, fs::sorted_entry_names(path)});
    } else if (S_ISREG(st.st_mode)) {
      if (refusal) {
        plan.refused.push_back({path, *relative, *refusal});
        continue;
      }
      auto choice = legacy_target_name(path, *relative, notes_dir, planned, names);
      if (!choice) return fail(std::move(choice.error()));
      if (auto* item = std::get_if<LegacyItem>(&*choice)) {
        plan.items.push_back(std::move(*item));
      } else {
        plan.refused.push_back({path, *relative, std::get<LegacyRefusalReason>(*choice)});
      }
    }
  }
  return {};
}

// The bytes of the file at a probed target (a regular file, reached without links).
Result<std::string> read_target(const stdfs::path& notes_dir, const TargetProbe& probe) {
  return notes::read_file_bytes(notes::join_segments(notes_dir, probe.resolved));
}

}  // namespace

std::optional<LegacyRefusalReason> refusal_of_path(std::string_view relative) {
  const auto invalid = notes::first_invalid_segment(relative);
  if (!invalid) return std::nullopt;
  return invalid->size() > notes::kMaxNameBytes ? LegacyRefusalReason::NameTooLong : LegacyRefusalReason::NameNotAllowed;
}

bool is_todo_placeholder(const stdfs::path& notes_dir) {
  notes::FolderNames names(notes_dir);
  const auto probe = probe_target(names, notes_dir, kTodoName);
  if (!probe || probe->kind != TargetKind::RegularFile) return false;
  const auto bytes = read_target(notes_dir, *probe);
  if (!bytes) return false;
  return unicode::trim(notes::decode_text(*bytes).text) == kTodoPlaceholder;
}

Result<TargetChoice> legacy_target_name(const stdfs::path& source, std::string_view relative,
                                        const stdfs::path& notes_dir, PlannedNames& planned,
                                        notes::FolderNames& names) {
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) return fail_errno(errno);

  const auto finish = [&](std::string target, LegacyItemStatus status) -> TargetChoice {
    planned.insert(notes::lowercase_text(target));
    return LegacyItem{source, std::move(target), status};
  };

  auto probe = probe_target(names, notes_dir, relative);
  if (!probe) return fail(std::move(probe.error()));
  if (probe->kind == TargetKind::LinkOnTheWay) return LegacyRefusalReason::LinkOnTheWay;
  std::optional<std::string> source_bytes;
  if (probe->kind == TargetKind::Nothing) {
    if (!planned.contains(notes::lowercase_text(probe->resolved))) {
      return finish(std::move(probe->resolved), LegacyItemStatus::New);
    }
  } else if (probe->kind == TargetKind::RegularFile) {
    auto existing = read_target(notes_dir, *probe);
    if (!existing) return fail(std::move(existing.error()));
    auto bytes = notes::read_file_bytes(source);
    if (!bytes) return fail(std::move(bytes.error()));
    if (*bytes == *existing) return finish(std::move(probe->resolved), LegacyItemStatus::Identical);
    source_bytes = std::move(*bytes);
  }

  // A new name beside the taken one, in the folder as it is spelled on disk.
  const std::optional<std::string> parent = notes::parent_path(probe->resolved);
  const std::string name = notes::path_file_name(relative);
  if (!source_bytes) {
    auto bytes = notes::read_file_bytes(source);
    if (!bytes) return fail(std::move(bytes.error()));
    source_bytes = std::move(*bytes);
  }
  for (std::uint64_t n = 2;; ++n) {
    const std::string numbered = name_with_suffix(name, fmt::format(" (legacy {})", n));
    // Only an extension near the limit leaves no room for the number.
    if (!notes::is_valid_name(numbered)) return LegacyRefusalReason::NameTooLong;
    auto at = probe_target(names, notes_dir, join_relative(parent, numbered));
    if (!at) return fail(std::move(at.error()));
    if (at->kind == TargetKind::RegularFile) {
      auto existing = read_target(notes_dir, *at);
      if (!existing) return fail(std::move(existing.error()));
      if (*existing == *source_bytes) return finish(std::move(at->resolved), LegacyItemStatus::Identical);
    } else if (at->kind == TargetKind::Nothing && !planned.contains(notes::lowercase_text(at->resolved))) {
      return finish(std::move(at->resolved), LegacyItemStatus::Renamed);
    }
  }
}

Result<LegacyImportPlan> plan_legacy_import(const stdfs::path& chosen_path, const stdfs::path& notes_dir) {
  const stdfs::path chosen = without_trailing_separator(chosen_path);
  const bool picked_notepad = is_notepad_name(chosen.filename().native());

  // 1. The data folder: the parent of a picked "Notepad" folder.
  stdfs::path data_dir = chosen;
  if (picked_notepad && chosen.has_parent_path() && chosen.parent_path() != chosen) data_dir = chosen.parent_path();

  // 2. The folder to walk: a "Notepad" folder inside the pick, else a picked "Notepad".
  std::optional<stdfs::path> walked;
  if (const auto inner = find_name_ignoring_ascii_case(chosen, kLegacyNotesFolder);
      inner && is_folder_no_follow(chosen / *inner)) {
    walked = chosen / *inner;
  } else if (picked_notepad) {
    walked = chosen;
  }

  // 3. Something to import must be there.
  std::optional<stdfs::path> old_todo;
  if (const auto name = find_name_ignoring_ascii_case(data_dir, kTodoName);
      name && is_regular_file_no_follow(data_dir / *name)) {
    old_todo = data_dir / *name;
  }
  if (!walked && !old_todo) {
    return fail(fmt::format("no Larkspurdle data found in {} (expected a \"Notepad\" folder or start.txt)",
                            fs::display(chosen_path)));
  }

  LegacyImportPlan plan;
  plan.old_dir = data_dir;
  PlannedNames planned;
  notes::FolderNames names(notes_dir);

  // 5. The old notes.
  if (walked) {
    if (auto walk = walk_notes(*walked, notes_dir, planned, names, plan); !walk) return fail(std::move(walk.error()));
  }

  // 6. The old Todo note replaces the untouched placeholder, else lands beside it.
  if (old_todo) {
    const bool placeholder = is_todo_placeholder(notes_dir);
    auto choice = legacy_target_name(*old_todo, kTodoName, notes_dir, planned, names);
    if (!choice) return fail(std::move(choice.error()));
    if (auto* item = std::get_if<LegacyItem>(&*choice)) {
      if (placeholder && item->status == LegacyItemStatus::Renamed) {
        item->target = std::string(kTodoName);
        item->status = LegacyItemStatus::New;
      }
      plan.items.push_back(std::move(*item));
    } else {
      plan.refused.push_back({*old_todo, std::string(kTodoName), std::get<LegacyRefusalReason>(*choice)});
    }
  }

  // 7. The configuration, when it is readable UTF-8 text.
  if (const auto name = find_name_ignoring_ascii_case(data_dir, kLegacyConfigName)) {
    struct stat st {};
    const bool small = ::lstat((data_dir / *name).c_str(), &st) == 0 &&
                       static_cast<std::uint64_t>(st.st_size) <= kMaxLegacyConfigBytes;
    if (auto text = small ? notes::read_file_bytes(data_dir / *name) : Result<std::string>(fail("too large"));
        text && utf8::is_valid(*text)) {
      plan.config = parse_legacy_config(*text);
    }
  }
  return plan;
}

}  // namespace qmrx::legacy
