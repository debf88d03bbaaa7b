#include "platform/message_box.h"

#include <cstdlib>
#include <string>

#include "platform/program.h"

namespace qmrx::platform {

bool show_warning_box(std::string_view title, std::string_view message) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
  Result<ProgramOutcome> ran;
  if (auto zenity = find_program("zenity")) {
    ran = run_program({*zenity, "--warning", "--no-markup", "--title=" + std::string(title),
                       "--text=" + std::string(message)});
  } else if (auto kdialog = find_program("kdialog")) {
    ran = run_program({*kdialog, "--title", std::string(title), "--sorry", std::string(message)});
  } else {
    return false;
  }
  // zenity and kdialog end with 0 on OK and 1 when the box was closed otherwise.
  return ran && (ran->status == 0 || ran->status == 1);
}

}  // namespace qmrx::platform
