#include "drawingkit/render/StandardPalettes.h"

#include <array>
#include <cmath>

namespace render {
namespace {

constexpr uint32_t bgr(unsigned r, unsigned g, unsigned b) { return (b << 16) | (g << 8) | r; }

// Full-strength colour of one of the 24 hues (15 degrees apart, starting at red) of
// colour numbers 10 to 249. Between the primaries the components run 0, 63, 127, 191, 255.
void hueColour(int hue, double rgb[3]) {
  static constexpr double ramp[5] = {0, 63, 127, 191, 255};
  const int sector = hue / 4;  // 0..5, 60 degrees each
  const int step = hue % 4;
  const double up = ramp[step], down = ramp[4 - step];
  double r = 0, g = 0, b = 0;
  switch (sector) {
    case 0:
      r = 255;
      g = up;
      break;
    case 1:
      r = down;
      g = 255;
      break;
    case 2:
      g = 255;
      b = up;
      break;
    case 3:
      g = down;
      b = 255;
      break;
    case 4:
      b = 255;
      r = up;
      break;
    default:
      b = down;
      r = 255;
      break;
  }
  rgb[0] = r;
  rgb[1] = g;
  rgb[2] = b;
}

// Colour numbers 10-249: ten per hue; even numbers the saturated colour, odd numbers the
// pale one, each pair one shade darker than the previous. The two tables differ in the
// shade levels: the dark-background table keeps the shades brighter.
std::array<uint32_t, 256> build(bool light) {
  static constexpr double lightShades[5] = {255, 165, 127, 76, 38};
  static constexpr double darkShades[5] = {255, 204, 153, 127, 76};
  const double* shades = light ? lightShades : darkShades;

  std::array<uint32_t, 256> t{};
  static constexpr uint32_t fixedLight[10] = {0xFFFFFF, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00,
                                              0xFF0000, 0xFF00FF, 0x000000, 0x808080, 0xC0C0C0};
  static constexpr uint32_t fixedDark[10] = {0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00,
                                             0xFF0000, 0xFF00FF, 0xFFFFFF, 0x989898, 0xC0C0C0};
  static constexpr uint32_t grayLight[6] = {0x000000, 0x2D2D2D, 0x5B5B5B,
                                            0x898989, 0xB7B7B7, 0xB3B3B3};
  static constexpr uint32_t grayDark[6] = {0x545454, 0x767676, 0x989898,
                                           0xBBBBBB, 0xDDDDDD, 0xFFFFFF};
  for (int i = 0; i < 10; ++i) t[i] = light ? fixedLight[i] : fixedDark[i];
  for (int i = 0; i < 6; ++i) t[250 + i] = light ? grayLight[i] : grayDark[i];

  for (int n = 10; n < 250; ++n) {
    double rgb[3];
    hueColour((n - 10) / 10, rgb);
    const int k = n % 10;
    const double shade = shades[k / 2] / 255.0;
    unsigned c[3];
    for (int i = 0; i < 3; ++i) {
      double v = rgb[i];
      if (k % 2) v = 127.0 + v * 128.0 / 255.0;  // pale: half way to white
      c[i] = static_cast<unsigned>(std::lround(v * shade));
    }
    t[n] = bgr(c[0], c[1], c[2]);
  }
  return t;
}

}  // namespace

bool isLightBackground(uint32_t background) {
  return (background & 0xFF) >= 0x80 || ((background >> 8) & 0xFF) >= 0x80 ||
         ((background >> 16) & 0xFF) >= 0x80;
}

const uint32_t* lightPalette() {
  static const std::array<uint32_t, 256> table = build(true);
  return table.data();
}
const uint32_t* darkPalette() {
  static const std::array<uint32_t, 256> table = build(false);
  return table.data();
}

const uint32_t* paletteForBackground(uint32_t background) {
  return isLightBackground(background) ? lightPalette() : darkPalette();
}

}  // namespace render

const uint32_t* standardPaletteFor(uint32_t background) {
  return render::paletteForBackground(background);
}
