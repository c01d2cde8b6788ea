// The temporary BMP file through which every rendered page reaches the image output.
#pragma once

#include "drawingkit/core/OdGiRasterImage.h"

// Writes `raster` as an uncompressed Windows bitmap at `path` through the kit's file
// services: headers, colour table, rows bottom row first. The file is created new: a file
// or a symbolic link that is already at `path` is refused and left as it is, so the BMP
// never lands in a file that someone else placed there. Failures arrive as OdError:
// eNoFileName for an empty path, OdError_FileException(eCantOpenFile) when the file
// cannot be created,
// eFileWriteError when a write fails, eNullPtr for no raster, eRasterTooLarge for a
// raster that the header's 32-bit sizes cannot describe (nothing is written then).
void writeRasterAsBmp(const OdGiRasterImagePtr& raster, const OdString& path);
