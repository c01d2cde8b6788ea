// TIFF through libtiff: the page writer used by saveToPath and by the page appending of
// CxImageTIF, and the decoder used by the loader.
#include "imagekit/codecs/Codecs.h"

#include "imagekit/StdioImageStream.h"
#include "imagekit/codecs/PixelOps.h"
#include "imagekit/codecs/TiffLzw.h"
#include "platform/parallel.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

namespace cximage {
namespace {

// libtiff's messages go to the text of the failing call, not to the standard error.
thread_local std::string t_tiffError;

// Formats libtiff's message into 512 bytes, cut short if longer, and keeps it in this thread's
// t_tiffError with the module name in front. Returning 1 marks the error as handled.
int recordError(TIFF*, void*, const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  t_tiffError = module != nullptr ? std::string(module) + ": " + text : std::string(text);
  return 1;
}

// Warnings are dropped.
int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Owns one libtiff open-options object, set to send errors to recordError and drop warnings, and
// frees it when it leaves scope.
struct OpenOptions {
  TIFFOpenOptions* opts;
  OpenOptions() : opts(TIFFOpenOptionsAlloc()) {
    TIFFOpenOptionsSetErrorHandlerExtR(opts, recordError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, ignoreWarning, nullptr);
  }
  ~OpenOptions() { TIFFOpenOptionsFree(opts); }
};

// --- client procedures over the stdio stream -------------------------------------------

tmsize_t streamRead(thandle_t h, void* buf, tmsize_t n) {
  // Forwards to the stream; the byte count comes back as libtiff's signed size.
  return static_cast<tmsize_t>(
      static_cast<StdioImageStream*>(h)->read(buf, static_cast<size_t>(n)));
}

tmsize_t streamWrite(thandle_t h, void* buf, tmsize_t n) {
  return static_cast<tmsize_t>(
      static_cast<StdioImageStream*>(h)->write(buf, static_cast<size_t>(n)));
}

toff_t streamSeek(thandle_t h, toff_t off, int whence) {
  auto* s = static_cast<StdioImageStream*>(h);
  // A failed seek reports (toff_t)-1; otherwise the new position from tell is returned.
  if (!s->seek(static_cast<int64_t>(off), whence)) return static_cast<toff_t>(-1);
  return static_cast<toff_t>(s->tell());
}

int streamClose(thandle_t) {
  return 0;  // the stream and its file belong to the caller
}

toff_t streamSize(thandle_t h) {
  const int64_t n = static_cast<StdioImageStream*>(h)->size();
  // An unknown, negative size is reported as 0.
  return n < 0 ? 0 : static_cast<toff_t>(n);
}

// Returning 0 refuses mapping, so libtiff goes through the read procedure.
int noMap(thandle_t, void**, toff_t*) { return 0; }

void noUnmap(thandle_t, void*, toff_t) {}

// --- client procedures over bytes in memory (reading) ----------------------------------

struct MemoryFile {
  const uint8_t* data;
  uint64_t size;
  uint64_t pos;
};

// Copies what is left, up to n bytes. At or past the end, or for n <= 0, it returns 0.
tmsize_t memRead(thandle_t h, void* buf, tmsize_t n) {
  auto* m = static_cast<MemoryFile*>(h);
  if (n <= 0 || m->pos >= m->size) return 0;
  uint64_t count = static_cast<uint64_t>(n);
  if (count > m->size - m->pos) count = m->size - m->pos;
  std::memcpy(buf, m->data + m->pos, static_cast<size_t>(count));
  m->pos += count;
  return static_cast<tmsize_t>(count);
}

// Writes are refused: nothing is ever written to memory.
tmsize_t memWrite(thandle_t, void*, tmsize_t) { return 0; }

toff_t memSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemoryFile*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR)
    base = m->pos;
  else if (whence == SEEK_END)
    base = m->size;
  // SEEK_SET counts from 0, SEEK_CUR from pos and SEEK_END from size. Positions past the end are
  // accepted, and memRead returns 0 there.
  const uint64_t target = base + off;
  if (target < base) return static_cast<toff_t>(-1);
  m->pos = target;
  return target;
}

toff_t memSize(thandle_t h) { return static_cast<MemoryFile*>(h)->size; }

