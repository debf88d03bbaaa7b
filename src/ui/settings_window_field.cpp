#include "ui/settings_window_field.h"

namespace qmrx::ui {

bool text_field(const char* id, std::string& value, ImGuiInputTextFlags flags, const char* hint) {
  const auto resize = [](ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
      auto* text = static_cast<std::string*>(data->UserData);
      text->resize(static_cast<std::size_t>(data->BufTextLen));
      data->Buf = text->data();
    }
    return 0;
  };
  // The width the card pushed: its inner width.
  return ImGui::InputTextWithHint(id, hint ? hint : "", value.data(), value.capacity() + 1,
                                  flags | ImGuiInputTextFlags_CallbackResize, resize, &value);
}

}  // namespace qmrx::ui
