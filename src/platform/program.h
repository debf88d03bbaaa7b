#pragma once
// Starting a desktop helper program (a chooser, a message box) with an argument vector,
// never a shell, and reading what it prints. Blocks until the program ends.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace qmrx::platform {

// The executable's full path in PATH, or none when it is not installed.
std::optional<std::string> find_program(std::string_view name);

struct ProgramOutcome {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string output;
};

// Runs argv[0] (searched in PATH when it has no "/") with exactly these arguments, collects
// its standard output and waits for it; its standard error is discarded.
Result<ProgramOutcome> run_program(std::vector<std::string> argv);

// A chooser's answer (zenity, kdialog): exit status 0 with a path printed is the choice,
// status 1 or nothing printed is the user's cancel, anything else is `failure`.
Result<std::optional<std::filesystem::path>> chooser_answer(Result<ProgramOutcome> ran, std::string failure);

}  // namespace qmrx::platform
