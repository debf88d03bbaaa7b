/*
 * Reduces a frame's draw data to one hash and compares it with that of the last frame let through.
 * Pending texture work overrides both reasons to hold a frame back, since the renderer does it
 * while rendering. A held frame leaves the stored hash alone, so later frames are still compared
 * with the one presented.
 */
#include "ui/present_gate.h"

#include <functional>
#include <string_view>

namespace qmrx::ui {

namespace {

// The shifted seed makes the result depend on order, so the same values rearranged give another
// hash.
void mix(std::uint64_t& seed, std::uint64_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

template <class T>
void mix_bytes(std::uint64_t& seed, const ImVector<T>& items) {
  // An empty list may have null Data; with length zero nothing is read.
  const std::string_view bytes(reinterpret_cast<const char*>(items.Data), sizeof(T) * static_cast<std::size_t>(items.Size));
  mix(seed, std::hash<std::string_view>{}(bytes));
}

// Equal floats hash alike, so 0.0 and -0.0 count as one value.
std::uint64_t float_bits(float value) { return std::hash<float>{}(value); }

// Textures the renderer still has to create, update or destroy.
bool has_texture_work(const ImDrawData& data) {
  if (!data.Textures) return false;
  for (const ImTextureData* texture : *data.Textures) {
    if (texture->Status != ImTextureStatus_OK) return true;
  }
  return false;
}

}  // namespace

std::uint64_t draw_data_fingerprint(const ImDrawData& data) {
  std::uint64_t seed = 0;
  for (const float value : {data.DisplayPos.x, data.DisplayPos.y, data.DisplaySize.x, data.DisplaySize.y,
                            data.FramebufferScale.x, data.FramebufferScale.y}) {
    mix(seed, float_bits(value));
  }
  for (const ImDrawList* list : data.CmdLists) {
    mix_bytes(seed, list->VtxBuffer);
    mix_bytes(seed, list->IdxBuffer);
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      for (const float value : {cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w}) {
        mix(seed, float_bits(value));
      }
      // The texture itself, not its id: a texture still waiting for its upload has none yet.
      mix(seed, reinterpret_cast<std::uintptr_t>(cmd.TexRef._TexData));
      mix(seed, static_cast<std::uint64_t>(cmd.TexRef._TexID));
      mix(seed, cmd.VtxOffset);
      mix(seed, cmd.IdxOffset);
      mix(seed, cmd.ElemCount);
      mix(seed, reinterpret_cast<std::uintptr_t>(cmd.UserCallback));
    }
  }
  return seed;
}

bool PresentGate::should_present(const ImDrawData& data, bool input_waiting) {
  const bool texture_work = has_texture_work(data);
  if (input_waiting && !texture_work) return false;
  const std::uint64_t fingerprint = draw_data_fingerprint(data);
  // After window_changed() last_ is empty and equals no fingerprint, so this test cannot hold the
  // frame back.
  if (last_ == fingerprint && !texture_work) return false;
  last_ = fingerprint;
  return true;
}

}  // namespace qmrx::ui
