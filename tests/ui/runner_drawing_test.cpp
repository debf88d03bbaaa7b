// The runner's drawing schedule fed by what the toolkit says after each frame: input is
// drawn until the toolkit has taken all of it, popups and a modal's dim are drawn until they
// are whole, and then the window stays idle.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "../app/app_test_support.h"
#include "support/drawing_app.h"
#include "support/imgui_harness.h"
#include "ui/late_modifiers.h"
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
  LateModifiers late_modifiers;
  while (frames < 1000) {
    if (auto requested = harness.ui()->take_repaint_deadline()) schedule.request(*requested);
    const TimePoint next = schedule.next();
    if (next == DrawSchedule::kNever || next > now + 1s) break;
    now = std::max(now, next);
    // Nothing is queued while a frame runs, so putting back after it is putting back after
    // the toolkit's own start of the frame.
    late_modifiers.hold_back();
    harness.step(app);
    late_modifiers.put_back();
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

// Input events as the window backend queues them: Ctrl is sent as the modifier and as the key
// itself, and a character follows the press that types it.
class Keys {
 public:
  Keys& down(ImGuiKey key) { return add(key, true); }
  Keys& up(ImGuiKey key) { return add(key, false); }
  Keys& character(char c) {
    events_.push_back({ImGuiKey_None, false, c});
    return *this;
  }
  // Press, character and release of each letter.
  Keys& type(std::string_view letters) {
    for (const char c : letters) down(letter(c)).character(c).up(letter(c));
    return *this;
  }
  static ImGuiKey letter(char c) { return static_cast<ImGuiKey>(ImGuiKey_A + (c - 'a')); }

  // Queues them all, as one wake-up of the window system delivers them.
  void queue() const {
    ImGuiIO& io = ImGui::GetIO();
    for (const Event& e : events_) {
      if (e.character) io.AddInputCharacter(static_cast<unsigned>(e.character));
      else io.AddKeyEvent(e.key, e.down);
    }
  }

 private:
  struct Event {
    ImGuiKey key;
    bool down;
    char character;
  };
  Keys& add(ImGuiKey key, bool down) {
    if (key == ImGuiKey_LeftCtrl) events_.push_back({ImGuiMod_Ctrl, down, 0});
    events_.push_back({key, down, 0});
    return *this;
  }
  std::vector<Event> events_;
};

// Ctrl+S right behind a burst, in the orders a quick hand or a loaded machine delivers it:
// every letter typed is on disk.
TEST(RunnerDrawing, CtrlSRightBehindTypingSavesEveryLetter) {
  struct Case {
    const char* name;
    std::vector<Keys> wake_ups;
  };
  const Case cases[] = {
      {"all in one wake-up", {Keys().type("hello").down(ImGuiKey_LeftCtrl).down(ImGuiKey_S).up(ImGuiKey_S).up(ImGuiKey_LeftCtrl)}},
      {"Ctrl let go before S, in the frame that takes S",
       {Keys().type("hello").down(ImGuiKey_LeftCtrl), Keys().down(ImGuiKey_S).up(ImGuiKey_LeftCtrl).up(ImGuiKey_S)}},
      {"Ctrl down before the last letter is let go",
       {Keys().type("hell").down(ImGuiKey_O).character('o').down(ImGuiKey_LeftCtrl).down(ImGuiKey_S).up(ImGuiKey_O).up(ImGuiKey_S).up(
           ImGuiKey_LeftCtrl)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::AppFixture f;
    (void)app::fake_worker(*f.app);
    const auto file = f.app->paths.notes_dir / "a.txt";
    std::ofstream(file) << "";
    f.app->load_note("a.txt");
    f.app->begin_editing();
    DrawSchedule schedule;
    TimePoint now = DrawSchedule::Clock::now();
    schedule.input(now);
    draw_as_the_runner(f.harness, f.app.get(), schedule, now);
    ASSERT_TRUE(f.app->open_note && f.app->open_note->editing);

    for (const Keys& keys : c.wake_ups) {
      keys.queue();
      schedule.input(now);
      draw_as_the_runner(f.harness, f.app.get(), schedule, now);
    }
    EXPECT_EQ(f.app->open_note->text, "hello");
    EXPECT_FALSE(f.app->open_note->dirty);
    std::ifstream saved(file);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(saved)), {}), "hello");
    EXPECT_FALSE(input_waiting());
  }
}

// The window system's repeats of a held key reach no queue: the toolkit repeats the key
// itself, in the frames the schedule asks for while it is held, each frame taking no time.
TEST(RunnerDrawing, AHeldKeyKeepsFramesComingAtTheRepeatRateAndRepeatsInTheEditor) {
  app::AppFixture f;
  (void)app::fake_worker(*f.app);
  const std::string text(100, 'x');
  f.app->open_note = app::note("a.txt", text, true);
  f.app->pending_jump = std::make_pair(text.size(), std::size_t{0});
  DrawSchedule schedule;
  TimePoint now = DrawSchedule::Clock::now();
  schedule.input(now);
  draw_as_the_runner(f.harness, f.app.get(), schedule, now);
  ASSERT_EQ(schedule.next(), DrawSchedule::kNever);

  ImGuiIO& io = ImGui::GetIO();
  // The number of distinct times frames were drawn at (a change of the text may draw a
  // second frame at once, for the layout to follow).
  const auto draw_frames_due = [&](TimePoint until) {
    int frames = 0;
    int times = 0;
    TimePoint last = now;
    while (schedule.next() <= until && frames < 1000) {
      const TimePoint at = std::max(now, schedule.next());
      if (frames == 0 || at != now) ++times;
      now = at;
      io.DeltaTime = std::max(std::chrono::duration<float>(now - last).count(), 0.001f);
      last = now;
      f.harness.step(f.app.get());
      schedule.drawn(now, read_frame_signals());
      ++frames;
    }
    now = until;
    return times;
  };
  io.AddKeyEvent(ImGuiKey_Backspace, true);
  schedule.input(now);
  const TimePoint pressed = now;
  const int drawn_at = draw_frames_due(pressed + 1s);
  // One character at the press, then one a repeat from the repeat delay on.
  const auto repeats = static_cast<std::size_t>((1.0 - io.KeyRepeatDelay) / io.KeyRepeatRate) + 1;
  EXPECT_EQ(f.app->open_note->text.size(), text.size() - 1 - repeats);
  EXPECT_LE(drawn_at, static_cast<int>(repeats) + 3) << "no faster than the repeats";
  EXPECT_NE(schedule.next(), DrawSchedule::kNever) << "still held";

  io.AddKeyEvent(ImGuiKey_Backspace, false);
  schedule.input(now);
  draw_frames_due(now + 1s);
  EXPECT_EQ(schedule.next(), DrawSchedule::kNever) << "idle once let go";

  // A held modifier alone repeats nothing and draws nothing.
  io.AddKeyEvent(ImGuiKey_LeftCtrl, true);
  io.AddKeyEvent(ImGuiMod_Ctrl, true);
  schedule.input(now);
  EXPECT_LE(draw_frames_due(now + 1s), 3);
  EXPECT_EQ(schedule.next(), DrawSchedule::kNever);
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
