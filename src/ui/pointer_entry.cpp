#include "ui/pointer_entry.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>

namespace qmrx::ui {

namespace {

void pointer_entered(GLFWwindow* window, int entered) {
  ImGui_ImplGlfw_CursorEnterCallback(window, entered);
  if (!entered) return;
  double x = 0.0;
  double y = 0.0;
  glfwGetCursorPos(window, &x, &y);
  // Behind the backend's remembered place, so this one holds.
  ImGui::GetIO().AddMousePosEvent(static_cast<float>(x), static_cast<float>(y));
}

}  // namespace

void follow_pointer_entries(GLFWwindow* window) { glfwSetCursorEnterCallback(window, pointer_entered); }

}  // namespace qmrx::ui
