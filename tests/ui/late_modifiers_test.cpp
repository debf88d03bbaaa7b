// A frame takes modifier changes only ahead of its other input.

#include "ui/late_modifiers.h"

#include <gtest/gtest.h>

#include <vector>

namespace qmrx::ui {
namespace {

// Serves for real keys and for the ImGuiMod_ values alike, as both travel in key events.
ImGuiInputEvent key(ImGuiKey k, bool down = true) {
  ImGuiInputEvent e{};
  e.Type = ImGuiInputEventType_Key;
  e.Key.Key = k;
  e.Key.Down = down;
  return e;
}

// Meant for ASCII: where char is signed, a negative one would turn into a huge code.
ImGuiInputEvent character(char c) {
  ImGuiInputEvent e{};
  e.Type = ImGuiInputEventType_Text;
  e.Text.Char = static_cast<unsigned>(c);
  return e;
}

ImGuiInputEvent mouse_move() {
  ImGuiInputEvent e{};
  e.Type = ImGuiInputEventType_MousePos;
  return e;
}

// The expected number counts events from the front of the queue. With A, 'a', RightCtrl, S it is
// 2: the change of Ctrl ends the frame's share, and S waits behind it.
TEST(LateModifiers, AFrameStopsAtTheFirstModifierChangeAfterOtherInput) {
  struct Case {
    const char* name;
    std::vector<ImGuiInputEvent> queue;
    std::size_t taken;
  };
  // Modifiers at the very front stop nothing, so Ctrl, LeftCtrl, S gives 3. Letting go counts as a
  // change just as pressing does.
  const Case cases[] = {
      {"nothing queued", {}, 0},
      {"modifiers then the key they hold", {key(ImGuiMod_Ctrl), key(ImGuiKey_LeftCtrl), key(ImGuiKey_S)}, 3},
      {"the key, then Ctrl let go", {key(ImGuiKey_S), key(ImGuiMod_Ctrl, false), key(ImGuiKey_LeftCtrl, false)}, 1},
      {"a letter typed, then Ctrl", {key(ImGuiKey_A), character('a'), key(ImGuiKey_RightCtrl), key(ImGuiKey_S)}, 2},
      {"Shift and Alt count as well", {key(ImGuiKey_A), key(ImGuiMod_Shift)}, 1},
      {"a mouse move, then Alt", {mouse_move(), key(ImGuiMod_Alt), key(ImGuiKey_LeftAlt)}, 1},
      {"no modifier at all", {key(ImGuiKey_A), character('a'), key(ImGuiKey_A, false), mouse_move()}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(events_before_late_modifier(c.queue), c.taken);
  }
}

}  // namespace
}  // namespace qmrx::ui
