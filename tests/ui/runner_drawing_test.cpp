// The runner's drawing schedule fed by what the toolkit says after each frame: input is
// drawn until the toolkit has taken all of it, popups and a modal's dim are drawn until they
// are whole, and then the window stays idle.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <string>

#include "../app/app_test_support.h"
#include "support/drawing_app.h"
#include "support/imgui_harness.h"
#include "ui/runner_frame_signals.h"
#include "ui/runner_schedule.h"

namespace qmrx::ui {
namespace {

using namespace std::chrono_literals;
using TimePoint = DrawSchedule::TimePoint;

// Draws as the runner does from `now` until its schedule is idle or waits longer than a
// second; each frame takes a 60th of a second. The number of frames drawn.
int draw_as_the_runner(test::ImGuiHarness& harness, RunnerApp* app, DrawSchedule& schedule, TimePoint& now) {
  int frames = 0;
  while (frames < 1000) {
    if (auto requested = harness.ui()->take_repaint_deadline()) schedule.request(*requested);
    const TimePoint next = schedule.next();
    if (next == DrawSchedule::kNever || next > now + 1s) break;
    now = std::max(now, next);
    harness.step(app);
    schedule.drawn(now, read_frame_signals());
    now += 16ms;
    ++frames;
  }
  return frames;
}

bool drawn_in_last_frame(const ImGuiWindow* window) {
  const ImDrawData* data = ImGui::GetDrawData();
  if (!window || !window->Active || window->Hidden || !data) return false;
  return std::ranges::any_of(data->CmdLists, [&](const ImDrawList* list) {
    return list == window->DrawList && list->VtxBuffer.Size > 0;
  });
}

TEST(RunnerFrameSignals, QueuedInputSettlingAndDim) {
  test::ImGuiHarness harness;
  bool open_popup = false;
  bool open_modal = false;
  DrawingApp app([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted("a line");
    if (std::exchange(open_popup, false)) ImGui::OpenPopup("menu");
    if (ImGui::BeginPopup("menu")) {
      ImGui::TextUnformatted("an entry of the menu");
      ImGui::EndPopup();
    }
    if (std::exchange(open_modal, false)) ImGui::OpenPopup("modal");
    if (ImGui::BeginPopupModal("modal", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::TextUnformatted("a question");
      ImGui::EndPopup();
    }
    ImGui::End();
  });
  auto signals_of_next_frame = [&] {
    harness.step(app);
    return read_frame_signals();
  };
  for (int i = 0; i < 3; ++i) harness.step(app);
  FrameSignals quiet = signals_of_next_frame();
  EXPECT_FALSE(quiet.input_queued || quiet.settling || quiet.animating);

  ImGuiIO& io = ImGui::GetIO();
  for (int i = 0; i < 4; ++i) {
    io.AddKeyEvent(ImGuiKey_A, true);
    io.AddKeyEvent(ImGuiKey_A, false);
  }
  EXPECT_TRUE(signals_of_next_frame().input_queued);
  int frames = 1;
  while (signals_of_next_frame().input_queued && frames < 20) ++frames;
  EXPECT_GE(frames, 4) << "the toolkit takes one change of a key a frame";
  EXPECT_LT(frames, 20);

  open_popup = true;
  EXPECT_TRUE(signals_of_next_frame().settling) << "a popup measures itself hidden first";
  frames = 1;
  while (signals_of_next_frame().settling && frames < 20) ++frames;
  EXPECT_LT(frames, 5);
  ImGui::ClosePopupToLevel(0, false);
  harness.step(app);

  open_modal = true;
  int dimming = 0;
  for (FrameSignals s = signals_of_next_frame(); (s.animating || s.settling) && dimming < 100;
       s = signals_of_next_frame()) {
    ++dimming;
  }
  EXPECT_GE(dimming, 9) << "the dim takes a sixth of a second at 60 frames a second";
  EXPECT_LT(dimming, 100);
  EXPECT_EQ(GImGui->DimBgRatio, 1.0f);
}

TEST(RunnerDrawing, ABurstOfTypingReachesTheNoteWithoutTheMouseMoving) {
  app::AppFixture f;
  (void)app::fake_worker(*f.app);
  f.app->open_note = app::note("a.txt", "", true);
  f.app->pending_jump = std::make_pair(std::size_t{0}, std::size_t{0});
  DrawSchedule schedule;
  TimePoint now = DrawSchedule::Clock::now();
  schedule.input(now);
  draw_as_the_runner(f.harness, f.app.get(), schedule, now);

  // One wake-up of the window system delivers the whole burst: press, character and
  // release of every key.
  const std::string typed = "the quick brown fox jumps over the lazy dog";
  ImGuiIO& io = ImGui::GetIO();
  for (const char c : typed) {
    const ImGuiKey key = c == ' ' ? ImGuiKey_Space : static_cast<ImGuiKey>(ImGuiKey_A + (c - 'a'));
    io.AddKeyEvent(key, true);
    io.AddInputCharacter(static_cast<unsigned>(c));
    io.AddKeyEvent(key, false);
  }
  schedule.input(now);
  draw_as_the_runner(f.harness, f.app.get(), schedule, now);
  EXPECT_EQ(f.app->open_note->text, typed);
  EXPECT_FALSE(input_waiting());
  EXPECT_EQ(schedule.next(), DrawSchedule::kNever) << "idle once the input is drawn";
}

TEST(RunnerDrawing, AModalOpenedByNewsIsDrawnWholeAndThenTheWindowIdles) {
  app::AppFixture f(app::english());
  (void)app::fake_worker(*f.app);
  DrawSchedule schedule;
  TimePoint now = DrawSchedule::Clock::now();
  schedule.input(now);
  draw_as_the_runner(f.harness, f.app.get(), schedule, now);
  ASSERT_EQ(schedule.next(), DrawSchedule::kNever) << "an idle window draws nothing";

  // News from another thread opens a dialog in the frame it asks for.
  f.app->show_error_dialog("the disk is full");
  schedule.request(now);
  const int frames = draw_as_the_runner(f.harness, f.app.get(), schedule, now);
  EXPECT_GT(frames, 3);
  EXPECT_TRUE(drawn_in_last_frame(ImGui::FindWindowByName("qmrx_modal")));
  EXPECT_EQ(GImGui->DimBgRatio, 1.0f);
  EXPECT_EQ(schedule.next(), DrawSchedule::kNever);
}

}  // namespace
}  // namespace qmrx::ui
