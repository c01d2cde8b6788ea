// Internal interface between CxImage and its format codecs: one decoder and one encoder
// per format, each in a file of its own, all working on a CxDib.
#pragma once

#include "imagekit/CxImage.h"

#include <cstdio>
#include <string>
#include <vector>

class StdioImageStream;
struct tiff;

// Random-access bytes to decode from: a memory block or an open file.
class CxByteSource {
 public:
  virtual ~CxByteSource() = default;
  virtual uint64_t size() const = 0;
  // Reads exactly n bytes at offset; false when they are not all there.
  virtual bool readAt(uint64_t offset, void* dst, size_t n) = 0;
  // The whole content in memory when the source has it there, else null.
  virtual const uint8_t* contiguous() const { return nullptr; }
  // The open file's descriptor when the bytes are a whole regular file, else -1.
  virtual int fileDescriptor() const { return -1; }
};

class CxMemorySource : public CxByteSource {
 public:
  CxMemorySource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint64_t size() const override { return m_size; }
  bool readAt(uint64_t offset, void* dst, size_t n) override;
  const uint8_t* contiguous() const override { return m_data; }

 private:
  const uint8_t* m_data;
  size_t m_size;
};

class CxFileSource : public CxByteSource {
 public:
  // Takes the file's size once; the file stays owned by the caller.
  explicit CxFileSource(std::FILE* file);
  uint64_t size() const override { return m_size; }
  bool readAt(uint64_t offset, void* dst, size_t n) override;
  int fileDescriptor() const override { return m_regular ? fileno(m_file) : -1; }

 private:
  std::FILE* m_file;
  bool m_regular = false;
  uint64_t m_size = 0;
  uint64_t m_pos = UINT64_MAX;
};

namespace cximage {

// Reads the whole source into `out` unless it is in memory already; returns the bytes or
// null (with `err`) when it cannot be read.
const uint8_t* wholeContent(CxByteSource& src, std::vector<uint8_t>& out, std::string& err);

// Largest picture a compressed format may claim for `inputBytes` of input: the codecs
// refuse more, so that a tiny hostile file cannot make them allocate gigabytes.
uint64_t maxDecodedBytes(uint64_t inputBytes);

// Decoders: fill `dib` (a fresh one) on success; on failure `err` says why and `dib` is
// left empty.
bool decodeBmp(CxByteSource& src, CxDib& dib, std::string& err);
bool decodePcx(CxByteSource& src, CxDib& dib, std::string& err);
bool decodeTiff(CxByteSource& src, CxDib& dib, std::string& err);
bool decodeJpeg(CxByteSource& src, CxDib& dib, std::string& err);
bool decodePng(CxByteSource& src, CxDib& dib, std::string& err);
bool decodeGif(CxByteSource& src, CxDib& dib, std::string& err);

// Encoders write the whole image to an open file.
bool encodeBmp(const CxDib& dib, std::FILE* file, std::string& err);
bool encodePcx(const CxDib& dib, std::FILE* file, std::string& err);
bool encodeJpeg(const CxDib& dib, std::FILE* file, int quality, uint32_t options, std::string& err);
bool encodePng(const CxDib& dib, std::FILE* file, std::string& err);
bool encodeGif(const CxDib& dib, std::FILE* file, std::string& err);

// TIFF pages. A page of a multi-page file has a page number from 1; 0 means a single page.
struct TiffPage {
  uint16_t compression = 1;
  int quality = 75;
  int pageNumber = 0;
};
// Opens libtiff over the stream ("w" for a new file, "a" to append pages).
tiff* openTiffStream(StdioImageStream* stream, const char* mode, std::string& err);
// Writes the fields and strips of one page and its directory. A 1-bit page whose palette
// entry 0 is darker than entry 1 is first turned into the equal picture with the entries
// swapped and the bits inverted, so that 0 bits are the lighter colour.
bool writeTiffPage(tiff* tif, CxDib& dib, const TiffPage& page, std::string& err);
// Drops the page being written, so that closing the writer after a failed page does not
// write its directory.
void discardTiffPage(tiff* tif);

// Format of the bytes by their signature, 0 when none is recognised.
uint32_t detectFormat(const uint8_t* head, size_t n);

}  // namespace cximage
