// Small pixel loops shared by the codecs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cximage {

// Copies `pixels` 3-byte pixels from src to dst with the first and third byte exchanged
// (blue-green-red to red-green-blue and back). src and dst do not overlap.
void swapRedBlue(uint8_t* dst, const uint8_t* src, size_t pixels);

}  // namespace cximage
