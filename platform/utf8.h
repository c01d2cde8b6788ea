// UTF-8 encoding shared by every layer that turns code points into text.
#pragma once

#include <string>

// Appends the UTF-8 form of the code point `c`. A value that UTF-8 cannot carry (a
// surrogate, or a value above U+10FFFF) appends nothing and gives false.
bool appendUtf8(std::string& out, char32_t c);

// As appendUtf8, with U+FFFD standing in for a value that UTF-8 cannot carry.
inline void appendUtf8OrReplacement(std::string& out, char32_t c) {
  if (!appendUtf8(out, c)) appendUtf8(out, U'\uFFFD');
}
