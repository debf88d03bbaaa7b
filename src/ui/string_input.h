#pragma once
// ImGui's text fields bound to a std::string: the resize callback grows the string as text
// is typed, so no field has a length limit.

#include <imgui.h>

namespace qmrx::ui {

// Pass with ImGuiInputTextFlags_CallbackResize and the std::string as user data.
int resize_string_callback(ImGuiInputTextCallbackData* data);

}  // namespace qmrx::ui
