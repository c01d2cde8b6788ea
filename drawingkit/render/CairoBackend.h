#pragma once
// The backend: draws a display list with cairo, antialiased, band by band on every core,
// each band a cairo image surface under the same page transform, packed straight into the
// raster.
#include <cstdint>

#include "drawingkit/render/BgrRaster.h"
#include "drawingkit/render/DisplayList.h"

namespace render {

struct BandOptions {
  int bandRows = 0;  // 0: chosen from the page width (a band surface of about 4 MB)
};

// Rows per band for a page width when the caller does not choose.
int defaultBandRows(int width);

// Draws the list on a page of the background colour (0x00BBGGRR) into the raster, which
// must already be allocated at the list's page size. Throws through raiseRasterError when
// a band surface cannot be had.
void renderDisplayList(const DisplayList& list, uint32_t background, BgrRaster& raster,
                       const BandOptions& options = {});

}  // namespace render
