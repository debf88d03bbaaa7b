/*
 * Builds one command line for zenity or, when that is not found, kdialog, runs it and lets
 * chooser_answer turn the outcome into a path, none or an error. Without an X11 or Wayland display
 * it fails before looking for either.
 */
#include "platform/file_chooser.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/program.h"

namespace qmrx::platform {

Result<std::optional<std::filesystem::path>> choose_open_file(const OpenFileRequest& request) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return fail("no display for a file chooser");
  const std::string pattern = "*." + request.extension;
  // The trailing slash marks a folder: "/home/me" becomes "/home/me/".
  const std::string start = request.start_folder.empty() ? std::string() : (request.start_folder / "").string();
  Result<ProgramOutcome> ran;
  if (auto zenity = find_program("zenity")) {
    std::vector<std::string> args{*zenity, "--file-selection", "--title=" + request.title,
                                  "--file-filter=" + request.filter_name + " | " + pattern};
    if (!start.empty()) args.push_back("--filename=" + start);
    ran = run_program(std::move(args));
  } else if (auto kdialog = find_program("kdialog")) {
    // The filter order is reversed here: "*.zip|ZIP", against zenity's "ZIP | *.zip". The start
    // folder is positional, so "." fills an empty one.
    ran = run_program({*kdialog, "--title", request.title, "--getopenfilename",
                       start.empty() ? std::string(".") : start, pattern + "|" + request.filter_name});
  } else {
    return fail("no file chooser: neither zenity nor kdialog is installed");
  }
  return chooser_answer(std::move(ran), "the file chooser failed");
}

}  // namespace qmrx::platform
