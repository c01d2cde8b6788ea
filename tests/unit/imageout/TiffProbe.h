// Reads TIFF files back with libtiff for the writer's tests.
#pragma once

#include "TestImages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testimg {

struct TiffPage {
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 0, samplesPerPixel = 0;
    uint16_t compression = 0, photometric = 0, planar = 0, orientation = 0;
    uint16_t resolutionUnit = 0;
    float xResolution = 0, yResolution = 0;
    uint32_t subfileType = 0;
    bool hasPageNumber = false;
    uint16_t pageNumber = 0, pageTotal = 0;
    std::optional<std::string> pageName;
    std::optional<uint16_t> predictor;
    uint32_t rowsPerStrip = 0;
    // ColorMap: red, green and blue tables (empty without one).
    std::vector<uint16_t> red, green, blue;
    // Pixels decoded to RGB through libtiff, top row first.
    std::vector<Rgb> pixels;
    // Raw bytes of the first scan line (not for JPEG pages).
    std::vector<uint8_t> firstRow;

    Rgb at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// Every directory of the file in order; an empty list when the file does not open as TIFF.
std::vector<TiffPage> readTiff(const std::string& path);

} // namespace testimg
