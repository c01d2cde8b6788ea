#include "imageout/ImageWriter.h"

#include "imagekit/CxImage.h"
#include "imagekit/CxImageTIF.h"
#include "imagekit/StdioImageStream.h"
#include "imageout/OctreeQuantizer.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int32_t kMinDpi = 72;
constexpr int32_t kMaxDpi = 9600;

// TIFF Compression values (tag 259).
constexpr uint32_t kTiffNone = 1;
constexpr uint32_t kTiffCcittRle = 2;
constexpr uint32_t kTiffCcittGroup3 = 3;
constexpr uint32_t kTiffCcittGroup4 = 4;
constexpr uint32_t kTiffLzw = 5;
constexpr uint32_t kTiffJpeg = 7;
constexpr uint32_t kTiffPackBits = 32773;

// JPEG files: optimised Huffman tables and a progressive scan sequence.
constexpr uint32_t kJpegFileOptions = CXIMAGE_JPEG_OPTIMIZE | CXIMAGE_JPEG_PROGRESSIVE;

// How each compression code treats the page before it is encoded.
enum class DepthRule {
  Keep,      // bits per pixel unchanged, depth step
  ForceOne,  // bits per pixel 1, depth step (the CCITT codings are bilevel)
  NoOneBit,  // 1 bit becomes 24, depth step
  Jpeg,      // gray 8 bits or colour 24 bits, no depth step
};

struct CompressionEntry {
  uint32_t tiffValue;
  DepthRule rule;
};

// Indexed by TiffCompression code.
constexpr CompressionEntry kCompressionMap[] = {
    {kTiffNone, DepthRule::Keep},             // 0 none
    {kTiffLzw, DepthRule::Keep},              // 1 LZW
    {kTiffJpeg, DepthRule::Jpeg},             // 2 JPEG
    {kTiffPackBits, DepthRule::NoOneBit},     // 3 PackBits
    {kTiffCcittGroup4, DepthRule::ForceOne},  // 4 CCITT Group 4
    {kTiffCcittGroup3, DepthRule::ForceOne},  // 5 CCITT Group 3
    {kTiffCcittRle, DepthRule::ForceOne},     // 6 CCITT RLE
};

struct ExtensionEntry {
  const char* text;
  int32_t format;
};

constexpr ExtensionEntry kExtensions[] = {
    {".BMP", kFormatBmp},   {".JPG", kFormatJpeg}, {".JPEG", kFormatJpeg}, {".TIF", kFormatTiff},
    {".TIFF", kFormatTiff}, {".PNG", kFormatPng},  {".GIF", kFormatGif},   {".PCX", kFormatPcx},
    {".EMF", kFormatEmf},   {".WMF", kFormatWmf},
};

// Writer of each OutputFormat code; code 0 is handled by writeFile (renamed to .bmp).
using Writer = int32_t (ImageWriter::*)(const char*);
constexpr Writer kWriters[] = {
    &ImageWriter::writeBmp,   // 0 other, under the .bmp name
    &ImageWriter::writeBmp,   // 1
    &ImageWriter::writeJpeg,  // 2
    &ImageWriter::writeTiff,  // 3
    &ImageWriter::writePng,   // 4
    &ImageWriter::writeGif,   // 5
    &ImageWriter::writePcx,   // 6
    &ImageWriter::writeEmf,   // 7
    &ImageWriter::writeWmf,   // 8
};

void setResolution(CxImage& image, int32_t xDpi, int32_t yDpi) {
  image.setXResolution(xDpi);
  image.setYResolution(yDpi);
}

}  // namespace

int32_t formatFromExtension(const char* ext) {
  if (ext == nullptr) return kFormatOther;
  char upper[32];
  if (!copyText(upper, sizeof upper, ext))
    return kFormatOther;  // longer than any extension of the table
  for (char* p = upper; *p != '\0'; ++p) *p = char(std::toupper(static_cast<unsigned char>(*p)));
  for (const ExtensionEntry& e : kExtensions)
    if (std::strcmp(upper, e.text) == 0) return e.format;
  return kFormatOther;
}

ImageWriter::ImageWriter()
    : bitsPerPixel(24),
      xDpi(96),
      yDpi(96),
      quality(75),
      compression(kCompressionNone),
      grayscale(0),
      background(0xFFFFFF),
      pagesPath{},
      pagesFile(nullptr),
      pagesStream(nullptr),
      sourceImage(nullptr),
      pageImage(nullptr) {}

