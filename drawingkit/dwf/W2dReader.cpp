/*
 * Parses a W2D drawing stream byte by byte and hands each drawing primitive, in logical
 * coordinates, to a SheetBuilder. A Reader dispatches on single-byte opcodes, whose operands come
 * as readable ASCII, 32-bit relative or 16-bit relative binary values, on parenthesised extended
 * ASCII opcodes and on braced extended binary opcodes. A State shared across opcodes carries the
 * colour, colour map, fill, visibility, weight, layer, linetype, font and current point.
 * Compressed runs are expanded into a buffer that a nested Reader reads with the same State and
 * sheet. Short or inconsistent data throws OdError, and opcodes that are not interpreted are
 * stepped over and counted as skipped.
 */
#include "drawingkit/dwf/W2dReader.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drawingkit/core/OdError.h"
#include "drawingkit/render/ExRasterModule.h"
#include "drawingkit/render/StandardPalettes.h"
#include "platform/utf8.h"

namespace dwf {

namespace {

// Angle operands are integers in 65,536ths of a turn, so with kAngleUnit a value of 16384 becomes
// kPi / 2 radians.
constexpr double kPi = 3.14159265358979323846;
// Angles come in 65,536ths of a full turn.
constexpr double kAngleUnit = 2 * kPi / 65536.0;
// runExpanded refuses any Reader deeper than this. The top-level Reader is depth 0, so at most
// four compressed runs can nest inside each other, which bounds the recursion.
constexpr int kMaxNesting = 4;  // compressed runs inside compressed runs

// Thrown whenever an operand, a count or a closing byte would lie past the end of the data. Every
// read is checked against the end first, so the reader throws rather than read beyond it.
[[noreturn]] void truncated() {
  throw OdError(eUnexpectedEndOfData, OdString(L"W2D stream ends inside an opcode"));
}
// Used when the bytes are present but cannot be a valid opcode or operand; `what` becomes part of
// the message.
[[noreturn]] void badData(const char* what) {
  throw OdError(eInvalidInput, OdString::fromUtf8(std::string("W2D stream: ") + what));
}

// These four bytes are skipped between opcodes and around readable operands.
bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Little-endian numbers of the binary operands; colours are stored R, G, B, A (0xRRGGBBAA).
uint32_t le32(const uint8_t* q) {
  // Example: the bytes 01 02 00 00 give 0x201, which is 513.
  return static_cast<uint32_t>(q[0]) | static_cast<uint32_t>(q[1]) << 8 |
         static_cast<uint32_t>(q[2]) << 16 | static_cast<uint32_t>(q[3]) << 24;
}
// Unlike le32, this keeps the stored byte order, so R, G, B, A land as 0xRRGGBBAA. Example: FF 00
// 00 80 gives 0xFF000080, which is red at about half opacity.
uint32_t rgbaAt(const uint8_t* q) {
  return static_cast<uint32_t>(q[0]) << 24 | static_cast<uint32_t>(q[1]) << 16 |
         static_cast<uint32_t>(q[2]) << 8 | q[3];
}

// The value of a hexadecimal digit, or -1.
int hexDigit(uint8_t c) {
  // Digits of either case are accepted; any other byte gives -1, which callers use to skip it.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The colour map a stream starts with, 0xRRGGBBAA.
std::vector<uint32_t> defaultColorMap() {
  // Every entry built here is opaque, with alpha 0xFF in the low byte.
  auto rgba = [](unsigned r, unsigned g, unsigned b) {
    return (r << 24) | (g << 16) | (b << 8) | 0xFFu;
  };
  std::vector<uint32_t> m;
  // The four groups add up to exactly 256 entries: 10 + 6·6·6 + 20 + 10.
  m.reserve(256);
  const unsigned first[10][3] = {{0, 0, 0},       {128, 0, 0},    {0, 128, 0},   {128, 128, 0},
                                 {0, 0, 128},     {128, 0, 128},  {0, 128, 128}, {192, 192, 192},
                                 {192, 220, 192}, {166, 202, 240}};
  for (const auto& c : first) m.push_back(rgba(c[0], c[1], c[2]));
  // The cube uses steps of 51, so each channel takes the values 0, 51, 102, 153, 204 and 255.
  for (unsigned r = 0; r < 6; ++r)
    for (unsigned g = 0; g < 6; ++g)
      for (unsigned b = 0; b < 6; ++b) m.push_back(rgba(r * 51, g * 51, b * 51));
  const unsigned grays[20] = {0,   13,  26,  40,  53,  67,  80,  93,  107, 120,
                              134, 147, 161, 174, 187, 201, 214, 228, 241, 255};
  for (unsigned g : grays) m.push_back(rgba(g, g, g));
  const unsigned last[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
                                {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},
                                {0, 255, 255},   {255, 255, 255}};
  for (const auto& c : last) m.push_back(rgba(c[0], c[1], c[2]));
  return m;
}

// An 8-bit text byte as UTF-8: bytes past ASCII are taken as Latin-1.
void appendByte(std::string& out, uint8_t b) {
  // A byte of 0x80 or more is passed on as the code point of the same value, so it takes more than
  // one byte of UTF-8.
  if (b < 0x80)
    out += static_cast<char>(b);
  else
    appendUtf8(out, b);
}

// A run of readable ASCII operands.
struct Cursor {
  // The reading position moves forward as operands are consumed; `end` is exclusive.
  const uint8_t* p;
  const uint8_t* end;

  bool atEnd() const { return p >= end; }
  void skipWs() {
    while (p < end && isSpace(*p)) ++p;
  }
  // At the end this returns -1, which can never equal a byte value, so tests such as peek() == '"'
  // fail there.
  int peek() const { return p < end ? *p : -1; }
  // Leading blanks are consumed even when the character does not match, so after a failed accept
  // the position stands on the first non-blank byte.
  bool accept(char c) {
    skipWs();
    if (p < end && *p == static_cast<uint8_t>(c)) {
      ++p;
      return true;
    }
    return false;
  }
  // Reads an optional sign and decimal digits. On failure only the blanks have been consumed.
  // Example: " -42," gives -42 and leaves the position on the comma.
  bool readInt(long long& v) {
    skipWs();
    const uint8_t* q = p;
    bool neg = false;
    if (q < end && (*q == '-' || *q == '+')) neg = *q++ == '-';
    if (q >= end || *q < '0' || *q > '9') return false;
    long long x = 0;
    while (q < end && *q >= '0' && *q <= '9') {
      // Once x reaches 2^50, further digits are still consumed but no longer added. x therefore
      // stays below about 10·2^50 and a long digit string cannot overflow.
      if (x < (1LL << 50)) x = x * 10 + (*q - '0');
      ++q;
    }
    p = q;
    v = neg ? -x : x;
    return true;
  }
  // Collects up to 64 number-like bytes and lets strtod parse the longest valid prefix; the
  // position moves only by what strtod used. Example: "1.5e)" gives 1.5 and leaves the position on
  // the 'e'. A non-finite result returns false after the position has moved.
  bool readDouble(double& v) {
    skipWs();
    const uint8_t* q = p;
    std::string s;
    while (
        q < end && s.size() < 64 &&
        ((*q >= '0' && *q <= '9') || *q == '-' || *q == '+' || *q == '.' || *q == 'e' || *q == 'E'))
      s += static_cast<char>(*q++);
    if (s.empty()) return false;
    char* stop = nullptr;
    v = std::strtod(s.c_str(), &stop);
    if (stop == s.c_str()) return false;
    p += stop - s.c_str();
    return std::isfinite(v);
  }
  // "r,g,b,a" as 0xRRGGBBAA, each channel clamped to 0..255: the channels missing after the
  // first are 0 (alpha 255). False when not even the first is there.
  bool readRgba(uint32_t& v) {
    // Example: "255,128" gives the channels {255, 128, 0, 255}, which is 0xFF8000FF. A value such
    // as 300 or -5 is clamped to 255 or 0.
    long long ch[4] = {0, 0, 0, 255};
    if (!readInt(ch[0])) return false;
    for (int k = 1; k < 4; ++k)
      if (!(accept(',') && readInt(ch[k]))) break;
    v = 0;
    for (long long c : ch) v = v << 8 | static_cast<uint32_t>(std::clamp<long long>(c, 0, 255));
    return true;
  }
  // "x,y" (blanks allowed around the comma).
  bool readPoint(Point& pt) {
    // Both coordinates must be integers with a comma between them. If the parse fails partway, the
    // position may already be past x.
    long long x, y;
    if (!readInt(x)) return false;
    if (!accept(',')) return false;
    if (!readInt(y)) return false;
    pt = {double(x), double(y)};
    return true;
  }
  // A text operand: 'quoted' (backslash escapes), "hex UTF-16" or a bare word.
  bool readString(std::string& out) {
    skipWs();
    out.clear();
    if (p >= end) return false;
    if (*p == '\'') {
      ++p;
      while (p < end && *p != '\'') {
        if (*p == '\\' && p + 1 < end) ++p;
        appendByte(out, *p++);
      }
      if (p < end) ++p;
      return true;
    }
    if (*p == '"') {
      ++p;
      unsigned unit = 0;
      int digits = 0;
      char32_t high = 0;
      // Non-hex bytes inside the quotes are skipped, and digits are grouped by four into UTF-16
      // units. Example: "00410042" gives "AB", and the pair D83D DE00 combines into 0x10000 +
      // (0x3D << 10) + 0x200 = 0x1F600.
      while (p < end && *p != '"') {
        const int d = hexDigit(*p++);
        if (d < 0) continue;
        unit = unit * 16 + static_cast<unsigned>(d);
        if (++digits == 4) {
          // A high surrogate is held until the next unit. A following low surrogate combines with
          // it; any other unit resets it, and the held high unit is not written.
          if (unit >= 0xD800 && unit < 0xDC00) {
            high = unit;
          } else if (unit >= 0xDC00 && unit < 0xE000 && high) {
            appendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
            high = 0;
          } else {
            appendUtf8OrReplacement(out, unit);
            high = 0;
          }
          unit = 0;
          digits = 0;
        }
      }
      if (p < end) ++p;
      return true;
    }
    while (p < end && !isSpace(*p) && *p != ')' && *p != '(') appendByte(out, *p++);
    // A bare word stops at a blank or a parenthesis and counts as read only when it is not empty.
    return !out.empty();
  }
  // Unlike readString this also stops at quotes and may return an empty word; callers use it for
  // keys.
  std::string readWord() {
    skipWs();
    std::string w;
    while (p < end && !isSpace(*p) && *p != '(' && *p != ')' && *p != '\'' && *p != '"')
      w += static_cast<char>(*p++);
    return w;
  }
};

// The byte after the ')' that closes an extended ASCII opcode whose '(' stood just before
// `q`; nested parentheses, quoted texts and binary runs inside are stepped over.
const uint8_t* closeOf(const uint8_t* q, const uint8_t* end) {
  int depth = 1;
  while (q < end) {
    const uint8_t c = *q++;
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return q;
    } else if (c == '\'') {
      while (q < end && *q != '\'') q += (*q == '\\') ? 2 : 1;
      if (q >= end) truncated();
      ++q;
    } else if (c == '"') {
      while (q < end && *q != '"') ++q;
      if (q >= end) truncated();
      ++q;
    } else if (c == '{') {
      if (end - q < 4) truncated();
      const uint32_t n = le32(q);
      q += 4;
      // A zero length cannot be stepped over without decoding, so it is refused here.
      if (n == 0) badData("binary run of unknown length inside a readable opcode");
      if (static_cast<size_t>(end - q) < n) truncated();
      q += n;
    }
  }
  truncated();
}

// A binary colour map at `q` (a count byte, 0 meaning 256, then R, G, B, A per entry) that
// must end by `end`; `q` is left after it.
std::vector<uint32_t> binaryMap(const uint8_t*& q, const uint8_t* end, const char* tooLong) {
  // Example: a count byte of 2 needs 8 more bytes, and a count byte of 0 means 256 entries, which
  // need 1024. The division keeps the size check from overflowing.
  const size_t n = *q ? *q : 256;
  ++q;
  if (static_cast<size_t>(end - q) / 4 < n) badData(tooLong);
  std::vector<uint32_t> map(n);
  for (size_t i = 0; i < n; ++i, q += 4) map[i] = rgbaAt(q);
  return map;
}

// How an image's pixels are stored.
enum class ImageFormat { None, Bitonal, Indexed, Mapped, Rgb, Rgba, Encoded };

// Pictures larger than this keep their frame only.
constexpr long long kMaxImagePixels = 16ll << 20;

// An RGBA colour over the white paper, as 0x00RRGGBB.
uint32_t overPaper(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  // Blends each channel over white and rounds: (c·a + 255·(255−a) + 127) / 255. Example: black at
  // a = 128 gives 32512 / 255, which is 127, a mid grey; a = 255 keeps c, and a = 0 gives 255.
  auto mix = [a](uint32_t c) { return (c * a + 255 * (255 - a) + 127) / 255; };
  return mix(r) << 16 | mix(g) << 8 | mix(b);
}
uint32_t overPaper(uint32_t rgba) {
  return overPaper(rgba >> 24, (rgba >> 16) & 0xFF, (rgba >> 8) & 0xFF, rgba & 0xFF);
}

// The width and height a PNG or JPEG file says it has; false when neither is found.
bool encodedSize(const uint8_t* d, size_t n, long long& w, long long& h) {
  // A PNG file stores its width and height big-endian in bytes 16 to 23, inside the first chunk
  // after the 8-byte signature.
  if (n >= 24 && std::memcmp(d, "\x89PNG", 4) == 0) {
    w = (long long)d[16] << 24 | d[17] << 16 | d[18] << 8 | d[19];
    h = (long long)d[20] << 24 | d[21] << 16 | d[22] << 8 | d[23];
    return true;
  }
  // Walks the JPEG segments that follow the two start bytes. Each segment length is big-endian and
  // includes its own two bytes, so the next marker is at i + 2 + len. The start-of-frame markers,
  // 0xC0 to 0xCF except 0xC4, 0xC8 and 0xCC, hold the height at offset 5 and the width at offset
  // 7.
  if (n >= 4 && d[0] == 0xFF && d[1] == 0xD8) {
    size_t i = 2;
    // The condition i + 9 < n makes sure that bytes up to i + 8, the last ones read, exist.
    while (i + 9 < n) {
      if (d[i] != 0xFF) return false;
      const uint8_t m = d[i + 1];
      const size_t len = static_cast<size_t>(d[i + 2] << 8 | d[i + 3]);
      if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
        h = d[i + 5] << 8 | d[i + 6];
        w = d[i + 7] << 8 | d[i + 8];
        return true;
      }
      i += 2 + len;
    }
  }
  return false;
}

// The pixels of an image, rows from the top; null when the data does not hold them.
std::shared_ptr<const DbRasterPixels> decodeImage(ImageFormat kind, int cols, int rows,
                                                  const std::vector<uint32_t>& map,
                                                  const uint8_t* data, size_t size) {
  if (kind == ImageFormat::None || !data) return nullptr;
  if (kind == ImageFormat::Encoded) {
    long long w = 0, h = 0;
    // When the header gives a size that is zero, negative or over the cap, nothing is decoded.
    // When no size can be found, decoding is tried and the decoded size is checked afterwards.
    if (encodedSize(data, size, w, h) && (w <= 0 || h <= 0 || w * h > kMaxImagePixels))
      return nullptr;
    auto decoded = ExRasterModule::decodePicture(data, size);
    if (!decoded || !decoded->valid() ||
        static_cast<long long>(decoded->width) * decoded->height > kMaxImagePixels)
      return nullptr;
    return decoded;
  }
  const size_t w = static_cast<size_t>(cols), h = static_cast<size_t>(rows);
  auto out = std::make_shared<DbRasterPixels>();
  out->width = cols;
  out->height = rows;
  // An index outside the map gives white.
  auto mapped = [&](size_t i) { return i < map.size() ? overPaper(map[i]) : 0xFFFFFFu; };
  switch (kind) {
    case ImageFormat::Bitonal: {
      // Each row is padded to whole bytes and the most significant bit comes first. Example: with
      // w = 10 the stride is 2, and pixel x = 9 is bit 6 of the row's second byte.
      const size_t stride = (w + 7) / 8;
      if (size < stride * h) return nullptr;
      out->pixels.resize(w * h);
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
          out->pixels[y * w + x] = mapped((data[y * stride + x / 8] >> (7 - x % 8)) & 1);
      break;
    }
    case ImageFormat::Indexed:
    case ImageFormat::Mapped:
      // Indexed and mapped pictures use one byte per pixel; which map applies is chosen by the
      // caller.
      if (size < w * h) return nullptr;
      out->pixels.resize(w * h);
      for (size_t i = 0; i < w * h; ++i) out->pixels[i] = mapped(data[i]);
      break;
    case ImageFormat::Rgb:
      // Dividing the size rather than multiplying the pixel count keeps the check from
      // overflowing. The output is packed as 0x00RRGGBB with no alpha.
      if (size / 3 < w * h) return nullptr;
      out->pixels.resize(w * h);
      for (size_t i = 0; i < w * h; ++i)
        out->pixels[i] =
            uint32_t{data[3 * i]} << 16 | uint32_t{data[3 * i + 1]} << 8 | data[3 * i + 2];
      break;
    case ImageFormat::Rgba:
      // Alpha is blended into the pixel over white paper, since the output pixels hold no alpha.
      if (size / 4 < w * h) return nullptr;
      out->pixels.resize(w * h);
      for (size_t i = 0; i < w * h; ++i)
        out->pixels[i] = overPaper(data[4 * i], data[4 * i + 1], data[4 * i + 2], data[4 * i + 3]);
      break;
    // ImageFormat::None and ImageFormat::Encoded were handled above, so reaching here means the
    // kind has no decoder.
    default: return nullptr;
  }
  return out;
}

// One State serves the top-level Reader and every Reader of a compressed run, so attributes and
// the current point set inside a run stay in effect after it.
struct State {
  // When this is 0 or more it overrides rgba: the colour is looked up in map.
  int colorIndex = -1;          // colour given by number, else -1
  uint32_t rgba = 0xFFFFFFFFu;  // 0xRRGGBBAA
  std::vector<uint32_t> map = defaultColorMap();
  // Tells whether the current map matches a standard palette. Only then can indexed colours be
  // kept as colour indices.
  bool mapStandard = false;
  bool fill = false;
  bool visible = true;
  double weight = 0;
  OdDbLayerTableRecord* layer = nullptr;
  OdDbLinetypeTableRecord* linetype = nullptr;
  // Each (DashPattern that gives on/off values is appended here. A later lookup by number assigns
  // on every match, so the last definition of a number wins.
  std::vector<std::pair<long long, std::vector<double>>> dashPatterns;
  TextFont font;
  // Relative binary points add their deltas to this point; readable points, 'O' and the image
  // corners replace or move it.
  double cx = 0, cy = 0;  // current point for relative coordinates
};

class Reader {
 public:
  // `depth` is 0 for the top-level stream and one more for each compressed run it sits in.
  Reader(const uint8_t* data, size_t size, State& st, SheetBuilder& sheet, const W2dOptions& opt,
         int depth)
      : m_p(data), m_end(data + size), m_st(st), m_sheet(sheet), m_opt(opt), m_depth(depth) {}