// Offers the whole buffer and its size as the mapped view.
int memMap(thandle_t h, void** base, toff_t* size) {
  auto* m = static_cast<MemoryFile*>(h);
  *base = const_cast<uint8_t*>(m->data);
  *size = m->size;
  return 1;
}

// The weights sum to 1024, so >>10 keeps the result in 0..255: white gives 255 and pure red gives
// 76.
inline uint32_t grayValue(const CxRgbQuad& q) {
  return (306u * q.red + 601u * q.green + 117u * q.blue) >> 10;
}

// Appends libtiff's last recorded message, if any. Each public call clears it first, so an older
// message is not shown.
bool failWith(std::string& err, const char* what) {
  err = what;
  if (!t_tiffError.empty()) err += ": " + t_tiffError;
  return false;
}

// Turns a 1-bit picture whose entry 0 is darker than entry 1 into the same picture with
// the two entries swapped and every bit inverted.
void makeZeroBitsLighter(CxDib& dib) {
  if (dib.paletteEntries < 2) return;
  CxRgbQuad* pal = dib.palette();
  // Palettes that are equal or already lighter-first are left as they are.
  if (grayValue(pal[0]) >= grayValue(pal[1])) return;
  std::swap(pal[0], pal[1]);
  const size_t used = (static_cast<size_t>(dib.width) + 7) / 8;
  const unsigned tailBits = dib.width & 7;
  // Width 10 fills 2 bytes with 2 bits in the last, so the mask is 0xC0 and the inverted pad bits
  // go back to zero; a width that is a multiple of 8 keeps 0xFF.
  const auto tailMask = static_cast<uint8_t>(tailBits ? 0xFF << (8 - tailBits) : 0xFF);
  for (uint32_t y = 0; y < dib.height; ++y) {
    uint8_t* row = dib.row(y);
    for (size_t i = 0; i < used; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    row[used - 1] &= tailMask;
  }
}

// Copies `rows` rows of the bottom-up DIB, from `top` down the page, as TIFF rows of
// `used` bytes: red first for colour, the horizontal difference where the predictor is on.
void stripRowsFromDib(const CxDib& dib, uint32_t top, uint32_t rows, size_t used, bool predictor,
                      uint8_t* dst, uint8_t* rowScratch) {
  // Output rows are packed at `used` bytes each, with no DIB padding.
  for (uint32_t r = 0; r < rows; ++r, dst += used) {
    const uint8_t* src = dib.row(dib.height - 1 - (top + r));
    if (dib.bpp == 24) {
      // With the predictor, the swap goes to scratch and the difference, 3 bytes apart, goes to
      // dst. Without it, the swap lands in dst directly.
      swapRedBlue(predictor ? rowScratch : dst, src, dib.width);
      if (predictor) horizontalDifference(dst, rowScratch, used, 3);
    } else if (predictor) {
      horizontalDifference(dst, src, used, 1);
    } else {
      std::memcpy(dst, src, used);
    }
  }
}

// LZW strips are compressed a batch at a time on every core and written in order, so the
// compressed data held at once stays small next to the page.
bool writeLzwStrips(TIFF* tif, const CxDib& dib, uint32_t stripRows, size_t used, bool predictor,
                    std::string& err) {
  // Height 1000 in 64-row strips gives 16 strips, the last of 40 rows.
  const uint32_t strips = (dib.height + stripRows - 1) / stripRows;
  const size_t stripBytes = used * stripRows;
  const unsigned workers = platform::workerCount();
  // Strips per worker fit in about 2 MiB, with at least one: 300 000-byte strips give 6, and 8
  // workers make batches of up to 48 strips.
  const size_t perWorker = std::max<size_t>(1, (size_t{2} << 20) / stripBytes);
  const uint32_t batch = static_cast<uint32_t>(std::min<size_t>(strips, perWorker * workers));

  // Slot k holds strip first + k of the current batch; the vectors are reused batch after batch.
  std::vector<std::vector<uint8_t>> packed(batch);
  for (uint32_t first = 0; first < strips; first += batch) {
    const uint32_t count = std::min(batch, strips - first);
    std::atomic<uint32_t> next{0};
    try {
      // Each worker keeps its own encoder and buffers and claims strip indexes from the shared
      // counter until count is reached.
      platform::runOnWorkers(std::min<uint32_t>(workers, count), [&] {
        TiffLzwEncoder encoder;
        std::vector<uint8_t> strip(stripBytes);
        std::vector<uint8_t> scratch(predictor ? used : 0);
        for (uint32_t k; (k = next.fetch_add(1)) < count;) {
          const uint32_t top = (first + k) * stripRows;
          const uint32_t rows = std::min(stripRows, dib.height - top);
          stripRowsFromDib(dib, top, rows, used, predictor, strip.data(), scratch.data());
          const std::span<const uint8_t> codes = encoder.encode(strip.data(), used * rows);
          packed[k].assign(codes.begin(), codes.end());
        }
      });
    } catch (const std::bad_alloc&) {
      return failWith(err, "out of memory");
    }
    // Strips are written in index order only after the whole batch is packed, so their order in
    // the file does not depend on which worker finished first. They are written raw because the
    // LZW coding is already done.
    for (uint32_t k = 0; k < count; ++k) {
      if (TIFFWriteRawStrip(tif, first + k, packed[k].data(),
                            static_cast<tmsize_t>(packed[k].size())) < 0)
        return failWith(err, "cannot write a strip");
    }
  }
  return true;
}

// Every other compression goes through libtiff a strip at a time.
bool writeStripsInTurn(TIFF* tif, const CxDib& dib, uint32_t stripRows, size_t used,
                       uint16_t compression, std::string& err) {
  // One strip buffer is reused for every strip.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[used * stripRows]);
  if (!buffer) return failWith(err, "out of memory");
  uint32_t strip = 0;
  for (uint32_t top = 0; top < dib.height; top += stripRows, ++strip) {
    // The last strip may be short: height 100 in 30-row strips gives 30, 30, 30 and 10.
    const uint32_t rows = dib.height - top < stripRows ? dib.height - top : stripRows;
    stripRowsFromDib(dib, top, rows, used, false, buffer.get(), nullptr);
    // Uncompressed strips go to the file as they are, without libtiff's copy.
    const tmsize_t bytes = static_cast<tmsize_t>(used * rows);
    const tmsize_t written = compression == COMPRESSION_NONE
                                 ? TIFFWriteRawStrip(tif, strip, buffer.get(), bytes)
                                 : TIFFWriteEncodedStrip(tif, strip, buffer.get(), bytes);
    if (written < 0) return failWith(err, "cannot write a strip");
  }
  return true;
}

}  // namespace

