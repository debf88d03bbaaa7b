/*
 * Walks a relative path segment by segment against the run's folder listing and the disk, and uses
 * that walk to create folders and to explain why a path is blocked. Creating a folder probes
 * first, opens or makes the levels through the chain, then adds their names to the same listing.
 * Callers must pass one listing for the whole run, or later probes may miss those folders. The
 * other helpers only build strings.
 */
#include "legacy/notes_target.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "notes/paths.h"
#include "util/fs.h"
#include "util/utf8.h"

namespace qmrx::legacy {

// Expects one of the two on-the-way kinds with `blocker` filled in; every kind but a link is
// worded as "not a folder".
Error blocker_error(const std::filesystem::path& notes_dir, const TargetProbe& probe) {
  const std::string path = fs::display(notes::join_segments(notes_dir, probe.blocker));
  if (probe.kind == TargetKind::LinkOnTheWay) return Error(fmt::format("{} is a symbolic link", path));
  return Error(fmt::format("{} is not a folder", path));
}

Result<TargetProbe> probe_target(notes::FolderNames& names, const std::filesystem::path& notes_dir,
                                 std::string_view relative) {
  if (auto invalid = notes::first_invalid_segment(relative)) return fail(fmt::format("invalid name: {}", *invalid));
  TargetProbe probe;
  bool present = true;
  std::string_view rest = relative;
  while (true) {
    const auto slash = rest.find('/');
    const bool last = slash == std::string_view::npos;
    const std::string_view segment = rest.substr(0, slash);
    // Copied before the segment is appended, because the lookup needs the parent's path.
    const std::string folder = probe.resolved;
    std::optional<std::string> spelled;
    // Below a missing or blocked segment nothing is looked up, and the rest keeps the spelling
    // asked for: with only "Work" on disk, "work/new/a.txt" resolves to "Work/new/a.txt".
    if (present) spelled = names.find(folder, segment);
    if (!spelled) present = false;
    if (!probe.resolved.empty()) probe.resolved += '/';
    probe.resolved += spelled ? *spelled : std::string(segment);

    if (present) {
      struct stat st {};
      if (::lstat(notes::join_segments(notes_dir, probe.resolved).c_str(), &st) != 0) {
        present = false;
      } else if (last) {
        probe.kind = S_ISREG(st.st_mode)   ? TargetKind::RegularFile
                     : S_ISDIR(st.st_mode) ? TargetKind::Folder
                     : S_ISLNK(st.st_mode) ? TargetKind::Link
                                           : TargetKind::Other;
      } else if (!S_ISDIR(st.st_mode)) {
        // Nothing can stand below a link or a file where a folder should be.
        probe.kind = S_ISLNK(st.st_mode) ? TargetKind::LinkOnTheWay : TargetKind::FileOnTheWay;
        probe.blocker = probe.resolved;
        // Stops further lookups, so the kind and blocker set here survive while the loop still
        // completes `resolved`.
        present = false;
      }
    }
    if (last) return probe;
    rest.remove_prefix(slash + 1);
  }
}

Result<std::string> ensure_folder(notes::FolderNames& names, notes::FolderChain& chain,
                                  const std::filesystem::path& notes_dir, std::string_view relative) {
  auto probe = probe_target(names, notes_dir, relative);
  if (!probe) return fail(std::move(probe.error()));
  switch (probe->kind) {
    case TargetKind::Nothing:
    case TargetKind::Folder:
      break;
    case TargetKind::LinkOnTheWay:
    case TargetKind::FileOnTheWay:
      return fail(blocker_error(notes_dir, *probe));
    default:
      // Something else at the folder's own name.
      probe->kind = probe->kind == TargetKind::Link ? TargetKind::LinkOnTheWay : TargetKind::FileOnTheWay;
      // The probe fills `blocker` only for a segment on the way, so it is set here before the
      // error is worded.
      probe->blocker = probe->resolved;
      return fail(blocker_error(notes_dir, *probe));
  }
  auto made = chain.open(probe->resolved, true);
  if (!made) return fail(std::move(made.error()));
  // A result without an error can still hold no folder, so it is tested apart from the failure
  // above.
  if (!*made) return fail(fmt::format("{} is a symbolic link", fs::display(notes::join_segments(notes_dir, probe->resolved))));
  // The run's own listing learns the folders it made.
  std::string parent;
  std::string_view rest = probe->resolved;
  // For "a/b/c" this adds "a" at the top, "b" under "a" and "c" under "a/b"; levels that already
  // existed are added too.
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    names.add(parent, segment);
    parent = parent.empty() ? std::string(segment) : fmt::format("{}/{}", parent, segment);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  }
  return std::move(probe->resolved);
}

std::string name_with_suffix(std::string_view name, std::string_view middle) {
  const auto dot = name.rfind('.');
  // A leading dot does not start an extension, so ".profile" with " (2)" becomes ".profile (2)",
  // while "plan.txt" becomes "plan (2).txt".
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  const std::string_view extension = has_extension ? name.substr(dot) : std::string_view();
  std::string_view stem = has_extension ? name.substr(0, dot) : name;
  const std::size_t fixed = middle.size() + extension.size();
  // The sizes are unsigned, so the subtraction is made only when it cannot wrap around.
  const std::size_t room = fixed >= notes::kMaxNameBytes ? 0 : notes::kMaxNameBytes - fixed;
  if (stem.size() > room) stem = stem.substr(0, utf8::floor_boundary(stem, room));
  return fmt::format("{}{}{}", stem, middle, extension);
}

std::string join_relative(const std::optional<std::string>& parent, std::string_view name) {
  return parent ? fmt::format("{}/{}", *parent, name) : std::string(name);
}

}  // namespace qmrx::legacy
