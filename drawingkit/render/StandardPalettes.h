#pragma once
// The kit's two standard 256-entry colour tables, mapping drawing colour numbers to
// colours 0x00BBGGRR (red in the low byte): one for light page backgrounds, one for dark.
#include <cstdint>

namespace render {

// Light table when any of red, green or blue of the background is 0x80 or more,
// dark table when all three are below 0x80.
bool isLightBackground(uint32_t background);

const uint32_t* lightPalette();
const uint32_t* darkPalette();

// The standard table that suits a page of that background colour.
const uint32_t* paletteForBackground(uint32_t background);

}  // namespace render

// Kit entry point: the address of the standard table for that background.
const uint32_t* standardPaletteFor(uint32_t background);
