#pragma once
// Writing Drive's version into a note so that a pass killed at any moment leaves the next
// one knowing whether the note took it. A pending row names the write before anything is
// written and says when its temporary file is complete; the temporary file is gone (or,
// where rename flags are refused, a second name of the note linked into place) only once
// the note holds it; the entry's record clears the row.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/apply/branches.h"
#include "sync/plan/content_hashes.h"

namespace qmrx::sync::applier {

// The temporary file of the recorded write `op_id` when staged in `folder`.
std::filesystem::path recorded_write_temp(const std::filesystem::path& folder, std::string_view op_id);

// Where a recorded write for the note at `absolute` stages its temporary file: the highest
// folder on the note's way down from the notes folder that lies on the note's own file
// system, so that the rename into place never crosses file systems. That is the notes
// folder itself unless the note lies below a mount point inside it, and then that mount
// point. Neither can be moved or deleted in the window (a mount point refuses while it
// is mounted), so the file never travels with the note's folder.
std::filesystem::path staging_folder(const std::filesystem::path& notes_dir, const std::filesystem::path& absolute);

// The folders the temporary file of a write for the note at `relative` may be in: the
// notes folder and every folder on the note's way that exists (plain names only).
std::vector<std::filesystem::path> staging_folders_on_way(const std::filesystem::path& notes_dir,
                                                          std::string_view relative);

// `AConflictCopy`: a new note that keeps Drive's version of the note `remote_id` tracks,
// which the row names as such, so that the next pass's recovery records the conflict.
enum class WriteInto : std::uint8_t { TheNote, ANewNote, AConflictCopy };

struct DriveVersionWritten {
  std::string op_id;
  // Where the note now is: a new note may have had to take a numbered name.
  std::string path;
};

// Writes `bytes` over the note at `relative`, or as a new note there or under the first
// numbered name free of it in every letter case and named by no entry (a name taken
// meanwhile is never replaced); a conflict copy's name need not be valid everywhere, as
// its note's need not.
// Called holding the file lock. On failure the row and the temporary file are left to the
// next pass's recovery, which finds the write never took place.
SyncResult<DriveVersionWritten> write_drive_version(Step& step, std::string_view relative, WriteInto into,
                                                    const std::string& remote_id,
                                                    const std::optional<std::string>& uid, std::string_view bytes,
                                                    const ContentHashes& hashes);

// The entry written with the write's row cleared, in one transaction.
SyncResult<void> record_drive_version(Step& step, const Entry& entry, const std::string& op_id);

}  // namespace qmrx::sync::applier
