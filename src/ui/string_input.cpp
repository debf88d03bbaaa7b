/*
 * Sets the bound string to the new text length and hands ImGui its buffer, which may have moved.
 */
#include "ui/string_input.h"

#include <string>

namespace qmrx::ui {

int resize_string_callback(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

}  // namespace qmrx::ui
