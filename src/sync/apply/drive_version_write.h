#pragma once
// Writing Drive's version into a note so that a pass killed at any moment leaves the next
// one knowing whether the note took it. A pending row names the write before anything is
// written and says when its temporary file is complete; the temporary file is gone only
// once renamed into place; the entry's record clears the row.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sync/apply/branches.h"
#include "sync/plan/content_hashes.h"

namespace qmrx::sync::applier {

// The temporary file of the recorded write `op_id`, at the top of the notes folder: moving
// or deleting the note's folder in the window never takes it along.
std::filesystem::path recorded_write_temp(const std::filesystem::path& notes_dir, std::string_view op_id);

enum class WriteInto : bool { TheNote, ANewNote };

struct DriveVersionWritten {
  std::string op_id;
  // Where the note now is: a new note may have had to take a numbered name.
  std::string path;
};

// Writes `bytes` over the note at `relative`, or as a new note there or under the first
// numbered name free of it in every letter case (a name taken meanwhile is never
// replaced). Called holding the file lock. On failure the row and the temporary file are
// left to the next pass's recovery, which finds the write never took place.
SyncResult<DriveVersionWritten> write_drive_version(Step& step, std::string_view relative, WriteInto into,
                                                    const std::string& remote_id,
                                                    const std::optional<std::string>& uid, std::string_view bytes,
                                                    const ContentHashes& hashes);

// The entry written with the write's row cleared, in one transaction.
SyncResult<void> record_drive_version(Step& step, const Entry& entry, const std::string& op_id);

}  // namespace qmrx::sync::applier
