// Rendering one page of an open drawing into its temporary BMP.
#pragma once

#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/db/OdDbObjectId.h"

#include <cstdint>

// Renders the layout `layoutId` (or, in the active-layout mode, the drawing's active
// layout; the id is then not read) through the graphics module's bitmap device at the
// run's width and height on the run's background, at 24 bits per pixel, and writes the
// raster as a BMP at `path`. Returns 0; every failure arrives as an exception (OdError),
// and a failure before the file is written leaves no temporary BMP.
std::int32_t renderLayoutToBmp(OdDbDatabase* database, OdDbObjectId layoutId, const char* path);

// Fills `palette` (256 entries) with the page palette for a background 0x00BBGGRR: the
// kit's standard table for it, with entry 0 replaced by the background.
void makePagePalette(std::uint32_t background, std::uint32_t* palette);
