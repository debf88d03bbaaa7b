#pragma once
// For tests of the no-replace renames: a call made right before each one, in the instant in
// which another program could make a file under the new name.

#include <filesystem>
#include <functional>

namespace qmrx::fs {

using RenameRace = std::function<void(const std::filesystem::path& to)>;

// Process-wide; empty: none (the default).
void set_rename_race(RenameRace race);

}  // namespace qmrx::fs
