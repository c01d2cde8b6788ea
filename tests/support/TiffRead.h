// Written TIFF files read back through libtiff, for the tests of every area.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

inline void PrintTo(const Rgb& c, std::ostream* os) {
  *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

// One TIFF directory as libtiff reads it back.
struct TiffPage {
  uint32_t width = 0, height = 0;
  uint16_t bitsPerSample = 0, samplesPerPixel = 0, compression = 0, photometric = 0;
  uint16_t planar = 0, orientation = 0, resolutionUnit = 0;
  float xResolution = 0, yResolution = 0;
  bool hasSubfileType = false;
  uint32_t subfileType = 0;
  bool hasPageNumber = false;
  uint16_t pageNumber = 0, pageTotal = 0;
  std::optional<std::string> pageName;
  std::optional<uint16_t> predictor;  // only a Predictor stored in the directory
  uint32_t rowsPerStrip = 0;
  std::vector<uint16_t> red, green, blue;  // the ColorMap, empty without one
  std::vector<Rgb> pixels;                 // through libtiff's RGBA reader, top row first
  std::vector<std::vector<uint8_t>> rows;  // raw scan lines (not for JPEG pages)
  Rgb at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// Every directory of the file in order; empty when the file does not open as TIFF.
std::vector<TiffPage> readTiff(const std::string& path);

}  // namespace testsupport
