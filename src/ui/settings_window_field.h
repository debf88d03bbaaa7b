#pragma once
// A single-line text field as wide as its card (the item width the card pushed), bound to a
// string.

#include <imgui.h>

#include <string>

namespace qmrx::ui {

// `hint` shows while the field is empty.
bool text_field(const char* id, std::string& value, ImGuiInputTextFlags flags = 0, const char* hint = nullptr);

}  // namespace qmrx::ui
