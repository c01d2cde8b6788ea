// Wide text to the system's 8-bit code page. The system code page is UTF-8.
#pragma once

#include "platform/wintypes.h"

inline constexpr UINT CP_ACP = 0;  // the system's ANSI code page (UTF-8 here)
inline constexpr UINT CP_UTF8 = 65001;

// Converts `wide` (`wideLength` characters, or up to and with its terminating zero when
// -1) into `out` of `outSize` bytes. The values 0xDC80 to 0xDCFF, which stand for bytes
// of 8-bit text that were not UTF-8, become those bytes 0x80 to 0xFF again. A character
// that UTF-8 cannot carry (any other surrogate or a value above U+10FFFF) becomes the
// default character: `defaultChar[0]` when given,
// else '?'; `usedDefault`, when given, tells whether that happened. Returns the number of
// bytes written (the zero included when `wideLength` is -1); with `outSize` 0 the number
// needed. When the text does not fit, returns 0 and leaves `out` holding an empty text
// (when it has room for one): a cut name is never handed on. Other code pages give 0.
int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* wide, int wideLength, char* out,
                        int outSize, const char* defaultChar, BOOL* usedDefault);
