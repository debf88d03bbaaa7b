/*
 * Splits the toolkit's input queue around NewFrame: the events from the first late modifier change
 * onwards wait in held_ and are then appended again in their old order. Each hold_back needs its
 * put_back before the next one, which empties held_ and would lose them.
 */
#include "ui/late_modifiers.h"

namespace qmrx::ui {

namespace {

bool is_modifier_change(const ImGuiInputEvent& event) {
  if (event.Type != ImGuiInputEventType_Key) return false;
  const ImGuiKey key = event.Key.Key;
  return (key & ImGuiMod_Mask_) != 0 || ImGui::IsLRModKey(key) ||
         (key >= ImGuiKey_ReservedForModCtrl && key <= ImGuiKey_ReservedForModSuper);
}

}  // namespace

// For S down, Ctrl up, A down it returns 1; for Ctrl down, S down it returns 2, the whole queue.
std::size_t events_before_late_modifier(std::span<const ImGuiInputEvent> queue) {
  bool other_input = false;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    if (!is_modifier_change(queue[i])) {
      other_input = true;
    } else if (other_input) {
      return i;
    }
  }
  return queue.size();
}

void LateModifiers::hold_back() {
  ImVector<ImGuiInputEvent>& queue = ImGui::GetCurrentContext()->InputEventsQueue;
  const auto taken = static_cast<int>(events_before_late_modifier({queue.Data, static_cast<std::size_t>(queue.Size)}));
  held_.resize(0);
  for (int i = taken; i < queue.Size; ++i) held_.push_back(queue[i]);
  queue.resize(taken);
}

void LateModifiers::put_back() {
  ImVector<ImGuiInputEvent>& queue = ImGui::GetCurrentContext()->InputEventsQueue;
  for (const ImGuiInputEvent& event : held_) queue.push_back(event);
  held_.resize(0);
}

}  // namespace qmrx::ui
