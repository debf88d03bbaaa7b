#pragma once
// How a conflict copy is named beside its note, and how the note's name is found again
// from a copy's name.

#include <optional>
#include <string>
#include <string_view>

namespace qmrx::sync {

// The longest file name the file systems we run on accept, in bytes.
inline constexpr std::size_t kFileSystemNameLimit = 255;

// "{stem}_conflict_{device}_{time}{extension}": the device made file-safe with each
// space turned into "-". A name over the file system's limit loses bytes from the end
// of its stem (then of its device part), at a character boundary; the extension stays.
std::string conflict_copy_name(std::string_view file_name, std::string_view device, std::string_view time_text);

// The note's name for a copy's name ("plan_conflict_PC_20250101_000000.txt" gives
// "plan.txt"), or nothing when the stem holds no "_conflict_".
std::optional<std::string> conflict_copy_original_name(std::string_view file_name);

// The ordinary name a copy takes when the user keeps both versions: no conflict mark is
// left in it, so it is a note like any other on every device
// ("plan_conflict_PC_20250101_000000.txt" gives "plan (PC_20250101_000000).txt").
std::string kept_copy_name(std::string_view file_name);

}  // namespace qmrx::sync
