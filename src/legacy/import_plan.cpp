#include "legacy/import_plan.h"

#include <fmt/format.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <variant>
#include <vector>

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

// Why nothing can be made at a folder's path in the notes folder: a link or something
// else but a folder at its name or on its way.
std::optional<LegacyRefusalReason> folder_blocker(TargetKind kind) {
  switch (kind) {
    case TargetKind::Nothing:
    case TargetKind::Folder:
      return std::nullopt;
    case TargetKind::Link:
    case TargetKind::LinkOnTheWay:
      return LegacyRefusalReason::LinkOnTheWay;
    default:
      return LegacyRefusalReason::FileOnTheWay;
  }
}

// The bytes of the file at a probed target (a regular file, reached without links).
Result<std::string> read_target(const stdfs::path& notes_dir, const TargetProbe& probe) {
  return notes::read_file_bytes(notes::join_segments(notes_dir, probe.resolved));
}

RefusalCause cannot_be_read(const Error& error) { return {LegacyRefusalReason::CannotBeRead, error.to_string()}; }

// The bytes of the old settings file, when it is a regular file of a size such a file has.
std::expected<std::string, RefusalCause> read_legacy_config(const stdfs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(cannot_be_read(Error::system(errno)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(RefusalCause{LegacyRefusalReason::NotRegularFile});
  if (static_cast<std::uint64_t>(st.st_size) > kMaxLegacyConfigBytes) {
    return std::unexpected(RefusalCause{LegacyRefusalReason::SettingsTooLarge});
  }
  auto bytes = notes::read_file_bytes(path);
  if (!bytes) return std::unexpected(cannot_be_read(bytes.error()));
  return std::move(*bytes);
}

std::string join_shown(std::string_view folder, std::string_view name) {
  return folder.empty() ? std::string(name) : fmt::format("{}/{}", folder, name);
}

// What the walk finds, in walk order: an old note to plan, a folder to make, or what is
// not imported.
struct WalkedNote {
  stdfs::path path;
  std::string relative;
  std::string shown;
};
struct WalkedFolder {
  std::string relative;
  // False for a folder none of whose contents can be imported: it is not made.
  bool made = true;
};
using Walked = std::variant<WalkedNote, WalkedFolder, LegacyRefusal>;

// Walks the old notes folder depth first, each folder before its contents. Links are
// neither planned nor followed. Whatever cannot be imported (a note, or a folder and all
// below it) is listed with its reason, and the walk goes on.
Result<std::vector<Walked>> walk_notes(const stdfs::path& walked_folder, const stdfs::path& notes_dir,
                                       notes::FolderNames& names) {
  struct Pending {
    stdfs::path folder;
    std::string relative;  // "" for the walked folder
    std::vector<fs::ListedEntry> names;
    std::size_t next = 0;
    std::optional<std::size_t> made_at;  // this folder's entry in `walked`, when it is to be made
    bool holds = false;                  // something below it is to be imported
  };
  std::vector<Walked> walked;
  const auto refuse = [&](const stdfs::path& path, std::string shown, RefusalCause cause) {
    walked.emplace_back(LegacyRefusal{path, std::move(shown), cause.reason, std::move(cause.detail)});
  };
  std::vector<Pending> stack;
  auto top_names = fs::list_sorted_entries(walked_folder);
  if (!top_names) {
    refuse(walked_folder, fs::display(walked_folder.filename()) + "/", cannot_be_read(top_names.error()));
    return walked;
  }
  stack.push_back({walked_folder, "", std::move(*top_names), 0, std::nullopt});
  while (!stack.empty()) {
    Pending& top = stack.back();
    if (top.next == top.names.size()) {
      // An empty old folder is made; one whose contents are all left out is not.
      if (top.made_at) {
        const bool made = top.holds || top.names.empty();
        std::get<WalkedFolder>(walked[*top.made_at]).made = made;
        if (made && stack.size() > 1) stack[stack.size() - 2].holds = true;
      }
      stack.pop_back();
      continue;
    }
    const fs::ListedEntry& listed = top.names[top.next++];
    const std::string& name = listed.name;
    const stdfs::path path = top.folder / name;
    // Names that are not UTF-8 are shown with their bad bytes replaced.
    const std::string relative = join_shown(top.relative, utf8::decode_lossy(name));

    // The listing tells each item's kind; an item is looked at only where it does not.
    struct stat st {};
    st.st_mode = DTTOIF(listed.type);
    if (listed.type == DT_UNKNOWN && ::lstat(path.c_str(), &st) != 0) {
      refuse(path, relative, cannot_be_read(Error::system(errno)));
      continue;
    }
    const bool folder = S_ISDIR(st.st_mode);
    const std::string shown = folder ? relative + "/" : relative;
    // Nothing below an ignored folder is walked: its line stands for all of it.
    if (notes::is_ignored_name(utf8::decode_lossy(name))) {
      refuse(path, shown, {LegacyRefusalReason::IgnoredName});
      continue;
    }
    if (!utf8::is_valid(name)) {
      refuse(path, shown, {LegacyRefusalReason::NameNotUtf8});
      continue;
    }
    if (!folder && !S_ISREG(st.st_mode)) {
      refuse(path, shown, {LegacyRefusalReason::NotRegularFile});
      continue;
    }
    const auto refusal = refusal_of_path(notes_dir, relative);
    if (!folder) {
      if (refusal) {
        refuse(path, shown, {*refusal});
      } else if (auto readable = check_readable(path); !readable) {
        // Named now, not when the import reaches it.
        refuse(path, shown, cannot_be_read(readable.error()));
      } else {
        walked.emplace_back(WalkedNote{path, relative, shown});
        top.holds = true;
      }
      continue;
    }
    // A folder too deep or too long for the notes folder holds nothing it could take.
    if (refusal == LegacyRefusalReason::TooDeep || refusal == LegacyRefusalReason::PathTooLong) {
      refuse(path, shown, {*refusal});
      continue;
    }
    auto listing = fs::list_sorted_entries(path);
    if (!listing) {
      refuse(path, shown, cannot_be_read(listing.error()));
      continue;
    }
    // A folder whose name the notes folder cannot hold is walked for the notes it would
    // have held; one that meets a file or a link there is named, and so is each note in it.
    std::optional<std::size_t> made_at;
    if (!refusal) {
      auto probe = probe_target(names, notes_dir, relative);
      if (!probe) return fail(std::move(probe.error()));
      if (const auto blocked = folder_blocker(probe->kind)) {
        refuse(path, shown, {*blocked});
      } else {
        made_at = walked.size();
        walked.emplace_back(WalkedFolder{relative});
      }
    }
    stack.push_back({path, relative, std::move(*listing), 0, made_at});
  }
  return walked;
}

// Plans what the walk found, in walk order. The folders to make take their names first:
// the import makes them before it writes any note, so a note whose name differs from one
// of theirs only in letter case takes a new name.
Result<void> plan_walked(std::vector<Walked>& walked, const stdfs::path& notes_dir, PlannedNames& planned,
                         notes::FolderNames& names, LegacyImportPlan& plan) {
  for (const Walked& entry : walked) {
    const auto* folder = std::get_if<WalkedFolder>(&entry);
    if (folder && folder->made) planned.insert(notes::lowercase_text(folder->relative));
  }
  for (Walked& entry : walked) {
    if (auto* refusal = std::get_if<LegacyRefusal>(&entry)) {
      plan.refused.push_back(std::move(*refusal));
    } else if (auto* folder = std::get_if<WalkedFolder>(&entry)) {
      if (folder->made) plan.folders.push_back(std::move(folder->relative));
    } else {
      auto& note = std::get<WalkedNote>(entry);
      auto choice = legacy_target_name(note.path, note.relative, notes_dir, planned, names);
      if (!choice) return fail(std::move(choice.error()));
      if (auto* item = std::get_if<LegacyItem>(&*choice)) {
        plan.items.push_back(std::move(*item));
      } else {
        auto& cause = std::get<RefusalCause>(*choice);
        plan.refused.push_back({note.path, std::move(note.shown), cause.reason, std::move(cause.detail)});
      }
    }
  }
  return {};
}

}  // namespace

std::optional<LegacyRefusalReason> refusal_of_path(const stdfs::path& notes_dir, std::string_view relative) {
  switch (notes::path_fit(notes_dir, relative)) {
    case notes::PathFit::Fits: break;
    case notes::PathFit::TooDeep: return LegacyRefusalReason::TooDeep;
    case notes::PathFit::TooLong: return LegacyRefusalReason::PathTooLong;
  }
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
  const auto finish = [&](std::string target, LegacyItemStatus status) -> TargetChoice {
    // A numbered name may pass the path limit where the old name did not.
    if (auto refusal = refusal_of_path(notes_dir, target)) return RefusalCause{*refusal};
    planned.insert(notes::lowercase_text(target));
    return LegacyItem{source, std::move(target), status};
  };

  auto probe = probe_target(names, notes_dir, relative);
  if (!probe) return fail(std::move(probe.error()));
  if (probe->kind == TargetKind::LinkOnTheWay) return RefusalCause{LegacyRefusalReason::LinkOnTheWay};
  if (probe->kind == TargetKind::FileOnTheWay) return RefusalCause{LegacyRefusalReason::FileOnTheWay};
  if (probe->kind == TargetKind::Nothing && !planned.contains(notes::lowercase_text(probe->resolved))) {
    return finish(std::move(probe->resolved), LegacyItemStatus::New);
  }
  // Compared whole, byte for byte. A note of the notes folder that cannot be read is
  // taken to differ: the old one then lands beside it.
  auto source_bytes = notes::read_file_bytes(source);
  if (!source_bytes) return RefusalCause(cannot_be_read(source_bytes.error()));
  const auto same_as_source = [&](const TargetProbe& at) {
    if (at.kind != TargetKind::RegularFile) return false;
    auto existing = read_target(notes_dir, at);
    return existing && *existing == *source_bytes;
  };
  if (same_as_source(*probe)) return finish(std::move(probe->resolved), LegacyItemStatus::Identical);

  // A new name beside the taken one, in the folder as it is spelled on disk.
  const std::optional<std::string> parent = notes::parent_path(probe->resolved);
  const std::string name = notes::path_file_name(relative);
  for (std::uint64_t n = 2;; ++n) {
    const std::string numbered = name_with_suffix(name, fmt::format(" (legacy {})", n));
    // Only an extension near the limit leaves no room for the number.
    if (!notes::is_valid_name(numbered)) return RefusalCause{LegacyRefusalReason::NameTooLong};
    auto at = probe_target(names, notes_dir, join_relative(parent, numbered));
    if (!at) return fail(std::move(at.error()));
    if (same_as_source(*at)) return finish(std::move(at->resolved), LegacyItemStatus::Identical);
    if (at->kind == TargetKind::Nothing && !planned.contains(notes::lowercase_text(at->resolved))) {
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
  const auto inner = find_name_ignoring_ascii_case(chosen, kLegacyNotesFolder);
  if (inner && is_folder_no_follow(chosen / *inner)) {
    walked = chosen / *inner;
  } else if (picked_notepad) {
    walked = chosen;
  }

  // 3. Something to import must be there.
  std::optional<stdfs::path> old_todo;
  const auto todo_name = find_name_ignoring_ascii_case(data_dir, kTodoName);
  if (todo_name && is_regular_file_no_follow(data_dir / *todo_name)) old_todo = data_dir / *todo_name;
  if (!walked && !old_todo) {
    return fail(fmt::format("no Larkspurdle data found in {} (expected a \"Notepad\" folder or start.txt)",
                            fs::display(chosen_path)));
  }

  LegacyImportPlan plan;
  plan.old_dir = data_dir;
  PlannedNames planned;
  notes::FolderNames names(notes_dir);
  // A "Notepad" or a Todo note that is a link or no file of its kind is named, not followed.
  if (inner && !walked && !is_regular_file_no_follow(chosen / *inner)) {
    plan.refused.push_back({chosen / *inner, *inner + "/", LegacyRefusalReason::NotRegularFile});
  }

  // 5. The old notes.
  if (walked) {
    auto walk = walk_notes(*walked, notes_dir, names);
    if (!walk) return fail(std::move(walk.error()));
    if (auto planning = plan_walked(*walk, notes_dir, planned, names, plan); !planning) {
      return fail(std::move(planning.error()));
    }
  }

  // 6. The old Todo note replaces the untouched placeholder, else lands beside it.
  if (old_todo) {
    const bool placeholder = is_todo_placeholder(notes_dir);
    const auto readable = check_readable(*old_todo);
    auto choice = readable ? legacy_target_name(*old_todo, kTodoName, notes_dir, planned, names)
                           : Result<TargetChoice>(TargetChoice(cannot_be_read(readable.error())));
    if (!choice) return fail(std::move(choice.error()));
    if (auto* item = std::get_if<LegacyItem>(&*choice)) {
      if (placeholder && item->status == LegacyItemStatus::Renamed) {
        item->target = std::string(kTodoName);
        item->status = LegacyItemStatus::New;
      }
      plan.items.push_back(std::move(*item));
    } else {
      auto& cause = std::get<RefusalCause>(*choice);
      plan.refused.push_back({*old_todo, std::string(kTodoName), cause.reason, std::move(cause.detail)});
    }
  } else if (todo_name) {
    plan.refused.push_back({data_dir / *todo_name, *todo_name, LegacyRefusalReason::NotRegularFile});
  }

  // 7. The configuration, when it is readable UTF-8 text; one too large, unreadable or of
  // another kind is named.
  if (const auto name = find_name_ignoring_ascii_case(data_dir, kLegacyConfigName)) {
    const stdfs::path path = data_dir / *name;
    auto text = read_legacy_config(path);
    if (!text) {
      plan.refused.push_back({path, *name, text.error().reason, std::move(text.error().detail)});
    } else if (utf8::is_valid(*text)) {
      plan.config = parse_legacy_config(*text);
    }
  }
  return plan;
}

}  // namespace qmrx::legacy
