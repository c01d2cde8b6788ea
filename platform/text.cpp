/*
 * Copies, appends and formats text into fixed char buffers, and each call reports by its result
 * whether the whole text fitted.
 */
#include "platform/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

bool copyText(char* dst, std::size_t size, const char* src) {
  if (dst == nullptr || src == nullptr || size == 0) return false;
  const std::size_t len = std::strlen(src);
  if (len >= size) return false;
  std::memmove(dst, src, len + 1);
  return true;
}

bool appendText(char* dst, std::size_t size, const char* src) {
  if (dst == nullptr || src == nullptr || size == 0) return false;
  // strnlen stops at size, so a dst with no zero in its buffer is refused instead of being read
  // past.
  const std::size_t have = strnlen(dst, size);
  if (have >= size) return false;
  const std::size_t add = std::strlen(src);
  // The room left counts the zero, so a buffer of size 8 holding 5 characters takes at most 2
  // more.
  if (add >= size - have) return false;
  std::memmove(dst + have, src, add + 1);
  return true;
}

bool formatText(char* dst, std::size_t size, const char* format, ...) {
  if (dst == nullptr || size == 0 || format == nullptr) return false;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(dst, size, format, args);
  va_end(args);
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    dst[0] = '\0';
    return false;
  }
  return true;
}
