/*
 * Checks the two 256-entry colour tables from lightPalette and darkPalette, and how
 * standardPaletteFor picks between them. Fixed indices are compared against literal colours in
 * both tables. The ramp from 10 to 249 is checked by pattern instead: full hues every ten numbers,
 * paler odd entries, and shades that darken pair by pair. A final test pins which backgrounds
 * select which table.
 */
#include <gtest/gtest.h>

#include <set>

#include "drawingkit/render/StandardPalettes.h"

namespace {

// One expected entry: the colour at index in the light table and in the dark one.
struct Fixed {
  int index;
  uint32_t light, dark;
};

TEST(StandardPalettes, FixedEntriesOfBothTables) {
  const Fixed table[] = {
      {0, 0xFFFFFF, 0x000000},   {1, 0x0000FF, 0x0000FF},   {2, 0x00FFFF, 0x00FFFF},
      {3, 0x00FF00, 0x00FF00},   {4, 0xFFFF00, 0xFFFF00},   {5, 0xFF0000, 0xFF0000},
      {6, 0xFF00FF, 0xFF00FF},   {7, 0x000000, 0xFFFFFF},   {8, 0x808080, 0x989898},
      {9, 0xC0C0C0, 0xC0C0C0},   {250, 0x000000, 0x545454}, {251, 0x2D2D2D, 0x767676},
      {252, 0x5B5B5B, 0x989898}, {253, 0x898989, 0xBBBBBB}, {254, 0xB7B7B7, 0xDDDDDD},
      {255, 0xB3B3B3, 0xFFFFFF},
  };
  for (const Fixed& f : table) {
    EXPECT_EQ(render::lightPalette()[f.index], f.light) << "entry " << f.index;
    EXPECT_EQ(render::darkPalette()[f.index], f.dark) << "entry " << f.index;
  }
}

// Colours are read with red in the low byte and blue in the high byte, so 0x0000FF is red and
// 0xFF0000 is blue.
uint8_t red(uint32_t c) { return c & 0xFF; }
uint8_t green(uint32_t c) { return (c >> 8) & 0xFF; }
uint8_t blue(uint32_t c) { return (c >> 16) & 0xFF; }

TEST(StandardPalettes, HueRampFollowsTheColourNumbers) {
  for (const uint32_t* t : {render::lightPalette(), render::darkPalette()}) {
    // Full-strength hues every 10 numbers: red, orange, yellow, green, cyan, blue, magenta.
    EXPECT_EQ(t[10], 0x0000FFu);
    EXPECT_EQ(t[30], 0x007FFFu);   // orange: red 255, green 127
    EXPECT_EQ(t[50], 0x00FFFFu);   // yellow
    EXPECT_EQ(t[90], 0x00FF00u);   // green
    EXPECT_EQ(t[130], 0xFFFF00u);  // cyan
    EXPECT_EQ(t[170], 0xFF0000u);  // blue
    EXPECT_EQ(t[210], 0xFF00FFu);  // magenta
    EXPECT_EQ(t[11], 0x7F7FFFu);   // pale red
    // Steps over even n from 10 to 248, so n + 1 reaches 249, the last ramp entry.
    for (int n = 10; n < 250; n += 2) {
      // Pale entries are lighter than their saturated neighbour; shades darken by pair.
      EXPECT_GE(red(t[n + 1]) + green(t[n + 1]) + blue(t[n + 1]),
                red(t[n]) + green(t[n]) + blue(t[n]))
          << n;
      // Skips n ending in 8, because n + 2 then starts the next hue at full strength. For example,
      // n = 18 would compare against 20.
      if (n % 10 != 8) {
        const int brightest = std::max({red(t[n]), green(t[n]), blue(t[n])});
        const int next = std::max({red(t[n + 2]), green(t[n + 2]), blue(t[n + 2])});
        EXPECT_GT(brightest, next) << n;
      }
    }
  }
}

TEST(StandardPalettes, VariantsDifferOnlyInShadesAndAreDistinct) {
  int differ = 0;
  for (int n = 10; n < 250; ++n)
    if (render::lightPalette()[n] != render::darkPalette()[n]) ++differ;
  EXPECT_GT(differ, 100);
  for (int n = 10; n < 250; n += 10) EXPECT_EQ(render::lightPalette()[n], render::darkPalette()[n]);
  std::set<uint32_t> distinct(render::lightPalette() + 10, render::lightPalette() + 250);
  // All 240 ramp entries from 10 to 249 differ from one another.
  EXPECT_EQ(distinct.size(), 240u);
}

// The cases pin the boundary: a single channel at 0x80 (0x000080, 0x008000, 0x800000) picks the
// light table, while 0x7F in every channel, or 0x7F in only one, picks the dark one.
TEST(StandardPalettes, ChoiceByBackground) {
  struct Case {
    uint32_t background;
    bool light;
  } cases[] = {{0xFFFFFF, true}, {0x000000, false}, {0x000080, true}, {0x7F7F7F, false},
               {0x800000, true}, {0x008000, true},  {0x7F0000, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(standardPaletteFor(c.background),
              c.light ? render::lightPalette() : render::darkPalette())
        << std::hex << c.background;
  }
}

}  // namespace