// Returns a libtiff handle on the stream with the given mode, or null with err set.
tiff* openTiffStream(StdioImageStream* stream, const char* mode, std::string& err) {
  if (stream == nullptr) {
    err = "no stream";
    return nullptr;
  }
  t_tiffError.clear();
  // libtiff reads or writes the header where the stream stands: at the file's start.
  if (!stream->seek(0, SEEK_SET)) {
    err = "cannot seek in the stream";
    return nullptr;
  }
  OpenOptions options;
  TIFF* tif =
      TIFFClientOpenExt("stream", mode, static_cast<thandle_t>(stream), streamRead, streamWrite,
                        streamSeek, streamClose, streamSize, noMap, noUnmap, options.opts);
  // failWith is used here only for its text; the null handle goes back to the caller.
  if (tif == nullptr) failWith(err, "cannot open the TIFF writer");
  return tif;
}

// Starts a new, empty directory in place of the one being filled, so fields set for a page that
// was never written are dropped.
void discardTiffPage(tiff* tif) {
  if (tif != nullptr) TIFFCreateDirectory(tif);
}

bool writeTiffPage(tiff* tif, CxDib& dib, const TiffPage& page, std::string& err) {
  t_tiffError.clear();
  if (tif == nullptr || !dib.valid()) return failWith(err, "no image");
  // Pairs of compression and depth that libtiff cannot write are refused before any field
  // is set, so that nothing of the page reaches the file.
  if (!TIFFIsCODECConfigured(page.compression))
    return failWith(err, "unsupported TIFF compression");
  // The three CCITT schemes accept only 1-bit pages.
  const bool ccitt = page.compression == COMPRESSION_CCITTRLE ||
                     page.compression == COMPRESSION_CCITTFAX3 ||
                     page.compression == COMPRESSION_CCITTFAX4;
  if (ccitt && dib.bpp != 1) return failWith(err, "CCITT compression takes 1-bit images only");
  if (page.compression == COMPRESSION_JPEG && dib.bpp != 24 &&
      !(dib.bpp == 8 && dib.hasGrayPalette()))
    return failWith(err, "JPEG compression takes 24-bit colour or 8-bit gray images only");
  // The defaults suit 24-bit colour: three 8-bit samples, RGB.
  uint16_t bitsPerSample = 8;
  uint16_t samples = 1;
  uint16_t photometric = PHOTOMETRIC_RGB;
  switch (dib.bpp) {
    case 24: samples = 3; break;
    case 1:
      bitsPerSample = 1;
      // 1-bit pages are written with 0 as white and carry no colours, so makeZeroBitsLighter first
      // reorders the palette and flips the bits of the caller's DIB; the picture looks the same.
      photometric = PHOTOMETRIC_MINISWHITE;
      makeZeroBitsLighter(dib);
      break;
    case 4:
    case 8:
      bitsPerSample = static_cast<uint16_t>(dib.bpp);
      // A gray palette gives black-is-zero gray; any other palette is written as a colour map.
      photometric = dib.hasGrayPalette() ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE;
      break;
    // Other depths are refused before any field is set.
    default: return failWith(err, "unsupported depth");
  }

  // The && chain stops at the first field libtiff refuses. Pages numbered above 0 are marked as
  // pages of a multi-page file.
  bool ok = TIFFSetField(tif, TIFFTAG_SUBFILETYPE, page.pageNumber > 0 ? FILETYPE_PAGE : 0) &&
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, dib.width) &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, dib.height) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bitsPerSample) &&
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(dib.xDpi)) &&
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(dib.yDpi));
  if (!ok) return failWith(err, "cannot set the TIFF fields");
  if (page.pageNumber > 0) {
    char name[32];
    std::snprintf(name, sizeof name, "Page %d", page.pageNumber);
    // PAGENUMBER takes the page and the page count, both set here to pageNumber: page 3 gives 3, 3
    // and the name "Page 3".
    ok = TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page.pageNumber),
                      static_cast<uint16_t>(page.pageNumber)) &&
         TIFFSetField(tif, TIFFTAG_PAGENAME, name);
    if (!ok) return failWith(err, "cannot set the page fields");
  }
  if (photometric == PHOTOMETRIC_PALETTE) {
    const uint32_t n = 1u << bitsPerSample;
    // The map has 2^bitsPerSample entries per channel, zeroed, so entries past paletteEntries are
    // black.
    std::unique_ptr<uint16_t[]> map(new uint16_t[3 * n]());
    const CxRgbQuad* pal = dib.palette();
    for (uint32_t i = 0; i < n && i < dib.paletteEntries; ++i) {
      // Multiplying by 257 maps 0..255 onto 0..65535: 255 gives 65535.
      map[i] = static_cast<uint16_t>(pal[i].red * 257);
      map[n + i] = static_cast<uint16_t>(pal[i].green * 257);
      map[2 * n + i] = static_cast<uint16_t>(pal[i].blue * 257);
    }
    if (!TIFFSetField(tif, TIFFTAG_COLORMAP, map.get(), map.get() + n, map.get() + 2 * n))
      return failWith(err, "cannot set the colour map");
  }
  // Only LZW at 8 or 24 bits uses the predictor. stripRowsFromDib then stores byte differences 1
  // apart for gray or palette rows and 3 apart for colour rows.
  const bool predictor = page.compression == COMPRESSION_LZW && (dib.bpp == 8 || dib.bpp == 24);
  if (predictor) {
    if (!TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL))
      return failWith(err, "cannot set the predictor");
  }
  if (page.compression == COMPRESSION_JPEG) {
    if (!TIFFSetField(tif, TIFFTAG_JPEGQUALITY, page.quality))
      return failWith(err, "cannot set the JPEG quality");
  }
  // Comes after the other fields, since libtiff's default strip height depends on the width and
  // depth already set.
  const uint32_t rowsPerStrip = TIFFDefaultStripSize(tif, 0);
  if (!TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip))
    return failWith(err, "cannot set the strip size");

  // Whole strips, top row first, each made from the bottom-up DIB rows.
  const tmsize_t scanline = TIFFScanlineSize(tif);
  const size_t used = (static_cast<size_t>(dib.width) * dib.bpp + 7) / 8;
  // Strips are built at `used` bytes a row, so libtiff's scan line must match: width 10 at 4 bits
  // gives 5.
  if (scanline <= 0 || static_cast<size_t>(scanline) != used)
    return failWith(err, "unexpected scan line size");
  // A page shorter than a strip uses one strip of its own height.
  const uint32_t stripRows = rowsPerStrip < dib.height ? rowsPerStrip : dib.height;
  // LZW is coded here on all workers; every other compression goes through libtiff.
  const bool stripsWritten =
      page.compression == COMPRESSION_LZW
          ? writeLzwStrips(tif, dib, stripRows, used, predictor, err)
          : writeStripsInTurn(tif, dib, stripRows, used, page.compression, err);
  if (!stripsWritten) return false;
  // Writing the directory finishes the page; the next writeTiffPage call fills a new one.
  if (!TIFFWriteDirectory(tif)) return failWith(err, "cannot write the directory");
  return true;
}

