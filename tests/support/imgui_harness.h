#pragma once
// A headless ImGui context for frame-by-frame tests: a display size, a UI clock the test
// drives, injected mouse and keys, and textures accepted without a GPU.

#include <imgui.h>

#include <memory>

#include "ui/runner.h"
#include "ui/ui_context.h"

namespace qmrx::test {

class ImGuiHarness {
 public:
  explicit ImGuiHarness(ImVec2 display = ImVec2(1280, 760));
  ~ImGuiHarness();
  ImGuiHarness(const ImGuiHarness&) = delete;
  ImGuiHarness& operator=(const ImGuiHarness&) = delete;

  ui::UiHandle ui() const { return ui_; }
  ui::CreationContext creation() const { return ui::CreationContext{ui_}; }
  int wakes() const { return *wakes_; }

  // Runs one frame of `app` (an empty frame when null) and returns what it asked of the window.
  ui::Frame step(ui::RunnerApp* app, ui::Frame frame = {});
  ui::Frame step(ui::RunnerApp& app, ui::Frame frame = {}) { return step(&app, std::move(frame)); }

  // Advances the UI clock by this much before the next frame.
  void advance(double seconds) { time_ += seconds; }
  double time() const { return time_; }

  void move_mouse(ImVec2 pos);
  // Press and release at `pos`, over three frames.
  void click(ui::RunnerApp& app, ImVec2 pos, ImGuiMouseButton button = ImGuiMouseButton_Left);
  // A key with modifiers (ImGuiMod_*), pressed in one frame and released in the next.
  void press(ui::RunnerApp& app, ImGuiKeyChord chord);
  void wheel(float lines);
  void set_ctrl(bool down);

 private:
  ImGuiContext* context_ = nullptr;
  std::shared_ptr<int> wakes_ = std::make_shared<int>(0);
  ui::UiHandle ui_;
  double time_ = 1.0;
};

}  // namespace qmrx::test
