#pragma once
// The note the window opens at start (and when the notes folder changes), chosen without the
// window so that whatever follows a start can be tested without one.

#include <filesystem>
#include <string>

#include "config/settings.h"
#include "notes/manager.h"
#include "util/error.h"

namespace qmrx::app {

struct StartupNote {
  std::string path;
  bool last_opened = false;  // else the Todo note
};

// The last note opened, when the settings ask for it and it is still there; else the Todo
// note, written ("Welcome!") when the notes folder holds none. This write comes before the
// sync worker's first pass, which must tell it from a note the user kept.
Result<StartupNote> startup_note(notes::NotesManager& notes, const config::Settings& settings,
                                 const std::filesystem::path& notes_dir);

}  // namespace qmrx::app
