#pragma once
// Settling a conflict pair chosen in the conflicts window: the file steps on the notes
// folder, the conflict records the pair settles, and when the open note's unsaved edits
// must be asked about first. The application object's own part is in conflicts_step.cpp
// and conflict_actions.cpp.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "app/app.h"
#include "notes/manager.h"
#include "sync/apply/conflict_copies_listing.h"
#include "sync/db/records.h"
#include "ui/conflicts_window_state.h"
#include "util/error.h"

namespace qmrx::app {

// The file steps of one choice: Keep local removes the copy; Keep other puts the copy's
// bytes, exactly as they are, over the note and removes the copy (or, without a note,
// gives the copy the note's name); Keep both touches nothing; a merge writes the text over
// the note with the note's byte-order mark and removes the copy. A removed copy goes to the
// recycle bin or the program's trash folder. On failure both files are as they were.
Result<void> settle_conflict_files(notes::NotesManager& notes, const sync::ConflictCopyEntry& entry,
                                   const ui::ConflictChoice& choice, bool use_recycle_bin);

// The ids of the open records the pair settles: those naming its copy and, when its note
// exists, those without a copy on that note. Compared byte for byte, in record order.
std::vector<std::int64_t> conflict_records_of(const std::vector<sync::ConflictRecord>& records,
                                              const sync::ConflictCopyEntry& entry);

// True when the open note has unsaved edits and is the pair's note or its copy: settling
// could close or replace it, so the unsaved-changes question comes first.
bool conflict_choice_needs_question(const std::optional<LoadedNote>& open_note, const sync::ConflictCopyEntry& entry);

// The body of the listing task.
BackgroundEvent conflict_copies_listing(const std::filesystem::path& notes_dir, std::uint64_t generation);

}  // namespace qmrx::app
