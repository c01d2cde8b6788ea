// Small images for the image writer's tests: packed DIBs built in memory and BMP files
// written from them; TIFF pages are read back with the shared reader.
#pragma once

#include "support/TiffRead.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace testimg {

using testsupport::readTiff;
using testsupport::Rgb;
using testsupport::TiffPage;

// A 24-bit packed DIB (40-byte header, no colour table, bottom-up rows padded to 4 bytes).
// `pixel(x, y)` gives the colour of picture row y (0 = top row).
std::vector<uint8_t> dib24(int width, int height, const std::function<Rgb(int x, int y)>& pixel);

// A 24-bit DIB whose pixels are `colors` in storage order (bottom row first), one row.
std::vector<uint8_t> dib24Row(const std::vector<Rgb>& colors);

// A palette DIB of 1, 4 or 8 bits per pixel with `table` (blue, green, red, alpha per
// entry, `colorsUsed` = table size) and `rows` given as raw bytes of each stored row
// (each padded here to the stride).
std::vector<uint8_t> dibPalette(int bits, int width, const std::vector<uint8_t>& table,
                                const std::vector<std::vector<uint8_t>>& rows);

// Writes a BMP file: 14-byte file header followed by the packed DIB.
void writeBmp(const std::filesystem::path& path, const std::vector<uint8_t>& dib);

// A fresh empty folder for one test, removed by the caller's fixture.
std::filesystem::path freshFolder(const std::string& name);

}  // namespace testimg
