#pragma once
// A fresh install writes a placeholder Todo note; when Drive already holds a real one, the
// placeholder gives way to it instead of ending in a conflict copy.

#include <string_view>
#include <vector>

#include "sync/plan/local_scan.h"
#include "sync/db/records.h"
#include "sync/plan/remote_paths.h"

namespace qmrx::sync {

inline constexpr std::string_view kTodoNoteName = "start.txt";
inline constexpr std::string_view kPlaceholderTodoText = "Welcome!";

// True when the local "start.txt" is untracked and holds only the placeholder text, and
// Drive holds a "start.txt" file at the top whose content or letter case is another. The caller
// re-reads the file under the file-operation lock before moving it to the trash folder.
bool placeholder_todo_replaceable(const std::vector<Entry>& entries, const LocalScan& scan,
                                  const RemotePathMap& remote_map);

// True when `local` is the Todo note holding only the placeholder text. The program writes
// it again into a folder found empty at start, so it never shows that the folder's notes
// are still there.
bool holds_placeholder_todo(const LocalEntry& local);

// True when `local` is the placeholder the program wrote at "start.txt" over a tracked Todo
// note that held something else or was named in another letter case (its folder was
// emptied or replaced): the placeholder is no edit or rename of that note and must never be
// pushed over it.
bool placeholder_over_tracked_todo(const Entry& entry, const LocalEntry& local);

}  // namespace qmrx::sync