  // Reads opcodes to the end of the data; false when the end-of-data opcode was met.
  bool run() {
    // A Reader over a compressed run returns from here at the end of the expanded buffer, and the
    // outer Reader then carries on.
    while (m_p < m_end) {
      const uint8_t op = *m_p++;
      if (isSpace(op)) continue;
      if (!dispatch(op)) return false;
    }
    return true;
  }

 private:
  // --- binary operands ---
  void need(size_t n) const {
    // Compares against the bytes left rather than forming m_p + n, so a huge n cannot wrap the
    // pointer.
    if (static_cast<size_t>(m_end - m_p) < n) truncated();
  }
  uint8_t u8() {
    need(1);
    return *m_p++;
  }
  uint16_t u16() {
    need(2);
    // Little-endian: the first byte is the low one.
    const uint16_t v = static_cast<uint16_t>(m_p[0] | m_p[1] << 8);
    m_p += 2;
    return v;
  }
  int16_t s16() { return static_cast<int16_t>(u16()); }
  uint32_t u32() {
    need(4);
    const uint32_t v = le32(m_p);
    m_p += 4;
    return v;
  }
  uint32_t rgba() {
    need(4);
    const uint32_t v = rgbaAt(m_p);
    m_p += 4;
    return v;
  }
  int32_t s32() { return static_cast<int32_t>(u32()); }
  // A count byte, zero meaning that 256 plus an unsigned short follows.
  size_t count() {
    const uint8_t b = u8();
    return b ? b : 256 + static_cast<size_t>(u16());
  }
  // A count of items of `bytes` each, checked against what the data still holds.
  size_t itemCount(size_t bytes) {
    const size_t n = count();
    if (n > static_cast<size_t>(m_end - m_p) / bytes) truncated();
    return n;
  }
  // The deltas accumulate into the current point, so each point of a polyline is relative to the
  // one before it.
  Point rel32() {
    const double dx = s32(), dy = s32();
    m_st.cx += dx;
    m_st.cy += dy;
    return {m_st.cx, m_st.cy};
  }
  Point rel16() {
    const double dx = s16(), dy = s16();
    m_st.cx += dx;
    m_st.cy += dy;
    return {m_st.cx, m_st.cy};
  }
  // Readable points are absolute: they replace the current point, so a later relative point starts
  // from here.
  Point absolute(Point p) {
    m_st.cx = p.x;
    m_st.cy = p.y;
    return p;
  }

