#include "ui/settings_window_field.h"

#include "ui/string_input.h"

namespace qmrx::ui {

bool text_field(const char* id, std::string& value, ImGuiInputTextFlags flags, const char* hint) {
  // The width the card pushed: its inner width.
  return ImGui::InputTextWithHint(id, hint ? hint : "", value.data(), value.capacity() + 1,
                                  flags | ImGuiInputTextFlags_CallbackResize, resize_string_callback, &value);
}

}  // namespace qmrx::ui
