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
#include "util/error.h"

namespace qmrx::legacy {

enum class TargetKind { Nothing, RegularFile, Other, LinkOnTheWay };

struct TargetProbe {
  // The relative path with each segment that exists spelled as on disk.
  std::string resolved;
  TargetKind kind = TargetKind::Nothing;
  // The existing folder segment that is a symbolic link, for `LinkOnTheWay`.
  std::string link;
};

// What stands at `relative` below `notes_dir`, letter case ignored (an exact spelling
// wins over a case twin, else the first twin in byte order). Fails for a segment that is
// not a valid name. A link at the last segment is `Other` (something is there, and it is
// never written through); an existing folder segment that is a link is `LinkOnTheWay`.
Result<TargetProbe> probe_target(notes::FolderNames& names, const std::filesystem::path& notes_dir,
                                 std::string_view relative);

// Creates the folder `relative` and its missing parents, reusing folders that exist in
// another letter case; returns the resolved relative path.
Result<std::string> ensure_folder(notes::FolderNames& names, const std::filesystem::path& notes_dir,
                                  std::string_view relative);

// "{stem}{middle}{extension}" around the last dot of `name`; a name without a dot, or
// whose only dot leads, is all stem. The stem is shortened (at a character boundary) so
// the result stays within the name limit, as a safe file name is.
std::string name_with_suffix(std::string_view name, std::string_view middle);

// "{parent}/{name}", or `name` alone at the top level.
std::string join_relative(const std::optional<std::string>& parent, std::string_view name);

Error link_error(const std::filesystem::path& notes_dir, std::string_view link);

}  // namespace qmrx::legacy
