/*
 * Computes the icon pixel by pixel as RGBA bytes, top row first: a blue rounded square, a white
 * page on it and four lines on the page. Shapes are blended in that order, since later ones cover
 * earlier ones. Positions are fractions of the size, so the picture scales.
 */
#include "ui/window_icon.h"

#include <algorithm>
#include <cmath>

namespace qmrx::ui {

namespace {

struct Rgba {
  unsigned char r, g, b, a;
};

// Coverage of a rounded rectangle at a pixel centre, softened over one pixel.
float rounded_rect(float px, float py, float x0, float y0, float x1, float y1, float radius) {
  // The nearest point of the rectangle shrunk by the radius. A pixel centre exactly on the outline
  // is one radius away, giving distance 0 and coverage 0.5. The radius must not exceed half the
  // shorter side, or clamp's bounds would cross.
  const float cx = std::clamp(px, x0 + radius, x1 - radius);
  const float cy = std::clamp(py, y0 + radius, y1 - radius);
  const float distance = std::hypot(px - cx, py - cy) - radius;
  return std::clamp(0.5f - distance, 0.0f, 1.0f);
}

void blend(Rgba& dst, Rgba src, float coverage) {
  const float a = coverage * src.a / 255.0f;
  auto mix = [&](unsigned char d, unsigned char s) {
    return static_cast<unsigned char>(std::lround(d * (1.0f - a) + s * a));
  };
  dst.r = mix(dst.r, src.r);
  dst.g = mix(dst.g, src.g);
  dst.b = mix(dst.b, src.b);
  // Alpha closes part of the gap to 255: half coverage takes 0 to 128, and a second such layer
  // takes 128 to 192.
  dst.a = static_cast<unsigned char>(std::lround(std::min(255.0f, dst.a + a * (255.0f - dst.a))));
}

}  // namespace

IconImage draw_window_icon(int size) {
  IconImage image{size, size, std::vector<unsigned char>(static_cast<std::size_t>(size) * size * 4, 0)};
  const float s = static_cast<float>(size);
  const Rgba blue{0x12, 0x72, 0xC0, 0xFF};
  const Rgba white{0xFF, 0xFF, 0xFF, 0xFF};
  const Rgba line{0x4C, 0x9F, 0xE0, 0xFF};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float px = x + 0.5f;
      const float py = y + 0.5f;
      Rgba pixel{0, 0, 0, 0};
      blend(pixel, blue, rounded_rect(px, py, s * 0.04f, s * 0.04f, s * 0.96f, s * 0.96f, s * 0.2f));
      blend(pixel, white, rounded_rect(px, py, s * 0.25f, s * 0.16f, s * 0.75f, s * 0.84f, s * 0.05f));
      for (int row = 0; row < 4; ++row) {
        const float top = s * (0.30f + 0.13f * row);
        const float right = row == 3 ? 0.52f : 0.66f;
        blend(pixel, line, rounded_rect(px, py, s * 0.34f, top, s * right, top + s * 0.05f, s * 0.02f));
      }
      unsigned char* out = &image.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      out[0] = pixel.r;
      out[1] = pixel.g;
      out[2] = pixel.b;
      out[3] = pixel.a;
    }
  }
  return image;
}

}  // namespace qmrx::ui