  // The three forms of a coordinate operand: readable "x,y" (the opcode a capital letter),
  // and relative binary pairs of 32 bits (a small letter) or 16 bits (a control byte).
  // Only opcodes that follow this rule ask for their form.
  enum class Form { Ascii, Wide, Narrow };
  // Example: 'L' is readable, 'l' uses 32-bit relative pairs, and 0x0C uses 16-bit relative pairs.
  static Form formOf(uint8_t op) {
    if (op >= 'A' && op <= 'Z') return Form::Ascii;
    return op >= 'a' && op <= 'z' ? Form::Wide : Form::Narrow;
  }
  static size_t pointBytes(Form f) { return f == Form::Wide ? 8 : 4; }
  Point point(Form f) {
    if (f == Form::Ascii) return asciiPoint();
    return f == Form::Wide ? rel32() : rel16();
  }
  // A count of points, checked against the bytes left.
  size_t pointCount(Form f) { return f == Form::Ascii ? asciiCount() : itemCount(pointBytes(f)); }

  // --- readable operands in the main stream ---
  Cursor cursor() const { return Cursor{m_p, m_end}; }
  // Works on a copy of the cursor, so m_p moves only on success. Data that simply ends gives
  // truncated; anything else gives badData.
  long long asciiInt() {
    Cursor c = cursor();
    long long v;
    if (!c.readInt(v)) {
      if (c.atEnd()) truncated();
      badData("number expected");
    }
    m_p = c.p;
    return v;
  }
  // A readable "x,y" pair; `what` names it when it is not there.
  Point asciiPair(const char* what) {
    Cursor c = cursor();
    Point pt;
    if (!c.readPoint(pt)) {
      if (c.atEnd()) truncated();
      badData(what);
    }
    m_p = c.p;
    return pt;
  }
  // A readable point, which becomes the current point.
  Point asciiPoint() { return absolute(asciiPair("point expected")); }
  // A readable count of points, at least three bytes each.
  size_t asciiCount() {
    // Each readable point takes at least three bytes, for example "1,2". Example: with 10 bytes
    // left a count of at most 10 / 3 + 1 = 4 is accepted.
    const long long n = asciiInt();
    if (n < 0) badData("negative count");
    if (static_cast<unsigned long long>(n) > static_cast<size_t>(m_end - m_p) / 3 + 1) truncated();
    return static_cast<size_t>(n);
  }

