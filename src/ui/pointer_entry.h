#pragma once
// Where the toolkit puts the pointer when it enters the window. The window backend puts it
// back where it last knew it; while the window has the keyboard focus, that place follows the
// pointer outside the window, and GLFW reports no position on entering at the very point it
// last reported. So a pointer that left and came back to the same point (a still mouse under
// a tooltip or notification that came and went, a script) stayed outside for the toolkit,
// and clicks there missed until the mouse moved.

struct GLFWwindow;

namespace qmrx::ui {

// Installed after the backend's callbacks (it calls the backend's): on entering, the
// pointer's place is read from the window system.
void follow_pointer_entries(GLFWwindow* window);

}  // namespace qmrx::ui
