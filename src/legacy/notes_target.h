#pragma once
// Where an imported file lands in the notes folder. The notes folder treats names that
// differ only in letter case as one name, so every test of "something is there" looks
// for any spelling (through one listing per folder for the run), and an existing folder
// keeps its own spelling. Every segment is a valid note name, and a target never passes
// through a symbolic link.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "notes/folder_names.h"
#include "notes/staged_writes.h"
#include "util/error.h"

namespace qmrx::legacy {

enum class TargetKind { Nothing, RegularFile, Folder, Link, Other, LinkOnTheWay, FileOnTheWay };

struct TargetProbe {
  // The relative path with each segment that exists spelled as on disk.
  std::string resolved;
  TargetKind kind = TargetKind::Nothing;
  // The segment on the way that is a symbolic link (`LinkOnTheWay`) or no folder
  // (`FileOnTheWay`): its relative path.
  std::string blocker;
};

// What stands at `relative` below `notes_dir`, letter case ignored (an exact spelling
// wins over a case twin, else the first twin in byte order). Fails for a segment that is
// not a valid name. A link at the last segment is `Link` (something is there, and it is
// never written through), any other kind of item `Other`; a segment on the way that is a
// link is `LinkOnTheWay`, one that is anything else but a folder `FileOnTheWay`.
Result<TargetProbe> probe_target(notes::FolderNames& names, const std::filesystem::path& notes_dir,
                                 std::string_view relative);

// Creates the folder `relative` and its missing parents through `chain` (each opened or
// made from the one before it), reusing folders that exist in another letter case;
// returns the resolved relative path.
Result<std::string> ensure_folder(notes::FolderNames& names, notes::FolderChain& chain,
                                  const std::filesystem::path& notes_dir, std::string_view relative);

// "{stem}{middle}{extension}" around the last dot of `name`; a name without a dot, or
// whose only dot leads, is all stem. The stem is shortened (at a character boundary) so
// the result stays within the name limit, as a safe file name is.
std::string name_with_suffix(std::string_view name, std::string_view middle);

// "{parent}/{name}", or `name` alone at the top level.
std::string join_relative(const std::optional<std::string>& parent, std::string_view name);

// Why nothing can be written below a probe's `blocker`: "{path} is a symbolic link" or
// "{path} is not a folder".
Error blocker_error(const std::filesystem::path& notes_dir, const TargetProbe& probe);

}  // namespace qmrx::legacy
