#pragma once
// Whether a drawn frame needs to reach the screen. The toolkit builds a frame whenever one is
// asked for (a busy state asks a few times a second), but a frame that would show exactly what
// is on screen already is not rendered or swapped: on a software renderer that is most of a
// frame's cost. Nor is a frame built while input still waits (the toolkit takes a burst of
// typing a key or two a frame): the frame that has taken all of it shows the whole burst.

#include <imgui.h>

#include <cstdint>
#include <optional>

namespace qmrx::ui {

// What a frame's draw data shows: its size and scale and every draw list's vertices, indices
// and commands. Equal fingerprints draw equal pixels.
std::uint64_t draw_data_fingerprint(const ImDrawData& data);

class PresentGate {
 public:
  // The window was exposed, resized or otherwise touched by the window system: the next frame
  // is presented whatever it shows.
  void window_changed() { last_.reset(); }
  // Whether `data` is to be rendered and swapped; it is taken as presented when so.
  // `input_waiting`: input the frame has not taken yet.
  bool should_present(const ImDrawData& data, bool input_waiting = false);

 private:
  std::optional<std::uint64_t> last_;
};

}  // namespace qmrx::ui
