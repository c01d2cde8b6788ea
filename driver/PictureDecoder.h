// Pictures that drawings reference (IMAGE entities), decoded by the image kit for the
// drawing kit's raster services.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "drawingkit/db/DbEntities.h"

// The picture in the file (any format the image kit reads) as 0x00RRGGBB pixels, rows from
// the top; null when the file cannot be read as a picture or holds more than
// kMaxPicturePixels pixels.
std::shared_ptr<const DbRasterPixels> decodePictureFile(const std::string& path);

// The same for a picture file held in memory (pictures inside DWF files).
std::shared_ptr<const DbRasterPixels> decodePictureBytes(const uint8_t* data, size_t size);

inline constexpr long long kMaxPicturePixels = 64ll << 20;
