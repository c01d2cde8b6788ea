/*
 * Converts DXF text values to UTF-8. Plain ASCII without backslashes is returned as is. UTF-8 text
 * has its invalid bytes replaced, then its \U+XXXX escapes decoded. Other text is converted from
 * its code page, with no escape decoding.
 */
#include "drawingkit/dxf/DxfText.h"
#include "platform/utf8.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character of a \U+XXXX form at `p`, or -1 when there is none.
long escapeAt(std::string_view s, size_t p) {
  // An escape takes seven characters: backslash, U or u, plus, and four hex digits. For example,
  // "\U+00E9" gives 0xE9.
  if (p + 7 > s.size() || s[p] != '\\' || (s[p + 1] != 'U' && s[p + 1] != 'u') || s[p + 2] != '+')
    return -1;
  long v = 0;
  for (size_t i = p + 3; i < p + 7; ++i) {
    int h = hexValue(s[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

bool plainAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\\') return false;
  }
  return true;
}

bool hasHighBytes(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

}  // namespace

std::string decodeUnicodeEscapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    long c = escapeAt(s, i);
    if (c < 0) {
      out += s[i++];
      continue;
    }
    i += 7;
    // A high surrogate followed by an escaped low surrogate makes one character. For example,
    // \U+D83D\U+DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c < 0xDC00) {
      long lo = escapeAt(s, i);
      if (lo >= 0xDC00 && lo < 0xE000) {
        i += 7;
        appendUtf8OrReplacement(out, static_cast<char32_t>(0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00)));
        continue;
      }
      // A lone surrogate becomes U+FFFD. The escape that follows it is left for the next loop
      // pass.
      c = 0xFFFD;
    } else if (c >= 0xDC00 && c < 0xE000) {
      c = 0xFFFD;
    }
    appendUtf8OrReplacement(out, static_cast<char32_t>(c));
  }
  return out;
}

std::string DxfTextDecoder::decode(std::string_view raw) const {
  // A backslash also fails this test, so text holding escapes is decoded.
  if (plainAscii(raw)) return std::string(raw);
  if (utf8) {
    // Invalid sequences become U+FFFD, so the model only ever holds valid UTF-8.
    std::string clean = hasHighBytes(raw) ? odWideToUtf8(odUtf8ToWide(raw)) : std::string(raw);
    return decodeUnicodeEscapes(clean);
  }
  return odWideToUtf8(odNarrowToWide(raw, codePage));
}