  // --- attributes ---
  // False when the current colour or visibility draws nothing.
  bool attributes(Attributes& a) const {
    // Nothing is drawn when invisible or when alpha is 0. An index past the end of the map gives
    // opaque white, 0xFFFFFFFF.
    if (!m_st.visible) return false;
    uint32_t rgba = m_st.rgba;
    if (m_st.colorIndex >= 0)
      rgba = static_cast<size_t>(m_st.colorIndex) < m_st.map.size() ? m_st.map[m_st.colorIndex]
                                                                    : 0xFFFFFFFFu;
    const uint8_t alpha = rgba & 0xFF;
    if (alpha == 0) return false;
    // The colour index is kept only for indices 1 to 255, with the option set and a standard map.
    // Otherwise the top 24 bits become the RGB colour. Example: 0xFF000080 gives RGB 0xFF0000 with
    // transparency 255 − 128 = 127.
    if (m_st.colorIndex >= 1 && m_st.colorIndex <= 255 && m_opt.preserveColorIndices &&
        m_st.mapStandard)
      a.color = OdCmColor::byIndex(static_cast<int16_t>(m_st.colorIndex));
    else
      a.color = OdCmColor::byRgb(static_cast<int32_t>(rgba >> 8));
    a.transparency = static_cast<uint8_t>(255 - alpha);
    a.lineWeight = m_st.weight;
    a.layer = m_st.layer;
    a.linetype = m_st.linetype;
    return true;
  }
  // An empty map is ignored and the previous map stays, so a map opcode that reads no entries
  // changes nothing.
  void setColorMap(std::vector<uint32_t> map) {
    if (map.empty()) return;
    m_st.map = std::move(map);
    m_st.mapStandard = isStandardColorMap(m_st.map.data(), m_st.map.size());
  }
  void countRead(const std::string& name) {
    if (m_opt.counts) m_opt.counts->countRead(name);
  }
  void countSkipped(const std::string& name) {
    if (m_opt.counts) m_opt.counts->countSkipped(name);
  }
  // Extended ASCII opcodes are counted under "(Name", for example "(Color".
  static std::string tag(const std::string& name) { return "(" + name; }
  // Example: hexName(0x8C, 2) gives "0x8C", and hexName(0x11, 4) gives "0x0011".
  static std::string hexName(unsigned op, int digits) {
    static const char* hex = "0123456789ABCDEF";
    std::string s = "0x";
    for (int i = digits - 1; i >= 0; --i) s += hex[(op >> (4 * i)) & 0xF];
    return s;
  }
  // A single-byte opcode's name: the letter, or the byte in hexadecimal.
  static std::string opName(uint8_t op) {
    // Printable bytes are named by the character itself; blanks, control bytes and bytes of 0x7F
    // or more are named in hexadecimal.
    return op > 0x20 && op < 0x7F ? std::string(1, static_cast<char>(op)) : hexName(op, 2);
  }

  // --- drawing ---
  void drawPolyline(std::vector<Point>& pts) {
    Attributes a;
    // A fill needs at least three points, so a filled state with two points still draws an
    // outline.
    if (attributes(a)) m_sheet.polyline(a, pts, m_st.fill && pts.size() >= 3);
  }
  void drawTriangles(std::vector<Point>& pts) {
    Attributes a;
    if (attributes(a)) m_sheet.triangleStrip(a, pts);
  }
  void drawMarkers(std::vector<Point>& pts) {
    Attributes a;
    if (attributes(a)) m_sheet.markers(a, pts);
  }
  void drawLine(Point p0, Point p1) {
    Attributes a;
    if (attributes(a)) m_sheet.line(a, p0, p1);
  }
  void drawCircle(Point c, double r, double a0, double a1) {
    Attributes a;
    if (attributes(a)) m_sheet.circle(a, c, r, a0, a1, m_st.fill);
  }
  void drawEllipse(Point c, double rh, double rv, double a0, double a1, double tilt) {
    Attributes a;
    if (attributes(a)) m_sheet.ellipse(a, c, rh, rv, a0, a1, tilt, m_st.fill);
  }
  void drawContours(std::vector<Point>& pts, std::vector<size_t>& counts) {
    Attributes a;
    if (attributes(a)) m_sheet.contours(a, pts, counts);
  }
  void drawGouraud(std::vector<Point>& pts, std::vector<uint32_t>& colours, bool line) {
    // Unlike the other draw helpers, this does not stop when the current colour is transparent,
    // because each vertex carries its own colour.
    if (!m_st.visible || pts.empty()) return;
    Attributes a;
    attributes(a);  // the layer, weight and pattern; the colours are the vertices' own
    if (line)
      m_sheet.gouraudLine(a, pts, colours);
    else
      m_sheet.gouraudStrip(a, pts, colours);
  }
  void drawText(Point at, const std::string& s) {
    Attributes a;
    if (attributes(a)) m_sheet.text(a, at, s, m_st.font);
  }
  void drawBezier(Point start, const std::vector<Point>& ctrl) {
    // The vertices are charged even when nothing is drawn. Each full triple of control points, one
    // cubic, gives 16 points at t = 1/16 to 1. Example: 6 control points make 2 cubics, so 32
    // vertices are charged and pts ends with 33 points including the start. A trailing group of
    // fewer than three is ignored.
    m_sheet.chargeVertices(ctrl.size() / 3 * 16);  // the chords' points, before they are made
    std::vector<Point> pts{start};
    Point p0 = start;
    for (size_t i = 0; i + 2 < ctrl.size(); i += 3) {
      const Point c1 = ctrl[i], c2 = ctrl[i + 1], p3 = ctrl[i + 2];
      for (int k = 1; k <= 16; ++k) {
        const double t = k / 16.0, u = 1 - t;
        // These are the cubic Bernstein weights u³, 3u²t, 3ut² and t³ applied to p0, c1, c2 and
        // p3.
        pts.push_back(
            {u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x,
             u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y});
      }
      p0 = p3;
    }
    Attributes a;
    if (attributes(a)) m_sheet.polyline(a, pts, false);
  }

  bool dispatch(uint8_t op);
  void binaryText(bool advanced);
  void binaryFont();
  void extendedAscii();
  void extendedBinary();
  void asciiOpcode(const std::string& name, Cursor c);
  void binaryImage(unsigned op, const uint8_t* body, const uint8_t* bodyEnd);
  void drawImage(Point p0, Point p1, int cols, int rows, ImageFormat kind,
                 const std::vector<uint32_t>& localMap, const uint8_t* data, size_t size);
  void compressed(unsigned op, uint32_t length, const uint8_t* body);
  void runExpanded(const std::vector<uint8_t>& data);

