// GIF files through giflib: GIF89a with LZW-coded image data.
#include "imagekit/codecs/Codecs.h"

#include <gif_lib.h>

#include <cstring>
#include <memory>
#include <new>

namespace cximage {
namespace {

// This is giflib's output callback. UserData is the FILE given to EGifOpen, and returning fwrite's
// count lets giflib see a short write.
int writeToFile(GifFileType* gif, const GifByteType* data, int n) {
  return static_cast<int>(
      std::fwrite(data, 1, static_cast<size_t>(n), static_cast<std::FILE*>(gif->UserData)));
}

// Read cursor over the whole file content for DGifOpen. pos never passes size because
// readFromMemory clamps each read.
struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

int readFromMemory(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  if (n <= 0) return 0;
  size_t count = static_cast<size_t>(n);
  // The read is clamped to what is left. With size 100, pos 96 and n 10, only 4 bytes are copied.
  // At the end it returns 0.
  if (count > r->size - r->pos) count = r->size - r->pos;
  std::memcpy(out, r->data + r->pos, count);
  r->pos += count;
  return static_cast<int>(count);
}

// The giflib text for the code is appended only when giflib has one.
bool gifFail(std::string& err, const char* what, int code) {
  err = what;
  if (const char* text = GifErrorString(code)) err += std::string(": ") + text;
  return false;
}

}  // namespace

bool encodeGif(const CxDib& dib, std::FILE* file, std::string& err) {
  if (!dib.valid()) {
    err = "no image";
    return false;
  }
  if (dib.bpp > 8) {
    err = "GIF holds at most 8 bits per pixel";
    return false;
  }
  if (dib.width > 65535 || dib.height > 65535) {
    err = "GIF holds at most 65535 pixels a side";
    return false;
  }
  // The colour map has 2^bpp entries: 16 for a 4-bit image. Entries beyond the DIB's palette are
  // black.
  const int mapSize = 1 << dib.bpp;
  ColorMapObject* map = GifMakeMapObject(mapSize, nullptr);
  if (map == nullptr) {
    err = "out of memory";
    return false;
  }
  const CxRgbQuad* pal = dib.palette();
  for (int i = 0; i < mapSize; ++i) {
    if (uint32_t(i) < dib.paletteEntries)
      map->Colors[i] = {pal[i].red, pal[i].green, pal[i].blue};
    else
      map->Colors[i] = {0, 0, 0};
  }
  int code = 0;
  GifFileType* gif = EGifOpen(file, writeToFile, &code);
  if (gif == nullptr) {
    GifFreeMapObject(map);
    return gifFail(err, "cannot start the GIF", code);
  }
  EGifSetGifVersion(gif, true);
  const int w = static_cast<int>(dib.width), h = static_cast<int>(dib.height);
  std::unique_ptr<GifPixelType[]> line(new (std::nothrow) GifPixelType[dib.width]);
  // The screen has colour resolution bpp, background index 0 and the global map. One image covers
  // the whole screen, not interlaced, with no local map.
  bool ok = line && EGifPutScreenDesc(gif, w, h, static_cast<int>(dib.bpp), 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < h; ++y) {
    // DIB rows are stored bottom-up and GIF rows top-down, so GIF row y is DIB row height-1-y.
    const uint8_t* row = dib.row(dib.height - 1 - uint32_t(y));
    for (uint32_t x = 0; x < dib.width; ++x) {
      // Packed pixels are unpacked most significant first: at 1 bit, x=5 is bit 2 of byte 0. At 4
      // bits, even x is the high nibble.
      if (dib.bpp == 8)
        line[x] = row[x];
      else if (dib.bpp == 4)
        line[x] = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
      else
        line[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    ok = EGifPutLine(gif, line.get(), w) == GIF_OK;
  }
  // The error is read before the close, because EGifCloseFile frees the handle, even after an
  // earlier failure.
  code = gif->Error;
  if (EGifCloseFile(gif, &code) != GIF_OK) ok = false;
  GifFreeMapObject(map);
  if (!ok) return gifFail(err, "GIF encoding failed", code);
  return true;
}

bool decodeGif(CxByteSource& src, CxDib& out, std::string& err) {
  std::vector<uint8_t> holder;
  const uint8_t* bytes = wholeContent(src, holder, err);
  if (bytes == nullptr) return false;
  // The size matches the bytes returned, whether they are the source's own memory or the holder
  // filled to src.size().
  MemoryReader reader{bytes, static_cast<size_t>(src.size()), 0};
  int code = 0;
  GifFileType* gif = DGifOpen(&reader, readFromMemory, &code);
  if (gif == nullptr) return gifFail(err, "not a GIF file", code);
  // The guard closes the decoder on every return path.
  std::unique_ptr<GifFileType, void (*)(GifFileType*)> guard(gif, [](GifFileType* g) {
    int e = 0;
    DGifCloseFile(g, &e);
  });
  // The first image of the file is the picture.
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  // Extension records are skipped until the first image descriptor, with each block chain drained.
  // Any other record, such as the terminator, means the file has no image.
  for (;;) {
    if (DGifGetRecordType(gif, &type) != GIF_OK) return gifFail(err, "bad GIF record", gif->Error);
    if (type == IMAGE_DESC_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int extCode = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &extCode, &ext) != GIF_OK)
        return gifFail(err, "bad GIF extension", gif->Error);
      while (ext != nullptr)
        if (DGifGetExtensionNext(gif, &ext) != GIF_OK)
          return gifFail(err, "bad GIF extension", gif->Error);
      continue;
    }
    err = "GIF without image";
    return false;
  }
  if (DGifGetImageDesc(gif) != GIF_OK) return gifFail(err, "bad GIF image", gif->Error);
  const int w = gif->Image.Width, h = gif->Image.Height;
  if (w <= 0 || h <= 0) return gifFail(err, "bad GIF size", D_GIF_ERR_WRONG_RECORD);
  // A file claiming more padded 8-bit pixels than maxDecodedBytes allows for its size is refused
  // before anything is allocated.
  if (uint64_t(CxDib::strideFor(uint32_t(w), 8)) * uint32_t(h) > maxDecodedBytes(src.size())) {
    err = "GIF picture too large for its file";
    return false;
  }
  // A local map wins over the global one. With neither, the palette stays all zero.
  const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
  CxDib dib;
  // The result is always an 8-bit DIB with 256 entries, whatever the GIF's colour depth.
  if (!dib.allocate(uint32_t(w), uint32_t(h), 8, 256)) {
    err = "out of memory";
    return false;
  }
  CxRgbQuad* pal = dib.palette();
  std::memset(pal, 0, 256 * sizeof(CxRgbQuad));
  if (map != nullptr)
    for (int i = 0; i < map->ColorCount && i < 256; ++i)
      pal[i] = {map->Colors[i].Blue, map->Colors[i].Green, map->Colors[i].Red, 0};
  auto readRow = [&](int y) { return DGifGetLine(gif, dib.row(uint32_t(h - 1 - y)), w) == GIF_OK; };
  if (gif->Image.Interlace) {
    // Interlaced rows come in four passes. For h=10 the passes are rows 0 and 8, then 4, then 2
    // and 6, then 1, 3, 5, 7 and 9.
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < h; y += step[pass])
        if (!readRow(y)) return gifFail(err, "bad GIF data", gif->Error);
  } else {
    for (int y = 0; y < h; ++y)
      if (!readRow(y)) return gifFail(err, "bad GIF data", gif->Error);
  }
  // out is replaced only on success.
  out = std::move(dib);
  return true;
}

}  // namespace cximage
