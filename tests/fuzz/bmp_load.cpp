// Feeds arbitrary bytes to the image kit's loader as a BMP file (with the fall-back to
// format detection), and runs the operations the image writer applies to what loads.
#include "imagekit/CxImage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CxImage image;
  if (!image.loadFromMemory(data, size, CXIMAGE_FORMAT_BMP)) return 0;
  // Keep the follow-up work small: the loader is what is under test.
  if (static_cast<uint64_t>(image.imageWidth()) * image.imageHeight() <= 1u << 16) {
    image.convertToGray();
    image.DecreaseBpp(1, false);
  }
  return 0;
}