  const uint8_t* m_p;
  const uint8_t* m_end;
  State& m_st;
  SheetBuilder& m_sheet;
  const W2dOptions& m_opt;
  int m_depth;
};

// Returns false only for (EndOfDWF. Cases that break are counted as read at the end, while cases
// that return have already counted themselves as skipped.
bool Reader::dispatch(uint8_t op) {
  switch (op) {
    case '(': {
      // closeOf checks that the whole opcode is there before anything is interpreted. The cursor
      // then stops before the ')', and the name ends at a blank, a parenthesis or a quote.
      const uint8_t* close = closeOf(m_p, m_end);
      Cursor c{m_p, close - 1};
      std::string name;
      while (!c.atEnd() && !isSpace(*c.p) && *c.p != '(' && *c.p != ')' && *c.p != '\'')
        name += static_cast<char>(*c.p++);
      // m_p moves past the closing ')' before the operands are read, so any operand asciiOpcode
      // does not consume is ignored.
      m_p = close;
      if (name == "W2D" || name == "DWF") {  // the stream's header
        countRead(tag(name));
        return true;
      }
      if (name == "EndOfDWF") {
        countRead("(EndOfDWF");
        return false;
      }
      asciiOpcode(name, c);
      return true;
    }
    case '{': extendedBinary(); return true;
    // --- attributes ---
    case 'C':
      // Clamped to -1 to 65535. A value of -1 returns to the true colour in rgba.
      m_st.colorIndex = static_cast<int>(std::clamp<long long>(asciiInt(), -1, 65535));
      break;
    case 'c': m_st.colorIndex = u8(); break;
    // A true colour cancels any colour index.
    case 0x03:
      m_st.rgba = rgba();
      m_st.colorIndex = -1;
      break;
    case 'F':
    case 'f': m_st.fill = op == 'F'; break;
    case 'V':
    case 'v': m_st.visible = op == 'V'; break;
    // A negative weight becomes 0.
    case 0x17: m_st.weight = std::max(0, s32()); break;
    // A binary layer opcode gives only a number, so the layer is looked up with an empty name.
    case 0xAC: m_st.layer = m_sheet.layer(static_cast<int>(count()), std::string()); break;
    case 0xCC: m_st.linetype = m_sheet.linePattern(static_cast<int>(count())); break;
    case 0x06: binaryFont(); break;
    // Unlike relative points, this replaces the current point with two unsigned 32-bit values.
    case 'O': {
      const double x = u32(), y = u32();
      m_st.cx = x;
      m_st.cy = y;
      break;
    }
    // --- attributes read past ---
    case 'G':
    case 'S':
      asciiInt();
      countSkipped(opName(op));
      return true;
    case 's':
    case 'N':
      u32();
      countSkipped(opName(op));
      return true;
    case 'n':
    case 0x87:
      u16();
      countSkipped(opName(op));
      return true;
    case 0x0E: countSkipped(opName(op)); return true;
    // --- lines and polylines ---
    case 'L':
    case 'l':
    case 0x0C: {
      const Form f = formOf(op);
      const Point a = point(f);
      const Point b = point(f);
      drawLine(a, b);
      break;
    }
    // One count byte, then that many lines of two 16-bit relative points each, which is 8 bytes
    // per line. need checks all of them before drawing begins.
    case 0x8C: {
      const size_t n = u8();
      need(n * 8);
      for (size_t i = 0; i < n; ++i) {
        const Point a = rel16();
        const Point b = rel16();
        drawLine(a, b);
      }
      break;
    }
    // Polylines, markers and triangle strips share one reader for the count and points; the opcode
    // then picks the primitive. 'w' draws as a triangle strip with 32-bit points.
    case 'P':
    case 'p':
    case 0x10:
    case 'M':
    case 'm':
    case 0x8D:
    case 'T':
    case 't':
    case 0x14:
    case 'w': {
      const Form f = formOf(op);
      const size_t n = pointCount(f);
      std::vector<Point> pts;
      pts.reserve(n);
      for (size_t i = 0; i < n; ++i) pts.push_back(point(f));
      if (op == 'P' || op == 'p' || op == 0x10)
        drawPolyline(pts);
      else if (op == 'M' || op == 'm' || op == 0x8D)
        drawMarkers(pts);
      else
        drawTriangles(pts);
      break;
    }
    // itemCount(1) makes sure a count byte could exist for each contour. The running total is
    // checked after each count, so reserve never gets more than the bytes left could hold.
    case 'k':
    case 0x0B: {
      const Form f = formOf(op);
      const size_t contours = itemCount(1);
      std::vector<size_t> counts(contours);
      size_t total = 0;
      for (size_t i = 0; i < contours; ++i) {
        counts[i] = count();
        total += counts[i];
        if (total > static_cast<size_t>(m_end - m_p) / pointBytes(f)) truncated();
      }
      std::vector<Point> pts;
      pts.reserve(total);
      for (size_t i = 0; i < total; ++i) pts.push_back(point(f));
      drawContours(pts, counts);
      break;
    }
    // Each vertex is a point followed by its 4-byte RGBA colour. 'q' and 0x11 draw a shaded
    // polyline, while 'g' and 0x07 draw a shaded strip.
    case 'g':
    case 0x07:
    case 'q':
    case 0x11: {
      const Form f = formOf(op);
      const size_t n = itemCount(pointBytes(f) + 4);
      std::vector<Point> pts;
      std::vector<uint32_t> colours;
      pts.reserve(n);
      colours.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        pts.push_back(point(f));
        colours.push_back(rgba());
      }
      drawGouraud(pts, colours, op == 'q' || op == 0x11);
      break;
    }
    // A count of cubics, a 32-bit relative start, then three relative points per cubic, which is
    // 24 bytes each. The start is read before the size check so that the check counts only the
    // control points.
    case 'b': {
      const size_t n = count();
      need(8);
      const Point start = rel32();
      if (n > static_cast<size_t>(m_end - m_p) / 24) truncated();
      std::vector<Point> ctrl;
      ctrl.reserve(n * 3);
      for (size_t i = 0; i < n * 3; ++i) ctrl.push_back(rel32());
      drawBezier(start, ctrl);
      break;
    }
    // --- circles and ellipses ---
    case 'R':
    case 'r':
    case 0x12: {
      const Form f = formOf(op);
      const Point c = point(f);
      // The radius has the width of its form: a readable integer, 32 bits or 16 bits.
      const double r = f == Form::Ascii  ? static_cast<double>(asciiInt())
                       : f == Form::Wide ? u32()
                                         : u16();
      // Equal start and end angles make SheetBuilder draw the whole circle.
      drawCircle(c, r, 0, 0);
      break;
    }
    // An arc: a centre, a 32-bit radius, then start and end angles in turn units.
    case 0x92: {
      const Point c = rel32();
      const double r = u32();
      const double a0 = u16() * kAngleUnit, a1 = u16() * kAngleUnit;
      drawCircle(c, r, a0, a1);
      break;
    }
    case 'E': {
      const Point c = asciiPoint();
      // The radii pair is not a position, so unlike the centre it leaves the current point alone.
      const Point radii = asciiPair("ellipse radii expected");
      drawEllipse(c, radii.x, radii.y, 0, 0, 0);
      break;
    }
    // The binary ellipse adds a start angle, an end angle and a tilt, each in turn units.
    case 'e': {
      const Point c = rel32();
      const double rh = u32(), rv = u32();
      const double a0 = u16() * kAngleUnit, a1 = u16() * kAngleUnit, tilt = u16() * kAngleUnit;
      drawEllipse(c, rh, rv, a0, a1, tilt);
      break;
    }
    // --- text ---
    case 'x':
    case 0x18: binaryText(op == 0x18); break;
    // Any other byte throws, so an unknown single-byte opcode ends the import.
    default: badData(("byte " + hexName(op, 2) + " is no opcode").c_str());
  }
  countRead(opName(op));
  return true;
}

// The position is relative binary, but the text itself is read with the readable string rules from
// the binary stream.
void Reader::binaryText(bool advanced) {
  const Point at = rel32();
  Cursor c = cursor();
  std::string s;
  if (!c.readString(s)) truncated();
  m_p = c.p;
  if (advanced) {
    // Overscore, underscore and reserved index lists, then the bounds.
    for (int list = 0; list < 3; ++list) {
      const size_t n = count();
      if (n > static_cast<size_t>(m_end - m_p) + 1) truncated();
      for (size_t i = 1; i < n; ++i)
        if (u8() == 0) u16();
    }
    // The bounds take 32 bytes and are skipped without being read.
    need(32);
    m_p += 32;
  }
  drawText(at, s);
}

// The binary font: a field mask, then the fields it names in the order of the opcode's
// operand: name, character set, pitch, family, style, height, rotation, width scale,
// spacing, oblique angle and flags.
void Reader::binaryFont() {
  // Fields that are not kept are still read, so the data stays aligned. Example: a mask of 0x0021
  // means a name, then a 32-bit height. Rotation and oblique use turn units, and a width scale of
  // 1024 means 1.0.
  const uint16_t fields = u16();
  if (fields & 0x0001) {
    Cursor c = cursor();
    std::string name;
    if (!c.readString(name)) truncated();
    m_p = c.p;
    m_st.font.name = name;
  }
  if (fields & 0x0002) u8();
  if (fields & 0x0004) u8();
  if (fields & 0x0008) u8();
  if (fields & 0x0010) u8();
  if (fields & 0x0020) m_st.font.height = u32();
  if (fields & 0x0040) m_st.font.rotation = u16() * kAngleUnit;
  if (fields & 0x0080) m_st.font.widthScale = u16() / 1024.0;
  if (fields & 0x0100) u16();
  if (fields & 0x0200) m_st.font.oblique = u16() * kAngleUnit;
  if (fields & 0x0400) u32();
}

