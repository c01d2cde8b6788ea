#pragma once
// The backend: draws a display list with cairo and our own hairlines, without blending,
// band by band (and tile by tile across wide pages) on every core, each piece a cairo
// image surface under the same page transform, packed straight into the raster.
#include <cstdint>

#include "drawingkit/render/BgrRaster.h"
#include "drawingkit/render/DisplayList.h"

namespace render {

struct BandOptions {
  int bandRows = 0;     // 0: chosen from the tile width (a band surface of about 4 MB)
  int tileColumns = 0;  // 0: the page width, or even tiles of at most kMaxTileColumns
};

// The widest tile: a drawing surface holds at most 32,767 columns.
constexpr int kMaxTileColumns = 16384;

// Rows per band for a tile width when the caller does not choose.
int defaultBandRows(int width);
// Columns per tile for a page width when the caller does not choose.
int defaultTileColumns(int width);

// Draws the list on a page of the background colour (0x00BBGGRR) into the raster, which
// must already be allocated at the list's page size. Throws through raiseRasterError when
// a band surface cannot be had.
void renderDisplayList(const DisplayList& list, uint32_t background, BgrRaster& raster,
                       const BandOptions& options = {});

}  // namespace render
