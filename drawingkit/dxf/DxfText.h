#pragma once
// Text values of DXF files to the model's UTF-8.
//
// Files before 2007 hold 8-bit text in the code page of their $DWGCODEPAGE; later files
// hold UTF-8. Both may hold \U+XXXX for characters outside that encoding. The model
// keeps UTF-8 with those forms decoded.

#include <string>
#include <string_view>

#include "drawingkit/core/OdString.h"

struct DxfTextDecoder {
  bool utf8 = false;                        // the file's text is UTF-8 (2007 and later)
  OdCodePageId codePage = CP_ANSI_1252;     // otherwise: the file's code page

  std::string decode(std::string_view raw) const;
};

// Replaces every \U+XXXX (four hexadecimal digits) in UTF-8 text by the character,
// a pair of escaped surrogates by the one character they encode.
std::string decodeUnicodeEscapes(std::string_view utf8);
