/*
 * Swaps the first and third byte of each 3-byte pixel. On x86 with SSSE3, detected once at
 * start-up, a byte shuffle handles five pixels per 16-byte load and store, and the plain loop
 * takes the rest.
 */
#include "imagekit/codecs/PixelOps.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CXIMAGE_HAVE_SSSE3_PATH 1
#endif

namespace cximage {
namespace {

void swapScalar(uint8_t* dst, const uint8_t* src, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
  }
}

#ifdef CXIMAGE_HAVE_SSSE3_PATH
// Five pixels per 16-byte shuffle; the 16th byte written is rewritten by the next step.
__attribute__((target("ssse3"))) void swapSsse3(uint8_t* dst, const uint8_t* src, size_t pixels) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  size_t i = 0;
  // The load reads 16 bytes from pixel i, so the loop runs only while six pixels remain: 10 pixels
  // give one shuffle plus 5 scalar pixels.
  for (; i + 6 <= pixels; i += 5) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm_shuffle_epi8(v, order));
  }
  swapScalar(dst + 3 * i, src + 3 * i, pixels - i);
}

const bool g_haveSsse3 = __builtin_cpu_supports("ssse3");
#endif

}  // namespace

void swapRedBlue(uint8_t* dst, const uint8_t* src, size_t pixels) {
#ifdef CXIMAGE_HAVE_SSSE3_PATH
  if (g_haveSsse3) {
    swapSsse3(dst, src, pixels);
    return;
  }
#endif
  swapScalar(dst, src, pixels);
}

}  // namespace cximage
