// The text of drawings to UTF-8: code pages, \U+ and \M+ forms.
#include "drawingkit/core/OdDrawingText.h"

#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/utf8.h"

int odHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

long odHex4(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int d = odHexDigit(s[i + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

long odUnicodeEscapeAt(std::string_view s, std::size_t p) {
  if (p + 7 > s.size() || s[p] != '\\' || (s[p + 1] != 'U' && s[p + 1] != 'u') || s[p + 2] != '+')
    return -1;
  return odHex4(s, p + 3);
}

char32_t odMultiByteCharacter(int page, long code) {
  static const char* const names[] = {nullptr, "CP932", "BIG5", "CP949", "JOHAB", "GBK"};
  if (page < 1 || page > 5 || code < 0) return U'\uFFFD';
  iconv_t cd = iconv_open("UTF-32LE", names[page]);
  if (cd == reinterpret_cast<iconv_t>(-1)) return U'\uFFFD';
  char in[2] = {static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
  char out[8] = {};
  char* ip = in;
  char* op = out;
  size_t il = code > 0xFF ? 2 : 1, ol = sizeof out;
  if (il == 1) in[0] = in[1];
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || op - out != 4) return U'\uFFFD';
  return static_cast<char32_t>(static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8 |
                               static_cast<uint8_t>(out[2]) << 16 |
                               static_cast<uint8_t>(out[3]) << 24);
}

namespace {

// Windows-1252, the code page of most drawings, converted here directly: 0x80-0x9F by
// this table, 0xA0-0xFF are U+00A0-U+00FF. Unassigned bytes become U+FFFD.
std::string ansi1252ToUtf8(std::string_view raw) {
  static const uint16_t kHigh[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  out.reserve(raw.size() + raw.size() / 2);
  for (unsigned char c : raw) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    const unsigned cp = c < 0xA0 ? kHigh[c - 0x80] : c;
    if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Texts are checked eight bytes at a time: a byte of 0x80 or more has its top bit set, and
// a backslash is the byte that xor with a backslash leaves zero.
constexpr uint64_t kOnes = 0x0101010101010101ull, kTops = 0x8080808080808080ull;

uint64_t word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

bool plainAscii(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    const uint64_t w = word(s.data() + i), x = w ^ (kOnes * '\\');
    if ((w | ((x - kOnes) & ~x)) & kTops) return false;
  }
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80 || s[i] == '\\') return false;
  }
  return true;
}

bool hasHighBytes(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8)
    if (word(s.data() + i) & kTops) return true;
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return true;
  }
  return false;
}

}  // namespace

std::string odDecodeUnicodeEscapes(std::string_view s) {
  // Escapes begin with a backslash: the text between backslashes is copied in runs.
  size_t i = s.find('\\');
  if (i == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  out.append(s.data(), i);
  while (i < s.size()) {
    if (s[i] != '\\') {
      const size_t slash = std::min(s.find('\\', i), s.size());
      out.append(s.data() + i, slash - i);
      i = slash;
      continue;
    }
    long c = odUnicodeEscapeAt(s, i);
    if (c <= 0) {  // \U+0000 stays text: the model's text holds no NUL
      out += s[i++];
      continue;
    }
    i += 7;
    if (c >= 0xD800 && c < 0xDC00) {
      long lo = odUnicodeEscapeAt(s, i);
      if (lo >= 0xDC00 && lo < 0xE000) {
        i += 7;
        appendUtf8OrReplacement(
            out, static_cast<char32_t>(0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00)));
        continue;
      }
      c = 0xFFFD;
    } else if (c >= 0xDC00 && c < 0xE000) {
      c = 0xFFFD;
    }
    appendUtf8OrReplacement(out, static_cast<char32_t>(c));
  }
  return out;
}

std::string OdDrawingTextDecoder::decode(std::string_view raw) const {
  if (plainAscii(raw)) return std::string(raw);
  if (utf8) {
    // Invalid sequences become U+FFFD, so the model only ever holds valid UTF-8.
    std::string clean = hasHighBytes(raw) ? odWideToUtf8(odUtf8ToWide(raw)) : std::string(raw);
    return odDecodeUnicodeEscapes(clean);
  }
  if (codePage == CP_ANSI_1252) {
    std::string out = hasHighBytes(raw) ? ansi1252ToUtf8(raw) : std::string(raw);
    return out.find('\\') != std::string::npos ? odDecodeUnicodeEscapes(out) : out;
  }
  return odWideToUtf8(odNarrowToWide(raw, codePage));
}
