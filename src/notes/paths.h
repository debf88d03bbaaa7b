#pragma once
// Relative note paths ("/"-separated keys of notes and folders), the name rules and the
// ignore rule shared by everything that touches the notes folder. Pure functions of text;
// letter case is compared through `lowercase_text`.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qmrx::notes {

inline constexpr std::size_t kMaxNameBytes = 200;

std::string lowercase_text(std::string_view text);

bool is_valid_name(std::string_view name);
std::optional<std::string> checked_name(std::string_view name);
std::string safe_file_name(std::string_view text);

// Why `safe_file_name` changes a name, by its first rule that does; none when the name is
// kept as it is.
enum class NameProblem { Characters, Edges, Empty, ReservedDevice, TooLong };
std::optional<NameProblem> name_problem(std::string_view text);

// The first "/"-separated segment of `relative` that is not a valid name (an empty path
// is one empty segment); none when every segment is valid.
std::optional<std::string_view> first_invalid_segment(std::string_view relative);
// True when every "/"-separated segment of `relative` is a valid name: the check a path
// from outside (an archive entry, the predecessor's files, Drive) passes before it is used.
bool all_segments_valid(std::string_view relative);

bool is_ignored_name(std::string_view name);
bool any_component_ignored(std::string_view relative);

// A stored or outside path made into a relative note path, or nothing when it would
// climb out, is absolute, names a drive or holds a NUL.
std::optional<std::string> clean_relative_path(std::string_view text);

// The relative note path of `path` below `root`, or nothing when it is not strictly
// below it or holds a component that is not a plain, valid UTF-8 name.
std::optional<std::string> relative_path(const std::filesystem::path& root, const std::filesystem::path& path);

// The file-system path of a relative note path below `folder`.
std::filesystem::path join_segments(const std::filesystem::path& folder, std::string_view relative);
// Same as `join_segments`, the name the sync engine uses.
std::filesystem::path absolute_local_path(const std::filesystem::path& root, std::string_view relative);

std::optional<std::string> parent_path(std::string_view relative);
std::string path_file_name(std::string_view relative);

// How deep and how long a path the program writes below the notes folder (a restored
// entry, an imported note) may be: a deeper or longer one could never be backed up,
// restored over or synced again. At most kMaxPathDepth segments, and the joined path
// shorter than the system's path limit.
inline constexpr std::size_t kMaxPathDepth = 128;
enum class PathFit { Fits, TooDeep, TooLong };
PathFit path_fit(const std::filesystem::path& root, std::string_view relative);

// True when `a` is `b` or lies inside it, letter case ignored.
bool path_within(std::string_view a, std::string_view b);

// `path` moved from below `old_prefix` to below `new_prefix`, or nothing when unaffected.
std::optional<std::string> rebase_path(std::string_view path, std::string_view old_prefix,
                                       std::string_view new_prefix);

}  // namespace qmrx::notes
