// A frame reaches the screen only when it shows something new.

#include "ui/present_gate.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>

#include "support/drawing_app.h"
#include "support/imgui_harness.h"

namespace qmrx::ui {
namespace {

TEST(PresentGate, OnlyAFrameThatShowsSomethingNewIsPresented) {
  test::ImGuiHarness harness;
  std::string label = "Syncing";
  DrawingApp app([&] {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("status");
    ImGui::TextUnformatted(label.c_str());
    ImGui::End();
  });
  PresentGate gate;
  auto presented = [&] {
    harness.step(app);
    return gate.should_present(*ImGui::GetDrawData());
  };
  EXPECT_TRUE(presented());
  for (int i = 0; i < 4; ++i) (void)presented();  // the window and the glyphs settle

  // A busy state asks for frames that show the same: none of them is presented.
  EXPECT_FALSE(presented());
  EXPECT_FALSE(presented());
  label = "Synced";
  EXPECT_TRUE(presented());
  EXPECT_FALSE(presented());

  // The window system touched the window: presented although nothing changed.
  gate.window_changed();
  EXPECT_TRUE(presented());
  EXPECT_FALSE(presented());

  // A frame built while input still waits is not presented: the one that took it all is.
  label = "Typed";
  harness.step(app);
  EXPECT_FALSE(gate.should_present(*ImGui::GetDrawData(), true));
  EXPECT_TRUE(gate.should_present(*ImGui::GetDrawData(), false));

  // A texture the renderer has still to update is presented, so the update is made.
  harness.step(app);
  ImTextureData* texture = ImGui::GetPlatformIO().Textures[0];
  texture->Status = ImTextureStatus_WantUpdates;
  EXPECT_TRUE(gate.should_present(*ImGui::GetDrawData()));
  texture->Status = ImTextureStatus_OK;
}

}  // namespace
}  // namespace qmrx::ui