// Each branch counts the opcode as read and returns once its operands parse. A branch whose
// operands do not parse falls through to the final countSkipped.
void Reader::asciiOpcode(const std::string& name, Cursor c) {
  const std::string tag = "(" + name;
  long long v = 0;
  if (name == "Color") {
    long long r, g, b, a = 255;
    // Alpha is optional and defaults to 255. Example: "(Color 255,0,0)" gives 0xFF0000FF.
    if (c.readInt(r) && c.accept(',') && c.readInt(g) && c.accept(',') && c.readInt(b)) {
      if (c.accept(',')) c.readInt(a);
      auto clamp = [](long long x) {
        return static_cast<uint32_t>(std::clamp<long long>(x, 0, 255));
      };
      m_st.rgba = clamp(r) << 24 | clamp(g) << 16 | clamp(b) << 8 | clamp(a);
      m_st.colorIndex = -1;
      countRead(tag);
      return;
    }
  } else if (name == "ColorMap") {
    // Between 1 and 256 entries are expected. Reading stops at the first entry that does not
    // parse, so the map may come out shorter than declared.
    if (c.readInt(v) && v >= 1 && v <= 256) {
      std::vector<uint32_t> map;
      uint32_t rgba;
      for (long long i = 0; i < v && c.readRgba(rgba); ++i) map.push_back(rgba);
      setColorMap(std::move(map));
      countRead(tag);
      return;
    }
  } else if (name == "Layer") {
    // The number is clamped to ±1,000,000. The name is optional and stays empty when none follows.
    if (c.readInt(v)) {
      std::string lname;
      c.readString(lname);
      m_st.layer =
          m_sheet.layer(static_cast<int>(std::clamp<long long>(v, -1000000, 1000000)), lname);
      countRead(tag);
      return;
    }
  } else if (name == "LineWeight") {
    if (c.readInt(v)) {
      m_st.weight = static_cast<double>(std::max(0LL, v));
      countRead(tag);
      return;
    }
  } else if (name == "LinePattern") {
    std::string pat;
    // The name becomes a pattern number, and unknown names give 0 (linePatternNumber).
    if (c.readString(pat)) {
      m_st.linetype = m_sheet.linePattern(linePatternNumber(pat));
      countRead(tag);
      return;
    }
  } else if (name == "DashPattern") {
    // A number, then up to 64 on/off values with optional commas. A negative number clears the
    // pattern to continuous. Values define the pattern and are remembered. No values look the
    // number up among earlier definitions, and with no match the pattern is continuous.
    if (c.readInt(v)) {
      std::vector<double> onOff;
      long long x;
      while (onOff.size() < 64 && c.readInt(x)) {
        onOff.push_back(static_cast<double>(x));
        c.accept(',');
      }
      if (v < 0) {
        m_st.linetype = nullptr;
      } else if (!onOff.empty()) {
        m_st.linetype = m_sheet.dashPattern(static_cast<int>(std::min(v, 1000000LL)), onOff);
        m_st.dashPatterns.emplace_back(v, onOff);
      } else {
        m_st.linetype = nullptr;
        for (const auto& kv : m_st.dashPatterns)
          if (kv.first == v) m_st.linetype = m_sheet.dashPattern(static_cast<int>(v), kv.second);
      }
      countRead(tag);
      return;
    }
  } else if (name == "Font") {
    // Each font property is a sub-opcode in parentheses, such as (Height 120). Unknown keys and
    // unreadable values are passed over, and the opcode is counted as read either way.
    while (c.accept('(')) {
      const uint8_t* close = closeOf(c.p, c.end + 1);
      Cursor sub{c.p, close - 1};
      c.p = close;
      const std::string key = sub.readWord();
      std::string text;
      long long n;
      if (key == "Name" && sub.readString(text))
        m_st.font.name = text;
      else if (key == "Height" && sub.readInt(n))
        m_st.font.height = static_cast<double>(std::max(0LL, n));
      else if (key == "Rotation" && sub.readInt(n))
        m_st.font.rotation = static_cast<double>(n) * kAngleUnit;
      else if (key == "Widthscale" && sub.readInt(n))
        m_st.font.widthScale = static_cast<double>(n) / 1024.0;
      else if (key == "Oblique" && sub.readInt(n))
        m_st.font.oblique = static_cast<double>(n) * kAngleUnit;
    }
    countRead(tag);
    return;
  } else if (name == "Text") {
    Point at;
    std::string s;
    if (c.readPoint(at) && c.readString(s)) {
      // The text's position becomes the current point.
      drawText(absolute(at), s);
      countRead(tag);
      return;
    }
  } else if (name == "Contour") {
    long long n;
    // The contour count and each point count are bounded by the characters left, and the total by
    // three characters per point. Nothing is drawn unless every point was read, and each point
    // read becomes the current point in turn.
    if (c.readInt(n) && n > 0 && n <= c.end - c.p) {
      std::vector<size_t> counts;
      size_t total = 0;
      for (long long i = 0; i < n; ++i) {
        long long k;
        if (!c.readInt(k) || k < 0 || k > c.end - c.p) return countSkipped(tag);
        counts.push_back(static_cast<size_t>(k));
        total += static_cast<size_t>(k);
      }
      if (total > static_cast<size_t>(c.end - c.p) / 3 + 1) return countSkipped(tag);
      std::vector<Point> pts;
      pts.reserve(total);
      Point pt;
      for (size_t i = 0; i < total && c.readPoint(pt); ++i) pts.push_back(absolute(pt));
      if (pts.size() == total) {
        drawContours(pts, counts);
        countRead(tag);
        return;
      }
    }
  } else if (name == "Circle") {
    Point ctr;
    long long r, a0 = 0, a1 = 0;
    // The angles are optional and may be separated by a comma or by blanks; without them both are
    // 0, which draws the whole circle.
    if (c.readPoint(ctr) && c.readInt(r)) {
      if (c.readInt(a0)) {
        c.accept(',');
        c.readInt(a1);
      }
      drawCircle(absolute(ctr), static_cast<double>(r), a0 * kAngleUnit, a1 * kAngleUnit);
      countRead(tag);
      return;
    }
  } else if (name == "Ellipse") {
    Point ctr, radii;
    long long a0 = 0, a1 = 0, tilt = 0;
    // The tilt and end angle are read only after a start angle; each missing one stays 0.
    if (c.readPoint(ctr) && c.readPoint(radii)) {
      if (c.readInt(a0)) {
        c.accept(',');
        c.readInt(a1);
        c.readInt(tilt);
      }
      drawEllipse(absolute(ctr), radii.x, radii.y, a0 * kAngleUnit, a1 * kAngleUnit,
                  tilt * kAngleUnit);
      countRead(tag);
      return;
    }
  } else if (name == "Gouraud" || name == "GourLine") {
    long long n;
    // Reading stops at the first pair of point and colour that does not parse, and only the pairs
    // read so far are drawn; drawGouraud ignores an empty list.
    if (c.readInt(n) && n > 0 && n <= c.end - c.p) {
      std::vector<Point> pts;
      std::vector<uint32_t> colours;
      Point pt;
      uint32_t rgba;
      for (long long i = 0; i < n && c.readPoint(pt) && c.readRgba(rgba); ++i) {
        pts.push_back(absolute(pt));
        colours.push_back(rgba);
      }
      drawGouraud(pts, colours, name == "GourLine");
      countRead(tag);
      return;
    }
  } else if (name == "Bezier") {
    long long n;
    Point start;
    // Up to 3·n control points are collected, and drawBezier uses only complete triples.
    if (c.readInt(n) && n > 0 && n <= c.end - c.p && c.readPoint(start)) {
      std::vector<Point> ctrl;
      Point pt;
      while (ctrl.size() < static_cast<size_t>(n) * 3 && c.readPoint(pt))
        ctrl.push_back(absolute(pt));
      drawBezier(absolute(start), ctrl);
      countRead(tag);
      return;
    }
  } else if (name == "View") {
    Point a, b;
    if (c.readPoint(a) && c.readPoint(b)) {
      m_sheet.setView(a, b);
      countRead(tag);
      return;
    }
  } else if (name == "PlotInfo") {
    std::string show, units;
    long long rot;
    double w, h, l, b, r, t;
    // Besides the paper width and height, the plot information gives the left, bottom, right and
    // top values, in that order. A units word of "mm" means millimetres, and any other word means
    // inches.
    if (c.readString(show) && c.readInt(rot) && c.readString(units) && c.readDouble(w) &&
        c.readDouble(h) && c.readDouble(l) && c.readDouble(b) && c.readDouble(r) &&
        c.readDouble(t)) {
      Paper paper;
      paper.inches = units != "mm";
      paper.width = w;
      paper.height = h;
      m_sheet.setPlotInfo(paper, l, b, r, t);
      countRead(tag);
      return;
    }
  } else if (name == "Image" || name == "Group4PNGImage") {
    std::string format;
    long long id, cols, rows;
    Point p0, p1;
    // The format is a plain word, in single or (unlike other texts) double quotes.
    c.skipWs();
    bool named = false;
    // An unclosed double quote takes the rest of the operand as the format.
    if (c.peek() == '"') {
      const uint8_t* q = c.p + 1;
      while (q < c.end && *q != '"') format += static_cast<char>(*q++);
      c.p = q < c.end ? q + 1 : q;
      named = true;
    } else {
      named = c.readString(format);
    }
    // Columns and rows must each be between 1 and 65,535.
    if (named && c.readInt(id) && c.readInt(cols) && c.accept(',') && c.readInt(rows) &&
        c.readPoint(p0) && c.readPoint(p1) && cols > 0 && rows > 0 && cols < 65536 &&
        rows < 65536) {
      long long mapSize;
      c.readInt(mapSize);  // the PNG and Group 4 form's colour map size
      std::vector<uint32_t> map;
      std::vector<uint8_t> bytes;
      // Each sub-opcode is either a colour map, which starts with a word beginning with C or c, or
      // a size followed by hex data.
      while (c.accept('(')) {
        const uint8_t* close = closeOf(c.p, c.end + 1);
        Cursor sub{c.p, close - 1};
        c.p = close;
        long long n;
        if (sub.peek() == 'C' || sub.peek() == 'c') {  // (Colormap n r,g,b,a ...)
          sub.readWord();
          uint32_t rgba;
          if (sub.readInt(n))
            for (long long i = 0; i < n && i < 256 && sub.readRgba(rgba); ++i) map.push_back(rgba);
        } else if (sub.readInt(n) && n >= 0) {  // (size hex data)
          // The reservation is capped at half the characters left, since each byte needs two
          // digits.
          bytes.reserve(static_cast<size_t>(std::min<long long>(n, (sub.end - sub.p) / 2)));
          int hi = -1;
          // Digits are paired high nibble first, and non-hex bytes such as blanks are skipped.
          // Reading stops at the declared size, and an odd trailing digit is dropped. Example: "(3
          // 0A 1B 2C)" gives 0x0A, 0x1B and 0x2C.
          for (const uint8_t* q = sub.p; q < sub.end && bytes.size() < static_cast<size_t>(n);
               ++q) {
            const int d = hexDigit(*q);
            if (d < 0) continue;
            if (hi < 0)
              hi = d;
            else {
              bytes.push_back(static_cast<uint8_t>(hi << 4 | d));
              hi = -1;
            }
          }
        }
      }
      std::string f;
      // Format names are compared in lower case. An unrecognised name leaves the kind None, so
      // only the frame is drawn.
      for (char ch : format) f += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      ImageFormat kind = ImageFormat::None;
      if (f == "bitonal")
        kind = ImageFormat::Bitonal;
      else if (f == "indexed")
        kind = ImageFormat::Indexed;
      else if (f == "mapped")
        kind = ImageFormat::Mapped;
      else if (f == "rgb")
        kind = ImageFormat::Rgb;
      else if (f == "rgba")
        kind = ImageFormat::Rgba;
      else if (f == "jpeg")
        kind = ImageFormat::Encoded;
      else if (f == "png" || f == "group4")
        kind = ImageFormat::Encoded;
      // p0 and then p1 become the current point.
      drawImage(absolute(p0), absolute(p1), static_cast<int>(cols), static_cast<int>(rows), kind,
                map, bytes.data(), bytes.size());
      countRead(tag);
      return;
    }
  }
  countSkipped(tag);
}

