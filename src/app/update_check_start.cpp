// The About window's update check: one check at a time, on a thread of its own.

#include "app/app.h"
#include "util/log.h"

namespace qmrx::app {

void App::start_update_check() {
  update_check = update::check_state::Checking{};
  spawn_task(EventSink{events, ui->repaint_notifier()}, [] {
    auto result = update::run_update_check();
    // The window says what failed in words; the full text, with the address, is kept here.
    if (!result) log::get(log::target::app)->warn("update check failed: {}", result.error());
    return BackgroundEvent{BackgroundEvent::UpdateChecked{std::move(result)}};
  });
}

}  // namespace qmrx::app
