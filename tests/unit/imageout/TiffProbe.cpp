/*
 * Reads every directory of a TIFF file with libtiff into a TiffPage holding its tag values, colour
 * map, raw first scan line and RGB pixels. readTiff silences warnings, opens the file and runs
 * readPage on the current directory before stepping on with TIFFReadDirectory.
 */
#include "TiffProbe.h"

#include <tiffio.h>

namespace testimg {

namespace {

// Discards libtiff warnings so they do not clutter test output.
void quietHandler(const char*, const char*, va_list) {}

TiffPage readPage(TIFF* tif)
{
    TiffPage p;
    // A tag that is absent leaves the field at its zero default.
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
    // The defaulted calls give libtiff's defaults when these tags are absent.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samplesPerPixel);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &p.compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &p.planar);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &p.orientation);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &p.resolutionUnit);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &p.xResolution);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &p.yResolution);
    TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &p.subfileType);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &p.rowsPerStrip);
    // PageNumber holds two values, the page and the total.
    p.hasPageNumber = TIFFGetField(tif, TIFFTAG_PAGENUMBER, &p.pageNumber, &p.pageTotal) == 1;
    char* name = nullptr;
    if (TIFFGetField(tif, TIFFTAG_PAGENAME, &name) == 1 && name != nullptr)
        p.pageName = std::string(name);
    uint16_t predictor = 0;
    // Only a Predictor stored in the directory is reported, not libtiff's default.
    if (TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor) == 1)
        p.predictor = predictor;
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) == 1) {
        // A colour map has 2^bitsPerSample entries per channel, e.g. 256 for 8 bits.
        const size_t n = size_t(1) << p.bitsPerSample;
        p.red.assign(r, r + n);
        p.green.assign(g, g + n);
        p.blue.assign(b, b + n);
    }
    if (p.compression != COMPRESSION_JPEG) {
        p.firstRow.resize(size_t(TIFFScanlineSize(tif)));
        // If reading fails, firstRow is left empty.
        if (TIFFReadScanline(tif, p.firstRow.data(), 0, 0) != 1)
            p.firstRow.clear();
    }
    // A zero width or height gives an empty raster, and decoding is skipped.
    std::vector<uint32_t> raster(size_t(p.width) * p.height);
    if (!raster.empty() &&
        TIFFReadRGBAImageOriented(tif, p.width, p.height, raster.data(), ORIENTATION_TOPLEFT, 0) == 1) {
        p.pixels.reserve(raster.size());
        for (uint32_t v : raster)
            p.pixels.push_back({uint8_t(TIFFGetR(v)), uint8_t(TIFFGetG(v)), uint8_t(TIFFGetB(v))});
    }
    return p;
}

} // namespace

std::vector<TiffPage> readTiff(const std::string& path)
{
    TIFFSetWarningHandler(quietHandler);
    std::vector<TiffPage> pages;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    // A file that does not open gives an empty list.
    if (tif == nullptr)
        return pages;
    // The first directory is already current after opening; TIFFReadDirectory returns 1 while it
    // can move on to another one.
    do {
        pages.push_back(readPage(tif));
    } while (TIFFReadDirectory(tif) == 1);
    TIFFClose(tif);
    return pages;
}

} // namespace testimg
