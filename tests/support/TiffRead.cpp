/*
 * Reads back every directory of a TIFF file through libtiff into TiffPage records. For each
 * directory it copies the tags, the ColorMap when there is one, the raw scan lines and an RGB copy
 * of the pixels, then moves to the next directory until there are none. Tags the directory lacks
 * keep the TiffPage defaults, except bits and samples per pixel, which take libtiff's defaults.
 */
#include "support/TiffRead.h"

#include <tiffio.h>

namespace testsupport {

std::vector<TiffPage> readTiff(const std::string& path) {
  std::vector<TiffPage> pages;
  // With both handlers null, libtiff prints nothing for broken input; failures show only as empty
  // or short results.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return pages;
  do {
    TiffPage p;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samplesPerPixel);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &p.compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &p.planar);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &p.orientation);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &p.resolutionUnit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &p.yResolution);
    // The flags record whether the tag was stored, since a stored 0 and a missing tag leave the
    // same number.
    p.hasSubfileType = TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &p.subfileType) != 0;
    p.hasPageNumber = TIFFGetField(tif, TIFFTAG_PAGENUMBER, &p.pageNumber, &p.pageTotal) != 0;
    char* name = nullptr;
    if (TIFFGetField(tif, TIFFTAG_PAGENAME, &name) && name != nullptr) p.pageName = name;
    uint16_t predictor = 0;
    if (TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor)) p.predictor = predictor;
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &p.rowsPerStrip);
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
      // A ColorMap holds 2^bitsPerSample entries per channel, e.g. 256 for 8 bits.
      const size_t n = size_t(1) << p.bitsPerSample;
      p.red.assign(r, r + n);
      p.green.assign(g, g + n);
      p.blue.assign(b, b + n);
    }
    // JPEG pages get no raw rows, but still get pixels from the RGBA reader below.
    if (p.compression != COMPRESSION_JPEG) {
      std::vector<uint8_t> line(size_t(TIFFScanlineSize(tif)));
      for (uint32_t y = 0; y < p.height; ++y) {
        // A failing scan line ends the copy, so rows can hold fewer than height lines.
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) break;
        p.rows.push_back(line);
      }
    }
    std::vector<uint32_t> raster(size_t(p.width) * p.height);
    // A zero width or height, or a failed RGBA read, leaves pixels empty, so at() is only usable
    // when pixels is filled.
    if (!raster.empty() &&
        TIFFReadRGBAImageOriented(tif, p.width, p.height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
      p.pixels.reserve(raster.size());
      for (uint32_t v : raster)
        p.pixels.push_back({uint8_t(TIFFGetR(v)), uint8_t(TIFFGetG(v)), uint8_t(TIFFGetB(v))});
    }
    pages.push_back(std::move(p));
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return pages;
}

}  // namespace testsupport
