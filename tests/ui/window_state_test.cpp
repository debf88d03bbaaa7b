/*
 * Pins the text form of the window state: a written state parses back to an equal one, an absent
 * position stays absent, and malformed text gives an error instead of a partly filled state.
 */
#include <gtest/gtest.h>

#include "ui/window_state.h"

namespace qmrx::ui {
namespace {

TEST(WindowState, RoundTripsGeometryAndUiMemory) {
  WindowState state;
  state.x = -20;
  state.y = 45;
  state.width = 1300;
  state.height = 800;
  state.maximized = true;
  // Quotes, a backslash, a tab, CR and LF all sit in this one value, so the comparison below fails
  // if the writer and the parser disagree on how any of them is escaped.
  state.ui_memory = "[Window][tree]\nPos=0,42\nSize=260,600\n\"quoted\" \\ back\ttab\r\n";
  const auto parsed = parse_window_state(window_state_to_text(state));
  ASSERT_TRUE(parsed) << parsed.error().to_string();
  EXPECT_EQ(*parsed, state);
}

TEST(WindowState, WithoutPositionKeepsNone) {
  WindowState state;
  state.width = 720;
  state.height = 420;
  const auto parsed = parse_window_state(window_state_to_text(state));
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->x);
  EXPECT_EQ(parsed->width, 720);
}

TEST(WindowState, BrokenTextsAreRefused) {
  // Apart from the first two, each text stays close to a valid one, so that a single rule refuses
  // it. The last has a complete state followed by extra text.
  const char* broken[] = {
      "",
      "garbage",
      "(window: (width: 10, height: 10)",                           // unclosed
      "(window: (width: 0, height: 10))",                           // no size
      "(window: (width: ten, height: 10))",                         // not a number
      "(window: (width: 10, height: 10, maximized: maybe))",        // not a flag
      "(window: (width: 10, height: 10), colour: 3)",               // unknown field
      "(ui_memory: \"x\")",                                         // no window
      "(window: (width: 10, height: 10), ui_memory: \"unclosed)",   // unclosed text
      "(window: (width: 10, height: 10)) trailing",
  };
  for (const char* text : broken) EXPECT_FALSE(parse_window_state(text)) << text;
}

}  // namespace
}  // namespace qmrx::ui