void Reader::extendedBinary() {
  // After the '{' come a 4-byte length and a 2-byte opcode. The length counts the opcode, the body
  // and the closing '}', which is why at least 3 is required.
  need(6);
  const uint32_t length = le32(m_p);
  const unsigned op = static_cast<unsigned>(m_p[4] | m_p[5] << 8);
  const uint8_t* body = m_p + 6;
  // A compressed run may give a length of 0 and then be ended by its own coding, so it is handled
  // before the length checks.
  if (op == 0x0010 || op == 0x0011 || op == 0x0123) {
    compressed(op, length, body);
    return;
  }
  if (length == 0) badData("binary opcode of unknown length");
  if (length < 3) badData("binary opcode too short");
  if (static_cast<size_t>(m_end - (m_p + 4)) < length) truncated();
  const uint8_t* bodyEnd = m_p + 4 + length - 1;  // the closing '}'
  // The position moves past the closing '}' before the body is interpreted, so an opcode that is
  // skipped or only partly read still leaves the stream aligned.
  m_p += 4 + length;
  const std::string tag = "{" + hexName(op, 4);
  // The body is a count byte and RGBA entries; an empty body is skipped.
  if (op == 0x0001) {
    const uint8_t* q = body;
    if (q >= bodyEnd) return countSkipped(tag);
    setColorMap(binaryMap(q, bodyEnd, "colour map longer than its opcode"));
    countRead(tag);
    return;
  }
  if ((op >= 0x0002 && op <= 0x0009) || op == 0x000C || op == 0x000D) {
    binaryImage(op, body, bodyEnd);
    countRead(tag);
    return;
  }
  countSkipped(tag);
}

// The header is 16-bit columns and rows, two 32-bit relative corners and a 4-byte id, 24 bytes in
// all. Each corner is relative to the current point, so the second is relative to the first.
void Reader::binaryImage(unsigned op, const uint8_t* body, const uint8_t* bodyEnd) {
  // Columns, rows, the two corners (relative coordinates) and the image's id.
  if (bodyEnd - body < 4 + 16 + 4) badData("image header longer than its opcode");
  const int cols = body[0] | body[1] << 8, rows = body[2] | body[3] << 8;
  m_st.cx += static_cast<int32_t>(le32(body + 4));
  m_st.cy += static_cast<int32_t>(le32(body + 8));
  const Point p0{m_st.cx, m_st.cy};
  m_st.cx += static_cast<int32_t>(le32(body + 12));
  m_st.cy += static_cast<int32_t>(le32(body + 16));
  const Point p1{m_st.cx, m_st.cy};
  const uint8_t* q = body + 24;
  std::vector<uint32_t> map;
  ImageFormat kind = ImageFormat::None;
  switch (op) {
    case 0x0002: kind = ImageFormat::Bitonal; break;
    case 0x0004: kind = ImageFormat::Indexed; break;
    case 0x0005: kind = ImageFormat::Mapped; break;
    case 0x0006: kind = ImageFormat::Rgb; break;
    case 0x0007: kind = ImageFormat::Rgba; break;
    case 0x0008:
    case 0x0009:
    case 0x000C: kind = ImageFormat::Encoded; break;
    default: break;  // Group 3X and the transparent Group 4 form: the frame only
  }
  // Opcodes 0x0002, 0x0003 and 0x0005 carry their own colour map before the data.
  if (op == 0x0002 || op == 0x0003 || op == 0x0005) {  // a colour map of the image's own
    if (q >= bodyEnd) badData("image map past its opcode");
    map = binaryMap(q, bodyEnd, "image map past its opcode");
  }
  if (op == 0x0009 || op == 0x000C || op == 0x000D) q += 4;  // colour map size
  const uint8_t* data = nullptr;
  size_t size = 0;
  // A 4-byte data size and the data follow. Without them only the frame is drawn.
  if (bodyEnd - q >= 4) {
    size = le32(q);
    q += 4;
    if (size > static_cast<size_t>(bodyEnd - q)) badData("image data past its opcode");
    data = q;
  } else {
    kind = ImageFormat::None;
  }
  drawImage(p0, p1, cols, rows, kind, map, data, size);
}

