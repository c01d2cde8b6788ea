#pragma once
// The text of drawings to the model's UTF-8: one decoder for every reader and the
// renderer.
//
// Drawings before 2007 hold 8-bit text in the code page the drawing names; later ones
// hold UTF-8. Both may hold \U+XXXX for characters outside that encoding, and \M+nXXXX
// for a double-byte character of an East Asian code page. The model keeps UTF-8 with the
// \U+ forms decoded.

#include <cstddef>
#include <string>
#include <string_view>

#include "drawingkit/core/OdString.h"

struct OdDrawingTextDecoder {
  bool utf8 = false;                     // the drawing's text is UTF-8 (2007 and later)
  OdCodePageId codePage = CP_ANSI_1252;  // otherwise: the drawing's code page

  std::string decode(std::string_view raw) const;
};

// The value of the hexadecimal digit, -1 for another character.
int odHexDigit(char c);
// Four hexadecimal digits at s[i]; -1 when they are not there.
long odHex4(std::string_view s, std::size_t i);
// The character of a \U+XXXX form (U in either case) at s[p]; -1 when none starts there.
long odUnicodeEscapeAt(std::string_view s, std::size_t p);
// The character of \M+nXXXX: code XXXX of code page n (1 Japanese, 2 Chinese traditional,
// 3 Korean Wansung, 4 Korean Johab, 5 Chinese simplified); U+FFFD when it has none.
char32_t odMultiByteCharacter(int page, long code);

// Replaces every \U+XXXX (four hexadecimal digits) in UTF-8 text by the character, a pair
// of escaped surrogates by the one character they encode, a lone surrogate by U+FFFD.
std::string odDecodeUnicodeEscapes(std::string_view utf8);