ImageWriter::~ImageWriter() {
  delete sourceImage;
  sourceImage = nullptr;
  releasePages();
}

void ImageWriter::setBitsPerPixel(int32_t bits) {
  bitsPerPixel = (bits == 1 || bits == 4 || bits == 8 || bits == 24) ? bits : 24;
}

void ImageWriter::setGrayscale(int32_t flag) { grayscale = flag != 0 ? 1 : 0; }

void ImageWriter::setXDpi(int32_t dpi) { xDpi = std::clamp(dpi, kMinDpi, kMaxDpi); }

void ImageWriter::setYDpi(int32_t dpi) { yDpi = std::clamp(dpi, kMinDpi, kMaxDpi); }

void ImageWriter::setQuality(int32_t value) { quality = std::clamp(value, 1, 100); }

void ImageWriter::setCompression(uint32_t code) {
  compression = code <= kCompressionRle ? int32_t(code) : kCompressionLzw;
}

void ImageWriter::setBackground(uint32_t color) { background = color; }

int32_t ImageWriter::openSource(const char* path) {
  if (!fileExists(path)) return 0;
  char absolute[kPathSize];
  if (fullPath(absolute, path, sizeof absolute) == nullptr)
    return 0;  // no absolute form within the buffer: the writer stays as it was
  delete sourceImage;
  sourceImage = new (std::nothrow) CxImage(CXIMAGE_FORMAT_UNKNOWN);
  if (sourceImage == nullptr) return 0;
  return sourceImage->loadFromPath(absolute, CXIMAGE_FORMAT_BMP) ? 1 : 0;
}

int32_t ImageWriter::writeFile(const char* path) {
  if (sourceImage == nullptr) return 0;

  int32_t result = 0;
  char absolute[kPathSize];
  if (fullPath(absolute, path, sizeof absolute) != nullptr) {
    char title[kPathSize];
    char ext[16];
    // An extension that does not fit its buffer is no extension of the table.
    splitPath(absolute, title, sizeof title, ext, sizeof ext);
    const int32_t format = formatFromExtension(ext);
    bool named = true;
    if (format == kFormatOther) {
      // Same folder and title, extension .bmp (appended when there was none).
      const char* slash = std::strrchr(absolute, '/');
      const int folderLength = slash != nullptr ? int(slash - absolute + 1) : 0;
      char folder[kPathSize];
      std::memcpy(folder, absolute, size_t(folderLength));
      folder[folderLength] = '\0';
      named = formatText(absolute, sizeof absolute, "%s%s.bmp", folder, title);
    }
    if (named) {
      (this->*kWriters[format])(absolute);
      result = 1;
    }
  }
  delete sourceImage;
  sourceImage = nullptr;
  return result;
}

void ImageWriter::depthStep(CxImage& image) {
  switch (bitsPerPixel) {
    case 1: image.DecreaseBpp(1, false, nullptr, 2); break;
    case 4:
    case 8: {
      const uint32_t entries = bitsPerPixel == 4 ? 16 : 256;
      // Entries the quantizer does not write stay black, and all of them are offered to
      // the pixels.
      std::vector<CxRgbQuad> palette(entries, CxRgbQuad{0, 0, 0, 0});
      {
        OctreeQuantizer quantizer(entries, bitsPerPixel == 4 ? 8 : 7);
        quantizer.processImage(image.packedDib());
        quantizer.fillPalette(reinterpret_cast<uint8_t*>(palette.data()));
      }
      image.DecreaseBpp(uint32_t(bitsPerPixel), false, palette.data(), entries);
      break;
    }
    default: break;
  }
}

uint32_t ImageWriter::prepareTiffPage(CxImage& image) {
  const CompressionEntry& entry = kCompressionMap[compression];
  switch (entry.rule) {
    case DepthRule::Keep: break;
    case DepthRule::ForceOne: bitsPerPixel = 1; break;
    case DepthRule::NoOneBit:
      if (bitsPerPixel == 1) bitsPerPixel = 24;
      break;
    case DepthRule::Jpeg:
      // JPEG carries 8-bit gray or 24-bit colour only.
      if (grayscale == 1 || bitsPerPixel == 8) {
        bitsPerPixel = 8;
        image.convertToGray();
      } else {
        bitsPerPixel = 24;
      }
      return entry.tiffValue;
  }
  depthStep(image);
  return entry.tiffValue;
}

