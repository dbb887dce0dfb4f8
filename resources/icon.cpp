// The program's icon "VARN": a small monitor with a green prompt and
// cursor on a dark screen, drawn into a 32 x 32 pixel table at start-up.
#include "platform/platform.h"

#include <array>
#include <initializer_list>

namespace {

constexpr int kSize = 32;
constexpr uint32_t kClear = 0x00000000;
constexpr uint32_t kOutline = 0xFF4A5058;
constexpr uint32_t kBezel = 0xFFC9CED4;
constexpr uint32_t kBezelLight = 0xFFE4E8EC;
constexpr uint32_t kGlass = 0xFF12241C;
constexpr uint32_t kGlassEdge = 0xFF0A1610;
constexpr uint32_t kGlow = 0xFF4CE07C;
constexpr uint32_t kDimText = 0xFF2E8050;

using Pixels = std::array<uint32_t, kSize * kSize>;

void Fill(Pixels &p, int x0, int y0, int x1, int y1, uint32_t colour) {
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++)
      p[y * kSize + x] = colour;
}

// An outlined box with its corner pixels cut, inside colour given.
void RoundedBox(Pixels &p, int x0, int y0, int x1, int y1, uint32_t inside) {
  Fill(p, x0, y0, x1, y1, kOutline);
  Fill(p, x0 + 1, y0 + 1, x1 - 1, y1 - 1, inside);
  for (int x : {x0, x1})
    for (int y : {y0, y1})
      p[y * kSize + x] = kClear;
}

Pixels Draw() {
  Pixels p;
  p.fill(kClear);
  // Bezel with a lighter top edge, and the screen glass in it.
  RoundedBox(p, 1, 2, 30, 23, kBezel);
  Fill(p, 3, 3, 28, 3, kBezelLight);
  Fill(p, 4, 5, 27, 20, kGlassEdge);
  Fill(p, 5, 6, 26, 19, kGlass);
  // A chevron prompt ">" and an underscore cursor.
  for (int i = 0; i < 3; i++) {
    Fill(p, 7 + i, 8 + i, 8 + i, 8 + i, kGlow);
    Fill(p, 7 + i, 12 - i, 8 + i, 12 - i, kGlow);
  }
  Fill(p, 12, 12, 15, 12, kGlow);
  // Two dimmer lines of earlier output.
  Fill(p, 7, 15, 21, 15, kDimText);
  Fill(p, 7, 17, 16, 17, kDimText);
  // Neck and foot.
  Fill(p, 13, 24, 18, 25, kOutline);
  Fill(p, 14, 24, 17, 25, kBezel);
  RoundedBox(p, 8, 26, 23, 28, kBezel);
  return p;
}

const Pixels pixels = Draw();

const ICONRESOURCE icon = {"VARN", kSize, kSize, pixels.data()};

const bool registered = (RegisterIconResource(&icon), true);

} // namespace
