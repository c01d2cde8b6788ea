// The image writer: turns one rendered page, handed over as a BMP file, into an output
// image file (TIFF, or BMP, JPEG, PNG, GIF, PCX, EMF, WMF by the output name's extension),
// or appends it as the next page of a multi-page TIFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class CxImage;
class CxImageTIF;
class StdioImageStream;

// Output type codes, chosen by the extension of an output name.
enum OutputFormat : int32_t {
  kFormatOther = 0,  // any other extension, or none: written as .bmp
  kFormatBmp = 1,
  kFormatJpeg = 2,
  kFormatTiff = 3,
  kFormatPng = 4,
  kFormatGif = 5,
  kFormatPcx = 6,
  kFormatEmf = 7,
  kFormatWmf = 8,
};

// TIFF compression codes of the writer's `compression` setting.
enum TiffCompression : int32_t {
  kCompressionNone = 0,
  kCompressionLzw = 1,
  kCompressionJpeg = 2,
  kCompressionPackBits = 3,
  kCompressionGroup4 = 4,
  kCompressionGroup3 = 5,
  kCompressionRle = 6,
};

// The OutputFormat code of an extension given with its leading dot ("." + up to 30
// characters, compared without regard to letter case); 0 for no text, an unknown extension
// or one that is too long.
int32_t formatFromExtension(const char* ext);

class ImageWriter {
 public:
  static constexpr size_t kPathSize = 260;  // 259 characters and the zero

  ImageWriter();
  // Deletes the source image, then ends an open multi-page file: the page image (which
  // finishes its TIFF writer) first, then the stream, then the file.
  ~ImageWriter();
  ImageWriter(const ImageWriter&) = delete;
  ImageWriter& operator=(const ImageWriter&) = delete;

  // Setters; each keeps its field within its range.
  void setBitsPerPixel(int32_t bits);         // 1, 4, 8, 24; anything else 24
  void setGrayscale(int32_t flag);            // non-zero 1
  void setXDpi(int32_t dpi);                  // clamped to 72..9600
  void setYDpi(int32_t dpi);                  // clamped to 72..9600
  void setQuality(int32_t quality);           // clamped to 1..100
  void setCompression(uint32_t compression);  // 0..6; anything else LZW (1)
  void setBackground(uint32_t color);         // 0x00BBGGRR, stored unchanged

  int32_t getBitsPerPixel() const { return bitsPerPixel; }
  int32_t getGrayscale() const { return grayscale; }
  int32_t getXDpi() const { return xDpi; }
  int32_t getYDpi() const { return yDpi; }
  int32_t getQuality() const { return quality; }
  int32_t getCompression() const { return compression; }
  uint32_t getBackground() const { return background; }
  const char* getPagesPath() const { return pagesPath; }
  bool hasSourceImage() const { return sourceImage != nullptr; }
  const CxImage* getSourceImage() const { return sourceImage; }

  // Loads a BMP file (or any format the image kit detects) as the new source image.
  // 1 when loaded; 0 when the file does not exist (the writer is unchanged) or does not
  // decode (the source image is then an image without pixels).
  int32_t openSource(const char* path);

  // Writes the source image in the format of the path's extension, then deletes it.
  // 1 when a writer ran; 0 without a source image or when the path has no absolute form
  // within 259 characters (nothing is written; the source image is deleted).
  int32_t writeFile(const char* path);

  // Writers, one per format, each given the absolute output path; each returns 1.
  int32_t writeTiff(const char* path);
  int32_t writeBmp(const char* path);
  int32_t writeJpeg(const char* path);
  int32_t writePng(const char* path);
  int32_t writeGif(const char* path);
  int32_t writePcx(const char* path);
  int32_t writeEmf(const char* path);
  int32_t writeWmf(const char* path);

  // Multi-page TIFF: names the file (its absolute form; a path without one within 259
  // characters clears the name, so that no page goes to a file that was not asked for).
  void setPagesFile(const char* path);
  // Appends the BMP as the next page. 0 without a path or without a pages name, else 1,
  // whether or not the page could be appended.
  int32_t addPage(const char* bmpPath);
  // Ends the multi-page file; always 1.
  int32_t closePages();

 private:
  // Applies the compression map to `image`: may change `bitsPerPixel` or make the image
  // gray, runs the depth step unless the map skips it, and gives the TIFF Compression
  // value to write.
  uint32_t prepareTiffPage(CxImage& image);
  // Reduces `image` to `bitsPerPixel` (1: black and white; 4 and 8: octree palette).
  void depthStep(CxImage& image);
  // Gray rule, depth step and resolution shared by the BMP, PNG, PCX and GIF writers.
  void preparePaletteFormat(CxImage& image);
  void releasePages();

  int32_t bitsPerPixel;
  int32_t xDpi;
  int32_t yDpi;
  int32_t quality;
  int32_t compression;
  int32_t grayscale;
  uint32_t background;
  char pagesPath[kPathSize];
  std::FILE* pagesFile;
  StdioImageStream* pagesStream;
  CxImage* sourceImage;
  CxImageTIF* pageImage;
};
