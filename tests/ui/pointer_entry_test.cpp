// A click lands where the pointer is when it came back into the window at the point it left
// from while the window had the keyboard focus: a real window and the real pointer, the
// toolkit's window backend set up as the runner sets it up.

#include "ui/pointer_entry.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "support/drawing_app.h"
#include "support/imgui_harness.h"
#include "ui/runner_frame_signals.h"

// Last: Xlib's macros (None, Status, True...) reach no other header.
#include <X11/Xlib.h>

namespace qmrx::ui {
namespace {

constexpr int kSide = 120;

struct Glfw {
  bool ok = glfwInit() == GLFW_TRUE;
  ~Glfw() {
    if (ok) glfwTerminate();
  }
};

// A connection of the test's own, which moves the pointer as another program would.
struct PointerMover {
  Display* display = XOpenDisplay(nullptr);
  ~PointerMover() {
    if (display) XCloseDisplay(display);
  }
};

// A small window in the screen's lower right corner, clear of other tests' windows, filled by
// one button.
class EntryWindow {
 public:
  EntryWindow() {
    if (!glfw_.ok) return;
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window_ = glfwCreateWindow(kSide, kSide, "pointer entry", nullptr, nullptr);
    if (!window_) return;
    if (const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor())) {
      glfwSetWindowPos(window_, mode->width - kSide - 20, mode->height - kSide - 20);
    }
    glfwShowWindow(window_);
    harness_.emplace();
    backend_ = ImGui_ImplGlfw_InitForOther(window_, true);
    if (backend_) follow_pointer_entries(window_);
  }
  ~EntryWindow() {
    if (backend_) ImGui_ImplGlfw_Shutdown();
    harness_.reset();
    if (window_) glfwDestroyWindow(window_);
  }
  EntryWindow(const EntryWindow&) = delete;
  EntryWindow& operator=(const EntryWindow&) = delete;

  bool ready() const { return backend_ && mover_.display; }
  int clicks() const { return clicks_; }

  bool take_focus() {
    glfwFocusWindow(window_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!glfwGetWindowAttrib(window_, GLFW_FOCUSED) && std::chrono::steady_clock::now() < deadline) {
      glfwWaitEventsTimeout(0.05);
    }
    draw();
    return glfwGetWindowAttrib(window_, GLFW_FOCUSED) != 0;
  }

  // Moves the real pointer to this point of the window (outside it when beyond its edges)
  // and draws what the move brought.
  void move_pointer(int x, int y) {
    int left = 0;
    int top = 0;
    glfwGetWindowPos(window_, &left, &top);
    XWarpPointer(mover_.display, None, DefaultRootWindow(mover_.display), 0, 0, 0, 0, left + x, top + y);
    XSync(mover_.display, False);
    // The move is done; the window's own connection gets the events it made ahead of the
    // answer to any later request of its own, such as this one.
    double ignored_x = 0.0;
    double ignored_y = 0.0;
    glfwGetCursorPos(window_, &ignored_x, &ignored_y);
    glfwPollEvents();
    draw();
  }

  // A press and a release of the left button, as the backend gets them from GLFW.
  void click() {
    ImGui_ImplGlfw_MouseButtonCallback(window_, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    ImGui_ImplGlfw_MouseButtonCallback(window_, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
    draw();
  }

 private:
  // Frames as the runner draws them: until the toolkit has taken all queued input.
  void draw() {
    for (int frame = 0; frame < 8; ++frame) {
      ImGui_ImplGlfw_NewFrame();
      harness_->step(app_);
      if (!input_waiting()) break;
    }
  }

  void draw_button() {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(kSide, kSide));
    ImGui::Begin("target", nullptr, ImGuiWindowFlags_NoDecoration);
    if (ImGui::Button("target", ImVec2(-1.0f, -1.0f))) ++clicks_;
    ImGui::End();
  }

  Glfw glfw_;
  PointerMover mover_;
  GLFWwindow* window_ = nullptr;
  std::optional<test::ImGuiHarness> harness_;
  bool backend_ = false;
  int clicks_ = 0;
  DrawingApp app_{[this] { draw_button(); }};
};

TEST(PointerEntry, AClickLandsWhereThePointerCameBackWhileTheWindowHasTheFocus) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (scripts/test.sh provides Xvfb)";
  EntryWindow window;
  ASSERT_TRUE(window.ready());
  ASSERT_TRUE(window.take_focus());

  window.move_pointer(60, 50);
  window.click();
  ASSERT_EQ(window.clicks(), 1) << "a click where the pointer first came in";

  // Out to the left, where the backend follows the pointer while the window has the focus,
  // and back in at the same point.
  window.move_pointer(-40, 60);
  EXPECT_LT(ImGui::GetIO().MousePos.x, 0.0f);
  window.move_pointer(60, 50);
  EXPECT_EQ(ImGui::GetIO().MousePos.x, 60.0f);
  EXPECT_EQ(ImGui::GetIO().MousePos.y, 50.0f);
  window.click();
  EXPECT_EQ(window.clicks(), 2) << "a click where the pointer came back";
}

}  // namespace
}  // namespace qmrx::ui