int32_t ImageWriter::writeTiff(const char* path) {
  CxImage& image = *sourceImage;
  const uint32_t tiffCompression = prepareTiffPage(image);
  setResolution(image, xDpi, yDpi);
  image.setCodecOption(tiffCompression, CXIMAGE_FORMAT_TIF);
  image.setJpegQuality(uint8_t(quality));
  image.saveToPath(path, CXIMAGE_FORMAT_TIF);
  return 1;
}

void ImageWriter::preparePaletteFormat(CxImage& image) {
  if (grayscale == 1) {
    if (bitsPerPixel != 4 && bitsPerPixel != 8) bitsPerPixel = 8;
    image.convertToGray();
  }
  depthStep(image);
  setResolution(image, xDpi, yDpi);
}

int32_t ImageWriter::writeBmp(const char* path) {
  preparePaletteFormat(*sourceImage);
  sourceImage->saveToPath(path, CXIMAGE_FORMAT_BMP);
  return 1;
}

int32_t ImageWriter::writePng(const char* path) {
  preparePaletteFormat(*sourceImage);
  sourceImage->saveToPath(path, CXIMAGE_FORMAT_PNG);
  return 1;
}

int32_t ImageWriter::writePcx(const char* path) {
  preparePaletteFormat(*sourceImage);
  sourceImage->saveToPath(path, CXIMAGE_FORMAT_PCX);
  return 1;
}

int32_t ImageWriter::writeGif(const char* path) {
  // A GIF holds at most 8 bits per pixel.
  if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8) bitsPerPixel = 8;
  preparePaletteFormat(*sourceImage);
  sourceImage->saveToPath(path, CXIMAGE_FORMAT_GIF);
  return 1;
}

int32_t ImageWriter::writeJpeg(const char* path) {
  CxImage& image = *sourceImage;
  image.setCodecOption(kJpegFileOptions, CXIMAGE_FORMAT_JPG);
  image.setJpegQuality(uint8_t(quality));
  if (grayscale == 1) image.convertToGray();
  setResolution(image, xDpi, yDpi);
  image.saveToPath(path, CXIMAGE_FORMAT_JPG);
  return 1;
}

void ImageWriter::setPagesFile(const char* path) {
  if (path == nullptr) return;
  if (fullPath(pagesPath, path, sizeof pagesPath) == nullptr) pagesPath[0] = '\0';
}

int32_t ImageWriter::addPage(const char* bmpPath) {
  if (bmpPath == nullptr || pagesPath[0] == '\0') return 0;

  if (pagesFile == nullptr) {
    pagesFile = std::fopen(pagesPath, "w+b");
    if (pagesFile != nullptr) {
      pagesStream = new (std::nothrow) StdioImageStream(pagesFile);
      if (pagesStream == nullptr) {
        std::fclose(pagesFile);
        pagesFile = nullptr;
      }
    }
    // A file that does not open gets no page now; the next page tries again.
  }
  if (pageImage == nullptr) {
    pageImage = new (std::nothrow) CxImageTIF(CXIMAGE_FORMAT_TIF);
    if (pageImage == nullptr) return 1;
  }
  // A BMP that does not load gives no page; the picture of the page before is not
  // appended again.
  if (!pageImage->loadFromPath(bmpPath, CXIMAGE_FORMAT_BMP)) return 1;

  const uint32_t tiffCompression = prepareTiffPage(*pageImage);
  // After the load, which replaces the image's resolution.
  setResolution(*pageImage, xDpi, yDpi);
  pageImage->setCodecOption(tiffCompression, CXIMAGE_FORMAT_TIF);
  pageImage->setJpegQuality(uint8_t(quality));
  pageImage->Encode(pagesStream, true);
  return 1;
}

int32_t ImageWriter::closePages() {
  releasePages();
  return 1;
}

void ImageWriter::releasePages() {
  // The libtiff writer inside the page image reads and writes through the stream, so it
  // is finished before the stream and the file under it go.
  delete pageImage;
  pageImage = nullptr;
  delete pagesStream;
  pagesStream = nullptr;
  if (pagesFile != nullptr) {
    std::fclose(pagesFile);
    pagesFile = nullptr;
  }
}