// The attributes() result is not checked, so a transparent colour still gives the image or its
// frame. Indexed pictures use the stream's map, and the other kinds use their own.
void Reader::drawImage(Point p0, Point p1, int cols, int rows, ImageFormat kind,
                       const std::vector<uint32_t>& localMap, const uint8_t* data, size_t size) {
  Attributes a;
  if (!m_st.visible) return;
  attributes(a);
  std::shared_ptr<const DbRasterPixels> pixels;
  if (cols > 0 && rows > 0 && static_cast<long long>(cols) * rows <= kMaxImagePixels) {
    const std::vector<uint32_t>& map = kind == ImageFormat::Indexed ? m_st.map : localMap;
    const size_t declared = static_cast<size_t>(cols) * static_cast<size_t>(rows);
    // The declared size is checked against the shared pixel budget before decoding. The decoded
    // size, which may differ for encoded pictures, is what gets charged. If it is over the budget,
    // only the frame is drawn.
    if (!m_opt.pixelBudget || declared <= *m_opt.pixelBudget)
      pixels = decodeImage(kind, cols, rows, map, data, size);
    if (pixels && m_opt.pixelBudget) {
      const size_t used = static_cast<size_t>(pixels->width) * static_cast<size_t>(pixels->height);
      if (used > *m_opt.pixelBudget)
        pixels = nullptr;
      else
        *m_opt.pixelBudget -= used;
    }
  }
  if (!pixels) countSkipped("image pixels");
  m_sheet.image(a, p0, p1, cols, rows, std::move(pixels));
}

void Reader::runExpanded(const std::vector<uint8_t>& data) {
  if (m_depth + 1 > kMaxNesting) badData("compressed runs nested too deep");
  // The inner Reader shares the State, sheet and options. Its result is not used, so (EndOfDWF
  // inside a run ends only that run.
  Reader inner(data.data(), data.size(), m_st, m_sheet, m_opt, m_depth + 1);
  inner.run();
}

void Reader::compressed(unsigned op, uint32_t length, const uint8_t* body) {
  const std::string tag = "{" + hexName(op, 4);
  // Without a shared expansion budget each run may expand to 64 MiB. With one, the run gets what
  // is left of it.
  size_t budget = m_opt.expansionBudget ? *m_opt.expansionBudget : size_t(64) << 20;
  const uint8_t* limit = m_end;
  // With a length, the data must end by the opcode's '}'. With length 0 it may use the rest of the
  // stream, and its end is found by decoding.
  if (length != 0) {
    if (length < 3) badData("binary opcode too short");
    if (static_cast<size_t>(m_end - (m_p + 4)) < length) truncated();
    limit = m_p + 4 + length - 1;
  }
  std::vector<uint8_t> out;
  const uint8_t* q = body;
  if (op == 0x0011) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw OdError(eOutOfMemory);
    z.next_in = const_cast<Bytef*>(q);
    z.avail_in = static_cast<uInt>(std::min<size_t>(limit - q, 0x7FFFFFFF));
    int rc = Z_OK;
    // Output comes in chunks of 64 KiB, and each chunk is checked against the budget before it is
    // appended.
    uint8_t chunk[65536];
    while (rc != Z_STREAM_END) {
      z.next_out = chunk;
      z.avail_out = sizeof chunk;
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) {
        inflateEnd(&z);
        if (rc == Z_BUF_ERROR) truncated();
        throw OdError(eDecompressionError, OdString(L"W2D compressed run is corrupt"));
      }
      const size_t got = sizeof chunk - z.avail_out;
      // Subtracting min(budget, size) keeps the room left from wrapping below zero.
      if (got > budget - std::min(budget, out.size())) {
        inflateEnd(&z);
        throw OdError(eDecompressionError, OdString(L"W2D compressed run expands past the limit"));
      }
      out.insert(out.end(), chunk, chunk + got);
      // When the input is used up and inflate gives no output without ending the stream, the data
      // was cut short.
      if (rc != Z_STREAM_END && z.avail_in == 0 && got == 0) {
        inflateEnd(&z);
        truncated();
      }
    }
    q = z.next_in;
    inflateEnd(&z);
  } else {
    // The stream's own run-length and history coding.
    for (;;) {
      // Each code byte holds a literal count in its low nibble and a copy count in its high
      // nibble, and a 0 ends the run. A literal count of 15 becomes 15 plus the next byte, a copy
      // count of 15 becomes 18 plus the next byte, and other nonzero copies add 3. Example: 0x23
      // means 3 literal bytes, then a copy of 5.
      if (q >= limit) truncated();
      const uint8_t code = *q++;
      if (code == 0) break;
      size_t literal = code & 0x0F, copy = code >> 4;
      if (literal == 15) {
        if (q >= limit) truncated();
        literal = 15 + *q++;
      }
      if (copy == 15) {
        if (q >= limit) truncated();
        copy = 18 + *q++;
      } else if (copy) {
        copy += 3;
      }
      if (static_cast<size_t>(limit - q) < literal) truncated();
      if (out.size() + literal + copy > budget)
        throw OdError(eDecompressionError, OdString(L"W2D compressed run expands past the limit"));
      out.insert(out.end(), q, q + literal);
      q += literal;
      if (copy) {
        if (limit - q < 2) truncated();
        // The copy starts offset + 1 bytes back and goes byte by byte, so an overlapping copy
        // repeats its bytes. Example: offset 0 with copy 5 repeats the last byte five times.
        const size_t offset = static_cast<size_t>(q[0] | q[1] << 8);
        q += 2;
        if (offset >= out.size() || offset >= 65536)
          badData("compressed run refers before its start");
        size_t from = out.size() - 1 - offset;
        for (size_t i = 0; i < copy; ++i) out.push_back(out[from + i]);
      }
    }
  }
  // The shared budget falls by the expanded size but not below 0.
  if (m_opt.expansionBudget) *m_opt.expansionBudget -= std::min(*m_opt.expansionBudget, out.size());
  if (length != 0) {
    m_p = m_p + 4 + length;
  } else {
    // With no length, a '}' must follow the coded data directly. For zlib that is where inflate
    // stopped reading.
    if (q >= m_end || *q != '}') truncated();
    m_p = q + 1;
  }
  // The run is counted before its contents, so its tag comes before the counts of the opcodes it
  // holds.
  countRead(tag);
  runExpanded(out);
}

}  // namespace

// Only a 256-entry map can match. Entries 1 to 255, except 7, must each be within 40 per channel
// of the light or the dark palette. Those palettes are read as 0x00BBGGRR, while the map entries
// are 0xRRGGBBAA. Entry 0 is not compared.
bool isStandardColorMap(const uint32_t* rgba, size_t count) {
  if (count != 256) return false;
  const uint32_t* light = render::lightPalette();
  const uint32_t* dark = render::darkPalette();
  auto near = [](uint32_t bgr, uint32_t r, uint32_t g, uint32_t b) {
    auto d = [](uint32_t x, uint32_t y) { return x > y ? x - y : y - x; };
    return d(bgr & 0xFF, r) <= 40 && d((bgr >> 8) & 0xFF, g) <= 40 &&
           d((bgr >> 16) & 0xFF, b) <= 40;
  };
  for (size_t i = 1; i < 256; ++i) {
    if (i == 7) continue;  // the foreground: white or black as the page asks
    const uint32_t r = rgba[i] >> 24, g = (rgba[i] >> 16) & 0xFF, b = (rgba[i] >> 8) & 0xFF;
    if (!near(light[i], r, g, b) && !near(dark[i], r, g, b)) return false;
  }
  return true;
}

// Each call starts from a fresh State, so the colour map, attributes and current point begin at
// their defaults for every stream. Exceptions from the reader propagate to the caller.
void readW2d(const uint8_t* data, size_t size, SheetBuilder& sheet, const W2dOptions& options) {
  State st;
  Reader reader(data, size, st, sheet, options, 0);
  reader.run();
}

}  // namespace dwf
