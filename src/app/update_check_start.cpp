// The About window's update check: one check at a time, on a thread of its own.

#include "app/app.h"

namespace qmrx::app {

void App::start_update_check() {
  update_check = update::check_state::Checking{};
  spawn_task(EventSink{events, ui->repaint_notifier()},
             [] { return BackgroundEvent{BackgroundEvent::UpdateChecked{update::run_update_check()}}; });
}

}  // namespace qmrx::app
