/*
 * Merges repaint requests into one pending deadline, the earliest asked for, which the runner
 * takes and clears. The mutex guards that deadline alone; the theme and the clock are read without
 * it.
 */
#include "ui/ui_context.h"

namespace qmrx::ui {

UiContext::UiContext(std::function<void()> wake) : wake_(std::move(wake)) {}

void UiContext::request_repaint() { request_repaint_after(std::chrono::duration<double>::zero()); }

void UiContext::request_repaint_after(std::chrono::duration<double> delay) {
  const auto at = Clock::now() + std::chrono::duration_cast<Clock::duration>(delay);
  bool earlier = false;
  {
    std::lock_guard lock(mutex_);
    if (!deadline_ || at < *deadline_) {
      deadline_ = at;
      earlier = true;
    }
  }
  // Runs after the lock is released, so a callback that requests another repaint cannot deadlock.
  // With a frame due in 10 ms, a request for 50 ms leaves the deadline alone and wakes nobody.
  if (earlier && wake_) wake_();
}

std::optional<UiContext::Clock::time_point> UiContext::take_repaint_deadline() {
  std::lock_guard lock(mutex_);
  auto deadline = deadline_;
  deadline_.reset();
  return deadline;
}

double UiContext::seconds_since_start() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

bool UiContext::dark_style() const {
  switch (theme_) {
    case ThemePreference::Light: return false;
    case ThemePreference::Dark: return true;
    case ThemePreference::System: return system_dark_.value_or(false);
  }
  return false;
}

std::function<void()> UiContext::repaint_notifier() {
  // A weak reference: a thread that outlives the window does not keep the UI alive.
  return [weak = weak_from_this()] {
    if (auto ui = weak.lock()) ui->request_repaint();
  };
}

}  // namespace qmrx::ui
