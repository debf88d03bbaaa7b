/*
 * Draws the one modal dialog and supplies the pieces its kinds are built from. Each frame empties
 * the button record, opens the content area and passes control to the drawing function for the
 * dialog's current kind, which can place headings, fields and a button row with the helpers here.
 * The row reports a click by index and records where its buttons landed.
 */
#include "ui/dialogs.h"

#include <algorithm>
#include <cfloat>

#include "app/app.h"
#include "ui/dialogs_kinds.h"
#include "ui/dialogs_layout.h"
#include "ui/fonts.h"
#include "ui/ideograph_wrap.h"
#include "ui/name_wrap.h"
#include "ui/string_input.h"
#include "ui/style.h"

namespace qmrx::ui {

namespace {

std::vector<DialogButtonInfo> g_buttons;

// Measured in the font the caption is drawn in: a bold caption is wider.
float button_width(const dialog_layout::Button& button) {
  // Without a bold font the caption stays in the current one; size 0 keeps the current size.
  ImFont* bold = button.strong ? font_families().bold : nullptr;
  if (bold) ImGui::PushFont(bold, 0.0f);
  const float text = ImGui::CalcTextSize(button.caption.data(), button.caption.data() + button.caption.size()).x;
  if (bold) ImGui::PopFont();
  return std::max(text + 2.0f * ImGui::GetStyle().FramePadding.x, button.min_width);
}

}  // namespace

namespace dialog_layout {

void begin_content() {
  // An empty item of this width keeps an auto-sized window from shrinking below it.
  ImGui::Dummy(ImVec2(kMinContentWidth, 0.0f));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kMaxContentWidth);
}

void end_content() { ImGui::PopTextWrapPos(); }

void heading(std::string_view text, ImU32 color) {
  ImGui::PushFont(nullptr, kBaseFontSize * 1.25f);
  if (color != 0) ImGui::PushStyleColor(ImGuiCol_Text, color);
  ideograph_wrapped_text(text);
  if (color != 0) ImGui::PopStyleColor();
  ImGui::PopFont();
}

void label(std::string_view text) { ideograph_wrapped_text(text); }

void strong(std::string_view text) {
  ImFont* bold = font_families().bold;
  if (bold) ImGui::PushFont(bold, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_Text));
  label(text);
  ImGui::PopStyleColor();
  if (bold) ImGui::PopFont();
}

void weak_small(std::string_view text) {
  ImGui::PushFont(nullptr, kBaseFontSize * 0.85f);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  label(text);
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void name_list(const char* id, const std::vector<std::string>& lines) {
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, kListHeight));
  if (ImGui::BeginChild(id, ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY)) {
    for (const std::string& line : lines) name_wrapped_label(line);
  }
  // EndChild is due even when BeginChild returns false.
  ImGui::EndChild();
}

bool input_text(const char* id, std::string& value, float width, bool enter_returns) {
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
  if (enter_returns) flags |= ImGuiInputTextFlags_EnterReturnsTrue;
  if (width != 0.0f) ImGui::SetNextItemWidth(width);
  // The buffer size counts the terminating zero, hence the + 1, and the callback gets `value` so
  // that it can grow the string. Without `enter_returns` the result is true on an edit, not on
  // Enter.
  return ImGui::InputText(id, value.data(), value.capacity() + 1, flags, resize_string_callback, &value);
}

int button_row(const std::vector<Button>& buttons) {
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  float total = 0.0f;
  for (const auto& button : buttons) total += button_width(button);
  total += spacing * static_cast<float>(buttons.empty() ? 0 : buttons.size() - 1);
  const float right = ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x, kMinContentWidth);
  // Widths 80 and 60 with spacing 8 need 148. With the cursor at 8 and 400 available, `right` is
  // 408 and the row starts at 260: button 1 covers 260 to 320, button 0 covers 328 to 408. A row
  // too wide for the space starts at the cursor.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - total));

  int clicked = -1;
  for (std::size_t i = buttons.size(); i-- > 0;) {
    const Button& button = buttons[i];
    // Two buttons with the same caption still get different ids.
    ImGui::PushID(static_cast<int>(i));
    ImGui::BeginDisabled(!button.enabled);
    ImFont* bold = button.strong ? font_families().bold : nullptr;
    if (bold) ImGui::PushFont(bold, 0.0f);
    if (button.red) ImGui::PushStyleColor(ImGuiCol_Text, role_color(TextRole::DangerCaption));
    const std::string caption(button.caption);
    if (ImGui::Button(caption.c_str(), ImVec2(button_width(button), 0.0f))) clicked = static_cast<int>(i);
    if (button.red) ImGui::PopStyleColor();
    if (bold) ImGui::PopFont();
    ImGui::EndDisabled();
    ImGui::PopID();
    // The rectangle is that of the last item submitted, so no other item may come between the
    // button and this line.
    g_buttons.push_back({caption, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()), button.enabled});
    if (i > 0) ImGui::SameLine();
  }
  return clicked;
}

}  // namespace dialog_layout

void show_dialogs(app::Dialog& dialog, const UiTexts& texts, bool& open, app::App& app) {
  g_buttons.clear();
  dialog_layout::begin_content();
  // The overload is chosen at compile time from the kind's type, so a new kind needs its own
  // `show`.
  std::visit([&](auto& kind) { dialogs::show(kind, texts, open, app); }, dialog);
  dialog_layout::end_content();
}

const std::vector<DialogButtonInfo>& dialog_button_layout() { return g_buttons; }

}  // namespace qmrx::ui
