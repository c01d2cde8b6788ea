// Pictures that drawings reference (IMAGE entities), decoded by the image kit for the
// drawing kit's raster services.
#pragma once

#include <memory>
#include <string>

#include "drawingkit/db/DbEntities.h"

// The picture in the file (any format the image kit reads) as 0x00RRGGBB pixels, rows from
// the top; null when the file cannot be read as a picture or holds more than
// kMaxPicturePixels pixels.
std::shared_ptr<const DbRasterPixels> decodePictureFile(const std::string& path);

inline constexpr long long kMaxPicturePixels = 64ll << 20;