// ---------------------------------------------------------------------------------------
// Decoding

namespace {

int32_t dpiFrom(TIFF* tif, ttag_t tag) {
  float value = 0;
  uint16_t unit = RESUNIT_INCH;
  // Missing, non-positive, NaN or huge values give 96; the negated comparisons are what catch NaN.
  if (!TIFFGetField(tif, tag, &value) || !(value > 0) || !(value < 1e6f)) return 96;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  // Centimetres become inches: 118.11 per cm gives 300. Any unit other than inch or centimetre
  // gives 96.
  if (unit == RESUNIT_CENTIMETER)
    value *= 2.54f;
  else if (unit != RESUNIT_INCH)
    return 96;
  const auto dpi = static_cast<int32_t>(std::floor(value + 0.5f));
  return dpi < 1 ? 96 : dpi;
}

// Reads a strip-organised page of 1, 4 or 8 bits, or of 8-bit RGB, straight into the DIB.
bool readStrips(TIFF* tif, CxDib& dib, bool rgb, std::string& err) {
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  // Zero, or a value above the height, means one strip for the whole page.
  if (rowsPerStrip == 0 || rowsPerStrip > dib.height) rowsPerStrip = dib.height;
  const tmsize_t stripSize = TIFFStripSize(tif);
  const size_t used = (static_cast<size_t>(dib.width) * dib.bpp + 7) / 8;
  // The buffer holds one full decoded strip, which must hold at least one row.
  if (stripSize <= 0 || static_cast<uint64_t>(stripSize) < static_cast<uint64_t>(used))
    return failWith(err, "bad strip size");
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(stripSize)]);
  if (!buffer) return failWith(err, "out of memory");
  const uint32_t strips = TIFFNumberOfStrips(tif);
  uint32_t top = 0;
  for (uint32_t s = 0; s < strips && top < dib.height; ++s) {
    const tmsize_t got = TIFFReadEncodedStrip(tif, s, buffer.get(), stripSize);
    if (got < 0) return failWith(err, "cannot read a strip");
    // The row count comes from the decoded byte count, held to the strip height and to the rows
    // still left.
    uint32_t rows = static_cast<uint32_t>(static_cast<uint64_t>(got) / used);
    if (rows > rowsPerStrip) rows = rowsPerStrip;
    if (rows > dib.height - top) rows = dib.height - top;
    for (uint32_t r = 0; r < rows; ++r) {
      const uint8_t* src = buffer.get() + r * used;
      uint8_t* dst = dib.row(dib.height - 1 - (top + r));
      // Colour is swapped into the DIB's blue-green-red order.
      if (rgb)
        swapRedBlue(dst, src, dib.width);
      else
        std::memcpy(dst, src, used);
    }
    top += rows;
    // Only the last strip may be short; a short earlier strip would shift every row after it.
    if (rows < rowsPerStrip && top < dib.height) return failWith(err, "short strip");
  }
  if (top < dib.height) return failWith(err, "missing strips");
  return true;
}

}  // namespace

