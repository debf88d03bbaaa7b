#pragma once
// What the application object keeps of the UI runner: repaint requests (from any thread),
// the UI clock and the theme preference. The runner (or the test harness) owns the frames.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qmrx::ui {

enum class ThemePreference { Light, Dark, System };

class UiContext : public std::enable_shared_from_this<UiContext> {
 public:
  using Clock = std::chrono::steady_clock;

  // `wake` interrupts the runner's wait for events; it must be callable from any thread.
  explicit UiContext(std::function<void()> wake = {});

  // Asks for a new frame as soon as possible. Any thread.
  void request_repaint();
  // Asks for a new frame no later than `delay` from now. Any thread.
  void request_repaint_after(std::chrono::duration<double> delay);
  // The runner: the earliest requested frame, cleared by the call.
  std::optional<Clock::time_point> take_repaint_deadline();

  // Seconds since the context was made, as of the current frame.
  double time() const { return frame_time_; }
  void set_frame_time(double seconds) { frame_time_ = seconds; }
  double seconds_since_start() const;

  void set_theme_preference(ThemePreference preference) { theme_ = preference; }
  ThemePreference theme_preference() const { return theme_; }
  // The desktop's preference, when it told one (nothing: light).
  void set_system_prefers_dark(std::optional<bool> dark) { system_dark_ = dark; }
  bool dark_style() const;

  // A callable that asks this context for a repaint; any thread, any number of times.
  std::function<void()> repaint_notifier();

 private:
  std::function<void()> wake_;
  const Clock::time_point start_ = Clock::now();
  double frame_time_ = 0.0;
  ThemePreference theme_ = ThemePreference::System;
  std::optional<bool> system_dark_;
  std::mutex mutex_;
  std::optional<Clock::time_point> deadline_;
};

using UiHandle = std::shared_ptr<UiContext>;

}  // namespace qmrx::ui
