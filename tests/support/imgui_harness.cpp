/*
 * Runs app frames on a real ImGui context with no window or GPU behind it. Input goes in as queued
 * events, which step takes up in NewFrame before it runs the app, renders, answers the texture
 * requests and moves the clock on by a 60th of a second. click and press call step themselves,
 * while move_mouse, wheel and set_ctrl show at the next step.
 */
#include "support/imgui_harness.h"

#include "ui/style.h"

namespace qmrx::test {

namespace {

// Textures are accepted as if a renderer had uploaded them.
void settle_textures() {
  for (ImTextureData* texture : ImGui::GetPlatformIO().Textures) {
    switch (texture->Status) {
      case ImTextureStatus_WantCreate:
        // A UniqueID of 0 would give ImTextureID_Invalid, hence the added 1.
        texture->SetTexID(static_cast<ImTextureID>(texture->UniqueID + 1));
        texture->SetStatus(ImTextureStatus_OK);
        break;
      case ImTextureStatus_WantUpdates: texture->SetStatus(ImTextureStatus_OK); break;
      case ImTextureStatus_WantDestroy:
        texture->SetTexID(ImTextureID_Invalid);
        texture->SetStatus(ImTextureStatus_Destroyed);
        break;
      default: break;
    }
  }
}

}  // namespace

ImGuiHarness::ImGuiHarness(ImVec2 display) {
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // No settings file is read or written, so window state does not carry over between runs.
  io.IniFilename = nullptr;
  io.DisplaySize = display;
  io.DeltaTime = 1.0f / 60.0f;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  ui_ = std::make_shared<ui::UiContext>([wakes = wakes_] { ++*wakes; });
  ui::apply_color_scheme(std::uint8_t{0});
}

ImGuiHarness::~ImGuiHarness() {
  ImGui::DestroyContext(context_);
}

ui::Frame ImGuiHarness::step(ui::RunnerApp* app, ui::Frame frame) {
  ImGui::SetCurrentContext(context_);
  ui::activate_style(ui_->dark_style());
  ui_->set_frame_time(time_);
  ImGui::NewFrame();
  if (app) app->update(frame);
  ImGui::Render();
  settle_textures();
  // Each frame counts as presented at once.
  if (app) app->window_shown();
  time_ += 1.0 / 60.0;
  return frame;
}

void ImGuiHarness::move_mouse(ImVec2 pos) { ImGui::GetIO().AddMousePosEvent(pos.x, pos.y); }

void ImGuiHarness::click(ui::RunnerApp& app, ImVec2 pos, ImGuiMouseButton button) {
  ImGuiIO& io = ImGui::GetIO();
  io.AddMousePosEvent(pos.x, pos.y);
  // A frame between the move and the press lets the app see the hover first.
  step(app);
  io.AddMouseButtonEvent(button, true);
  step(app);
  io.AddMouseButtonEvent(button, false);
  step(app);
}

void ImGuiHarness::press(ui::RunnerApp& app, ImGuiKeyChord chord) {
  ImGuiIO& io = ImGui::GetIO();
  const auto key = static_cast<ImGuiKey>(chord & ~ImGuiMod_Mask_);
  // Modifiers go down before the key and up after it, so the key is pressed with them held. For
  // Ctrl+S, key is S and only Ctrl is sent here.
  auto mods = [&](bool down) {
    if (chord & ImGuiMod_Ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, down);
    if (chord & ImGuiMod_Shift) io.AddKeyEvent(ImGuiMod_Shift, down);
    if (chord & ImGuiMod_Alt) io.AddKeyEvent(ImGuiMod_Alt, down);
  };
  mods(true);
  io.AddKeyEvent(key, true);
  step(app);
  io.AddKeyEvent(key, false);
  mods(false);
  step(app);
}

void ImGuiHarness::wheel(float lines) { ImGui::GetIO().AddMouseWheelEvent(0.0f, lines); }

void ImGuiHarness::set_ctrl(bool down) { ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, down); }

}  // namespace qmrx::test
