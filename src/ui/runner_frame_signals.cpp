#include "ui/runner_frame_signals.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

namespace qmrx::ui {

namespace {

// A window shown this frame that is hidden while it measures itself, or that still fits
// itself to its content, or whose content now has another size than the one it was laid
// out with (its scroll bars and auto-fit follow a frame later).
bool window_settling(const ImGuiWindow& window) {
  if (!window.Active) return false;
  if (window.HiddenFramesCannotSkipItems > 0 || window.HiddenFramesCanSkipItems > 0) return true;
  if (window.AutoFitFramesX > 0 || window.AutoFitFramesY > 0) return true;
  if (window.Collapsed || window.Hidden) return false;
  const ImVec2 extent(ImTrunc(window.DC.CursorMaxPos.x - window.DC.CursorStartPos.x),
                      ImTrunc(window.DC.CursorMaxPos.y - window.DC.CursorStartPos.y));
  const bool width_changed = window.ContentSizeExplicit.x == 0.0f && extent.x != window.ContentSize.x;
  const bool height_changed = window.ContentSizeExplicit.y == 0.0f && extent.y != window.ContentSize.y;
  return width_changed || height_changed;
}

// Past a repeat by this much, so the frame asked for is past it on the toolkit's clock too.
constexpr double kRepeatMargin = 0.002;

}  // namespace

std::optional<double> next_key_repeat(double held, double delay, double rate) {
  if (held < 0.0 || rate <= 0.0) return std::nullopt;
  if (held < delay) return delay - held + kRepeatMargin;
  const double repeats = std::floor((held - delay) / rate) + 1.0;
  return delay + repeats * rate - held + kRepeatMargin;
}

bool input_waiting() { return ImGui::GetCurrentContext()->InputEventsQueue.Size > 0; }

FrameSignals read_frame_signals() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  FrameSignals signals;
  signals.input_queued = input_waiting();

  // A popup opened this frame after its place in the frame appears in the next one.
  for (const ImGuiPopupData& popup : g.OpenPopupStack) {
    if (popup.Window == nullptr || !popup.Window->Active) signals.settling = true;
  }
  for (const ImGuiWindow* window : g.Windows) {
    if (window_settling(*window)) {
      signals.settling = true;
      break;
    }
  }

  const bool modal_open = ImGui::GetTopMostPopupModal() != nullptr;
  const bool dimming = modal_open && g.DimBgRatio < 1.0f;
  const bool window_switching = g.NavWindowingTarget != nullptr && g.NavWindowingHighlightAlpha < 1.0f;
  // An item that shows its tooltip after a delay needs the clock to move on.
  const bool hover_delay = g.HoverItemDelayId != 0 && g.HoverItemDelayTimer < g.Style.HoverDelayNormal;
  signals.animating = dimming || window_switching || hover_delay;

  for (int key = ImGuiKey_Keyboard_BEGIN; key < ImGuiKey_Keyboard_END; ++key) {
    // Modifiers do not repeat; a held Ctrl alone keeps the window idle.
    if (ImGui::IsLRModKey(static_cast<ImGuiKey>(key))) continue;
    const ImGuiKeyData& data = g.IO.KeysData[key - ImGuiKey_NamedKey_BEGIN];
    if (!data.Down) continue;
    const auto in = next_key_repeat(data.DownDuration, g.IO.KeyRepeatDelay, g.IO.KeyRepeatRate);
    if (in && (!signals.key_repeat_in || *in < signals.key_repeat_in->count())) signals.key_repeat_in = std::chrono::duration<double>(*in);
  }
  return signals;
}

}  // namespace qmrx::ui
