#include "imagekit/codecs/Codecs.h"

#include <cstring>
#include <new>

namespace cximage {

uint32_t detectFormat(const uint8_t* h, size_t n) {
  if (h == nullptr) return CXIMAGE_FORMAT_UNKNOWN;
  if (n >= 2 && h[0] == 'B' && h[1] == 'M') return CXIMAGE_FORMAT_BMP;
  if (n >= 4 && ((h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0) ||
                 (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43))))
    return CXIMAGE_FORMAT_TIF;
  if (n >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return CXIMAGE_FORMAT_JPG;
  if (n >= 8 && std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0) return CXIMAGE_FORMAT_PNG;
  if (n >= 6 && (std::memcmp(h, "GIF87a", 6) == 0 || std::memcmp(h, "GIF89a", 6) == 0))
    return CXIMAGE_FORMAT_GIF;
  // PCX: manufacturer 10, a known version, run-length or no encoding, a depth it can have.
  if (n >= 4 && h[0] == 10 && (h[1] <= 5 && h[1] != 1) && h[2] <= 1 &&
      (h[3] == 1 || h[3] == 2 || h[3] == 4 || h[3] == 8))
    return CXIMAGE_FORMAT_PCX;
  return CXIMAGE_FORMAT_UNKNOWN;
}

const uint8_t* wholeContent(CxByteSource& src, std::vector<uint8_t>& out, std::string& err) {
  if (const uint8_t* p = src.contiguous()) return p;
  const uint64_t n = src.size();
  if (n == 0) {
    err = "empty file";
    return nullptr;
  }
  try {
    out.resize(static_cast<size_t>(n));
  } catch (const std::exception&) {
    err = "out of memory";
    return nullptr;
  }
  if (!src.readAt(0, out.data(), out.size())) {
    err = "cannot read the file";
    return nullptr;
  }
  return out.data();
}

uint64_t maxDecodedBytes(uint64_t inputBytes) {
  // Compressed formats reach ratios in the hundreds on plain drawings; beyond this bound
  // a file is taken as hostile rather than allocating what it claims.
  const uint64_t bound = (uint64_t(256) << 20) + inputBytes * 2048;
  return bound < CxDib::kMaxPixelBytes ? bound : CxDib::kMaxPixelBytes;
}

}  // namespace cximage