bool decodeTiff(CxByteSource& src, CxDib& out, std::string& err) {
  std::vector<uint8_t> holder;
  const uint8_t* bytes = wholeContent(src, holder, err);
  if (bytes == nullptr) return false;
  t_tiffError.clear();
  MemoryFile mem{bytes, src.size(), 0};
  OpenOptions options;
  // Any single libtiff allocation is capped at 256 MiB.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.opts, 256 * 1024 * 1024);
  TIFF* tif = TIFFClientOpenExt("memory", "rm", static_cast<thandle_t>(&mem), memRead, memWrite,
                                memSeek, streamClose, memSize, memMap, noUnmap, options.opts);
  if (tif == nullptr) return failWith(err, "not a TIFF file");
  // Closes the handle on every return; streamClose leaves the bytes alone.
  std::unique_ptr<TIFF, void (*)(TIFF*)> guard(tif, TIFFClose);

  uint32_t width = 0, height = 0;
  uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  // Width and height must both be present and nonzero.
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0)
    return failWith(err, "bad TIFF size");
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  // Without the tag, 3 or more samples count as RGB, and anything else as 0-is-white.
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;

  const uint64_t limit = maxDecodedBytes(src.size());
  const bool tiled = TIFFIsTiled(tif) != 0;
  const bool palettePage =
      spp == 1 && (bps == 1 || bps == 4 || bps == 8) &&
      (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK ||
       photometric == PHOTOMETRIC_PALETTE);
  const bool rgbPage = spp == 3 && bps == 8 && photometric == PHOTOMETRIC_RGB;
  CxDib dib;
  dib.xDpi = dpiFrom(tif, TIFFTAG_XRESOLUTION);
  dib.yDpi = dpiFrom(tif, TIFFTAG_YRESOLUTION);
  // Untiled, contiguous pages with single 1-, 4- or 8-bit gray or palette samples, or 8-bit RGB,
  // are read strip by strip into the DIB; everything else goes through the RGBA reader.
  if (!tiled && planar == PLANARCONFIG_CONTIG && (palettePage || rgbPage)) {
    const uint32_t depth = rgbPage ? 24 : bps;
    if (static_cast<uint64_t>(CxDib::strideFor(width, depth)) * height > limit)
      return failWith(err, "TIFF picture too large for its file");
    const uint32_t entries = rgbPage ? 0 : (1u << bps);
    if (!dib.allocate(width, height, depth, entries)) return failWith(err, "out of memory");
    if (!rgbPage) {
      CxRgbQuad* pal = dib.palette();
      if (photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b))
          return failWith(err, "palette page without colour map");
        // Colour map values are 16-bit; only the high byte is kept, so 65535 gives 255.
        for (uint32_t i = 0; i < entries; ++i)
          pal[i] = {static_cast<uint8_t>(b[i] >> 8), static_cast<uint8_t>(g[i] >> 8),
                    static_cast<uint8_t>(r[i] >> 8), 0};
      } else {
        for (uint32_t i = 0; i < entries; ++i) {
          // 4 bits give steps of 17. 0-is-white pages run the ramp backwards, so a 1-bit 0 is
          // white.
          uint32_t v = i * 255 / (entries - 1);
          if (photometric == PHOTOMETRIC_MINISWHITE) v = 255 - v;
          pal[i] = {uint8_t(v), uint8_t(v), uint8_t(v), 0};
        }
      }
    }
    if (!readStrips(tif, dib, rgbPage, err)) return false;
  } else {
    // Any other layout through libtiff's RGBA reader.
    if (static_cast<uint64_t>(width) * height * 4 > limit)
      return failWith(err, "TIFF picture too large for its file");
    // The raster takes 4 bytes per pixel, the size checked against the limit just above.
    std::unique_ptr<uint32_t[]> raster(new (std::nothrow)
                                           uint32_t[static_cast<size_t>(width) * height]);
    if (!raster) return failWith(err, "out of memory");
    // Bottom-left orientation puts the bottom image row first, matching DIB row 0.
    if (!TIFFReadRGBAImageOriented(tif, width, height, raster.get(), ORIENTATION_BOTLEFT, 0))
      return failWith(err, "cannot decode the TIFF picture");
    if (!dib.allocate(width, height, 24, 0)) return failWith(err, "out of memory");
    for (uint32_t y = 0; y < height; ++y) {
      const uint32_t* src = raster.get() + static_cast<size_t>(y) * width;
      uint8_t* dst = dib.row(y);
      for (uint32_t x = 0; x < width; ++x, dst += 3) {
        // Alpha is dropped, and the bytes go in blue-green-red order.
        dst[0] = static_cast<uint8_t>(TIFFGetB(src[x]));
        dst[1] = static_cast<uint8_t>(TIFFGetG(src[x]));
        dst[2] = static_cast<uint8_t>(TIFFGetR(src[x]));
      }
    }
  }
  // out changes only when decoding succeeded.
  out = std::move(dib);
  return true;
}

}  // namespace cximage
