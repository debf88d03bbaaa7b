#pragma once
// Building the notes manager for the notes folder in use, at start and whenever the
// notes-folder setting changes.

#include <memory>
#include <mutex>

#include "config/data_paths.h"
#include "notes/manager.h"
#include "util/error.h"

namespace qmrx::notes {

// `Later`: the caller starts the sweep itself (the window, once its first frame is shown).
enum class TempSweep { Now, InBackground, Later };

// Creates the notes folder ("creating notes folder {}"), removes temporary files an
// interrupted save left in it (at once, or on a thread of its own for the window, which
// need not wait on a walk of the folder), and builds the manager with the program's trash
// folder. `journal` may be null when the sync database could not be opened for it.
Result<std::unique_ptr<NotesManager>> build_notes_manager(const config::Paths& paths, std::shared_ptr<std::mutex> lock,
                                                          std::shared_ptr<MoveJournal> journal,
                                                          TempSweep sweep = TempSweep::Now);

}  // namespace qmrx::notes
