#pragma once
// A runner application that only draws: each frame calls the given function.

#include <functional>
#include <utility>

#include "ui/runner.h"

namespace qmrx::ui {

class DrawingApp : public RunnerApp {
 public:
  explicit DrawingApp(std::function<void()> draw) : draw_(std::move(draw)) {}
  void update(Frame&) override { draw_(); }
  void save() override {}
  void on_exit() override {}

 private:
  std::function<void()> draw_;
};

}  // namespace qmrx::ui
