/*
 * Reads compiled shape files of three kinds (shapes, unifont and big font) into an index of
 * per-number shape programs. It then runs a program with a pen to build a glyph of polylines,
 * cached by shape number. parse checks the signature and reads the kind's table into m_index (the
 * program past its name) and m_names. run interprets the command bytes and recurses into
 * subshapes, with limits on depth, stack, points and total steps. glyph maps characters to shape
 * numbers, for big fonts through an iconv conversion to double-byte codes. m_mutex guards both
 * caches, and shapeLocked expects it held.
 */
#include "drawingkit/render/ShxFont.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "drawingkit/render/Curves.h"

namespace render {
namespace {

// load refuses files larger than 64 MiB.
constexpr size_t kMaxFileBytes = size_t{64} << 20;
// run returns once depth exceeds this, so a subshape chain stops at nine levels (depths 0 to 8).
constexpr int kMaxSubshapeDepth = 8;
// Pushes past this depth are ignored. A later pop then restores an older position.
constexpr size_t kMaxStackDepth = 16;
// lineTo drops every point past this many, so the glyph is cut short but stays well formed.
constexpr size_t kMaxGlyphPoints = 200000;
// Commands one glyph may run, subshapes included: nested subshapes multiply.
constexpr size_t kMaxGlyphSteps = 1000000;

// Little-endian reads. Callers check that the bytes are in range first.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The 16 vector directions of a length-direction byte, counter-clockwise from east.
constexpr double kDir[16][2] = {{1, 0},  {1, 0.5},  {1, 1},  {0.5, 1},   {0, 1},   {-0.5, 1},
                                {-1, 1}, {-1, 0.5}, {-1, 0}, {-1, -0.5}, {-1, -1}, {-0.5, -1},
                                {0, -1}, {0.5, -1}, {1, -1}, {1, -0.5}};

// Lower-cases ASCII letters; unsigned char keeps tolower defined for bytes of 0x80 and above.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The double-byte encoding of a big font, from its file name: Chinese simplified (gb...),
// Chinese traditional (chineset, big5...), Korean (wh...), else Japanese.
std::string bigFontCodePage(const std::string& path) {
  // Only the file name counts, not its directory. For example, "gbcbig.shx" starts with "gb", so
  // it maps to GBK.
  std::string stem = lower(path);
  const size_t slash = stem.find_last_of("/\\");
  if (slash != std::string::npos) stem.erase(0, slash + 1);
  if (stem.rfind("gb", 0) == 0 || stem.find("hz") != std::string::npos) return "GBK";
  if (stem.find("chineset") != std::string::npos || stem.find("big5") != std::string::npos ||
      stem.rfind("cht", 0) == 0)
    return "BIG5";
  if (stem.rfind("wh", 0) == 0 || stem.find("kor") != std::string::npos) return "CP949";
  return "CP932";
}

}  // namespace

// The pen of one glyph's program.
struct ShxFont::Pen {
  Vec2 pos;
  bool down = true;
  double scale = 1;
  std::vector<Vec2> stack;
  Glyph* out = nullptr;
  size_t steps = 0;
  bool inStroke = false;  // the last point of out continues the stroke at pos
  double extraScale = 1;  // subshapes of extended big fonts

  // With the pen down, moving draws a segment. With the pen up, it breaks the current polyline so
  // the next drawn segment starts a new one.
  void moveTo(Vec2 to) {
    if (down)
      lineTo(to);
    else
      inStroke = false;
    pos = to;
  }
  // A segment that does not continue a polyline opens a new one, whose first point is the current
  // position.
  void lineTo(Vec2 to) {
    if (out->points.size() >= kMaxGlyphPoints) return;
    if (!inStroke) {
      out->starts.push_back(static_cast<uint32_t>(out->points.size()));
      out->points.push_back(pos);
      inStroke = true;
    }
    out->points.push_back(to);
  }
  // An arc around centre c from angle a0 sweeping `sweep` (radians, signed).
  void arc(Vec2 c, double r, double a0, double sweep) {
    const Vec2 end{c.x + r * std::cos(a0 + sweep), c.y + r * std::sin(a0 + sweep)};
    if (down && r > 0) {
      // The number of chords is one per 7.5° of sweep, clamped to 1..48: a quarter circle gives
      // 12. The loop adds the n−1 inner points, and moveTo then adds the end (drawing only when
      // the pen is down). With the pen up or a zero radius, the pen just moves.
      const int n = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 24))), 1, 48);
      for (int i = 1; i < n; ++i) {
        const double a = a0 + sweep * i / n;
        lineTo({c.x + r * std::cos(a), c.y + r * std::sin(a)});
      }
    }
    moveTo(end);
  }
  void bulge(Vec2 d, double b) {
    const Vec2 to = pos + d;
    if (down && b != 0) {
      std::vector<Vec2> pts;
      appendBulgeArc(pts, pos, to, b, 1e-3 * std::max(1.0, length(d)));
      // All but the last arc point are drawn here, and moveTo then ends the arc at to.
      for (size_t i = 0; i + 1 < pts.size(); ++i) lineTo(pts[i]);
    }
    moveTo(to);
  }
};

std::unique_ptr<ShxFont> ShxFont::parse(std::vector<uint8_t> bytes, std::string name) {
  std::unique_ptr<ShxFont> font(new ShxFont);
  font->m_name = std::move(name);
  font->m_bytes = std::move(bytes);
  const std::vector<uint8_t>& b = font->m_bytes;
  const size_t n = b.size();
  // The signature line: the common prefix, the kind (shapes, unifont, bigfont) and a
  // version, ended by CR LF and 0x1A.
  const size_t sigEnd = static_cast<size_t>(
      std::find(b.begin(), b.begin() + static_cast<long>(std::min<size_t>(n, 64)), 0x1A) -
      b.begin());
  if (sigEnd >= std::min<size_t>(n, 64)) throw std::runtime_error("not a compiled shape file");
  const std::string sig = lower(std::string(b.begin(), b.begin() + static_cast<long>(sigEnd)));
  // hasSignature compares only the common prefix, case-insensitively. sig then decides the kind
  // below.
  if (!hasSignature(b.data(), b.size())) throw std::runtime_error("not a compiled shape file");
  size_t p = sigEnd + 1;
  // Throws if bytesWanted more bytes from p would run past the end. parse is called from load,
  // which turns the throw into a null font.
  auto need = [&](size_t bytesWanted) {
    if (p + bytesWanted > n) throw std::runtime_error("compiled shape file cut short");
  };
  // Each definition: a zero-terminated name, then the program.
  auto addShape = [&](uint32_t number, size_t offset, size_t length) {
    // The bounds are checked by subtraction so that offset + length cannot overflow. A program
    // with no NUL-ended name is skipped.
    if (offset > n || length > n - offset) return;
    const uint8_t* start = b.data() + offset;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(start, 0, length));
    if (!nul) return;
    const size_t skip = static_cast<size_t>(nul - start) + 1;
    std::string shapeName(reinterpret_cast<const char*>(start), skip - 1);
    for (char& c : shapeName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Names are stored upper-cased, and empty names are not stored. With a duplicate number,
    // m_index keeps the last program while emplace keeps the first name.
    if (!shapeName.empty()) font->m_names.emplace(std::move(shapeName), number);
    font->m_index[number] =
        Span{static_cast<uint32_t>(offset + skip), static_cast<uint32_t>(length - skip)};
  };
  // The font information: name, above, below, modes...
  auto readInfo = [&](size_t offset, size_t length) {
    // The info is a NUL-ended name followed by the above and below bytes. Either byte is read only
    // if it lies inside the entry.
    if (offset > n || length > n - offset) return;
    const uint8_t* start = b.data() + offset;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(start, 0, length));
    if (!nul) return;
    const size_t at = static_cast<size_t>(nul - start) + 1;
    if (at < length) font->m_above = start[at];
    if (at + 1 < length) font->m_below = start[at + 1];
  };

  if (sig.find("unifont") != std::string::npos) {
    font->m_kind = Kind::Unifont;
    // The header is a 32-bit count and a 16-bit info length. The loop then reads count−1 entries,
    // each a number, a length and that many program bytes, and stops at the first one that would
    // run past the end.
    need(6);
    const uint32_t count = le32(b.data() + p);
    const uint16_t infoLength = le16(b.data() + p + 4);
    p += 6;
    need(infoLength);
    readInfo(p, infoLength);
    p += infoLength;
    for (uint32_t i = 1; i < count && p + 4 <= n; ++i) {
      const uint16_t number = le16(b.data() + p);
      const uint16_t length = le16(b.data() + p + 2);
      p += 4;
      if (length > n - p) break;
      addShape(number, p, length);
      p += length;
    }
  } else if (sig.find("bigfont") != std::string::npos) {
    font->m_kind = Kind::BigFont;
    font->m_codePage = bigFontCodePage(font->m_name);
    // The header is a shape count and a range count. The range table, 4 bytes per range, is
    // skipped. Each 8-byte entry is code, length and file offset. Code 0 holds the info, and
    // zero-length entries are skipped.
    need(4);
    const uint16_t count = le16(b.data() + p);
    const uint16_t ranges = le16(b.data() + p + 2);
    p += 4;
    need(size_t{4} * ranges);
    p += size_t{4} * ranges;
    for (uint32_t i = 0; i < count && p + 8 <= n; ++i, p += 8) {
      const uint16_t code = le16(b.data() + p);
      const uint16_t length = le16(b.data() + p + 2);
      const uint32_t offset = le32(b.data() + p + 4);
      if (length == 0) continue;
      if (code == 0)
        readInfo(offset, length);
      else
        addShape(code, offset, length);
    }
  } else if (sig.find("shapes") != std::string::npos) {
    // The shape count sits at byte 4 of a 6-byte header. It is followed by count index entries of
    // number and length, and the programs follow the index in the same order.
    need(6);
    const uint16_t count = le16(b.data() + p + 4);
    p += 6;
    need(size_t{4} * count);
    size_t data = p + size_t{4} * count;
    for (uint32_t i = 0; i < count; ++i) {
      const uint16_t number = le16(b.data() + p + 4 * i);
      const uint16_t length = le16(b.data() + p + 4 * i + 2);
      // data may already be past n, so min keeps the subtraction from wrapping. A program running
      // past the end stops the reading.
      if (length > n - std::min(n, data)) break;
      // Number 0 is the font information, and only its presence makes the file a Kind::Font.
      if (number == 0) {
        readInfo(data, length);
        font->m_kind = Kind::Font;
      } else {
        addShape(number, data, length);
      }
      data += length;
    }
  } else {
    throw std::runtime_error("unknown kind of compiled shape file");
  }
  if (font->m_index.empty()) throw std::runtime_error("no shape in compiled shape file");
  if (!(font->m_above > 0)) {
    // Shape files have no font information: their shapes are drawn at one unit per
    // vector step. For fonts without a height, the tallest capital stands in.
    font->m_above = font->m_kind == Kind::Shapes ? StrokeFont::kCapHeight : 0;
    if (font->m_kind != Kind::Shapes) {
      // m_above is 1 while "H" is built. The highest point of "H" then becomes the height, or 1 if
      // it has none. The cache is cleared so that "H" is built again with the final m_above.
      font->m_above = 1;
      if (const Glyph* h = font->shape('H')) {
        double top = 0;
        for (const Vec2& q : h->points) top = std::max(top, q.y);
        font->m_glyphs.clear();
        font->m_above = top > 0 ? top : 1;
      }
    }
  }
  return font;
}

// The lookup ignores case, matching the upper-cased keys from parse, and returns 0 for an unknown
// name.
uint32_t ShxFont::shapeNumber(std::string_view name) const {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto it = m_names.find(key);
  return it == m_names.end() ? 0 : it->second;
}

bool ShxFont::hasSignature(const uint8_t* bytes, size_t size) {
  static const char kPrefix[] = "AutoCAD-86";
  const size_t n = sizeof kPrefix - 1;
  if (size < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(bytes[i]) != std::tolower(static_cast<unsigned char>(kPrefix[i])))
      return false;
  return true;
}

std::unique_ptr<ShxFont> ShxFont::load(const std::string& path) {
  // Opening at the end gives the size through tellg. Empty or oversized files, failed reads and
  // parse errors all give null.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return nullptr;
  const std::streamoff size = in.tellg();
  if (size <= 0 || static_cast<size_t>(size) > kMaxFileBytes) return nullptr;
  in.seekg(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return nullptr;
  try {
    return parse(std::move(bytes), path);
  } catch (const std::exception&) {
    return nullptr;
  }
}

void ShxFont::run(uint32_t number, Pen& pen, int depth) const {
  auto at = m_index.find(number);
  // An unknown number, or a depth past the limit, adds nothing.
  if (at == m_index.end() || depth > kMaxSubshapeDepth) return;
  const uint8_t* d = m_bytes.data() + at->second.offset;
  const size_t n = at->second.length;
  size_t i = 0;
  auto s8 = [&](size_t k) { return static_cast<int8_t>(d[k]); };
  // extraScale is read once at entry, so a subshape's scale holds for the whole program. The step
  // count lives in the pen, so the limit counts the steps of all nested subshapes together.
  const double unitScale = pen.extraScale;
  bool verticalOnly = false;
  while (i < n && ++pen.steps <= kMaxGlyphSteps) {
    // A command for vertical text only is run with the pen's state saved, so that its
    // bytes are read past and nothing of it stays.
    Pen saved;
    size_t savedPoints = 0, savedStarts = 0;
    // After code 14 this iteration runs the next command while the pen and the glyph sizes are
    // kept. The block at the end restores them, so only the step count and the read position
    // change.
    if (verticalOnly) {
      saved = pen;
      savedPoints = pen.out->points.size();
      savedStarts = pen.out->starts.size();
    }
    const bool skipping = verticalOnly;
    verticalOnly = false;
    const uint8_t code = d[i++];
    const double sc = pen.scale * unitScale;
    if (code >= 0x10) {
      // The high nibble is the length and the low nibble the direction. For example, 0x34 moves
      // 3·sc north.
      const double len = (code >> 4) * sc;
      const double* v = kDir[code & 0x0F];
      pen.moveTo({pen.pos.x + v[0] * len, pen.pos.y + v[1] * len});
    } else {
      switch (code) {
        case 0: i = n; break;
        case 1: pen.down = true; break;
        case 2:
          pen.down = false;
          pen.inStroke = false;
          break;
        case 3:
          // Codes 3 and 4 divide or multiply the scale by the next byte. A zero byte is consumed
          // but ignored.
          if (i < n && d[i] != 0) pen.scale /= d[i];
          ++i;
          break;
        case 4:
          if (i < n && d[i] != 0) pen.scale *= d[i];
          ++i;
          break;
        case 5:
          if (pen.stack.size() < kMaxStackDepth) pen.stack.push_back(pen.pos);
          break;
        case 6:
          if (!pen.stack.empty()) {
            pen.pos = pen.stack.back();
            pen.stack.pop_back();
            pen.inStroke = false;
          }
          break;
        case 7: {
          uint32_t sub = 0;
          double subScale = 1;
          // A subshape number is one byte in shapes and fonts, and two bytes, high first, in
          // unifont and big fonts.
          if (m_kind == Kind::Shapes || m_kind == Kind::Font) {
            if (i < n) sub = d[i];
            i += 1;
          } else {
            if (i + 1 < n) sub = static_cast<uint32_t>(d[i] << 8 | d[i + 1]);
            i += 2;
            if (m_kind == Kind::BigFont && sub == 0) {
              // Extended big font: code, origin x and y, width, height.
              if (i + 5 < n) {
                sub = static_cast<uint32_t>(d[i] << 8 | d[i + 1]);
                const double h = d[i + 5];
                pen.moveTo({pen.pos.x + d[i + 2] * sc, pen.pos.y + d[i + 3] * sc});
                // The subshape is scaled to the given height relative to m_above. Example: a
                // height of 8 with m_above 16 draws it at half size.
                if (m_above > 0 && h > 0) subScale = h / m_above;
              }
              i += 6;
            }
          }
          // A program that names itself is not rerun. Longer cycles end at the depth limit.
          // extraScale is restored afterwards so that the scale applies only inside the subshape.
          if (sub != number) {
            const double keep = pen.extraScale;
            pen.extraScale = keep * subScale;
            run(sub, pen, depth + 1);
            pen.extraScale = keep;
          }
          break;
        }
        case 8:
          // A single signed (dx, dy) displacement. Code 9 repeats such pairs until a (0, 0) pair,
          // which is consumed too.
          if (i + 1 < n) pen.moveTo({pen.pos.x + s8(i) * sc, pen.pos.y + s8(i + 1) * sc});
          i += 2;
          break;
        case 9:
          while (i + 1 < n && (d[i] != 0 || d[i + 1] != 0)) {
            pen.moveTo({pen.pos.x + s8(i) * sc, pen.pos.y + s8(i + 1) * sc});
            i += 2;
          }
          i += 2;
          break;
        case 10: {  // octant arc: radius, then (-)0SC
          if (i + 1 < n) {
            const double r = d[i] * sc;
            const int v = s8(i + 1);
            const int a = v < 0 ? -v : v;
            const int start = (a >> 4) & 7;
            int count = a & 7;
            // The high nibble of the second byte is the start octant and the low nibble the octant
            // count, with 0 standing for 8, a full circle. A negative byte turns clockwise. The
            // centre is placed so that the pen lies on the circle at the start angle. Example:
            // radius 3 with 0x24 starts at 90° and sweeps π counter-clockwise.
            if (count == 0) count = 8;
            const double dir = v < 0 ? -1 : 1;
            const double a0 = start * kPi / 4;
            const Vec2 c{pen.pos.x - r * std::cos(a0), pen.pos.y - r * std::sin(a0)};
            pen.arc(c, r, a0, dir * count * kPi / 4);
          }
          i += 2;
          break;
        }
        case 11: {  // fractional arc: start offset, end offset, radius high, low, (-)0SC
          if (i + 4 < n) {
            const double so = d[i], eo = d[i + 1];
            const double r = (d[i + 2] * 256 + d[i + 3]) * sc;
            const int v = s8(i + 4);
            const int a = v < 0 ? -v : v;
            const int start = (a >> 4) & 7;
            int count = a & 7;
            if (count == 0) count = 8;
            const double dir = v < 0 ? -1 : 1;
            const double oct = kPi / 4;
            // The offsets are in 1/256 of an octant. The start is shifted along the turning
            // direction.
            const double a0 = start * oct + dir * so * oct / 256;
            // The arc ends in the last octant it spans, end offset past that octant's
            // first boundary; an end offset of 0 ends on the boundary after it.
            double a1 = eo == 0 ? (start + dir * count) * oct
                                : (start + dir * (count - 1)) * oct + dir * eo * oct / 256;
            double sweep = a1 - a0;
            // These steps make the sweep follow the turning direction, adding or taking away a
            // full turn when the ends would give the wrong sign.
            if (dir > 0 && sweep <= 0) sweep += 2 * kPi;
            if (dir < 0 && sweep >= 0) sweep -= 2 * kPi;
            const Vec2 c{pen.pos.x - r * std::cos(a0), pen.pos.y - r * std::sin(a0)};
            pen.arc(c, r, a0, sweep);
          }
          i += 5;
          break;
        }
        case 12:  // bulge arc: dx, dy, bulge (127 a half circle)
          // The bulge byte is divided by 127, so 127 gives 1 (a half circle) and 0 a straight
          // segment.
          if (i + 2 < n) pen.bulge({s8(i) * sc, s8(i + 1) * sc}, s8(i + 2) / 127.0);
          i += 3;
          break;
        case 13:
          // The loop ends on a (0, 0) pair, but entries are three bytes long. The final i += 2
          // steps past that pair.
          while (i + 1 < n && (d[i] != 0 || d[i + 1] != 0)) {
            if (i + 2 < n) pen.bulge({s8(i) * sc, s8(i + 1) * sc}, s8(i + 2) / 127.0);
            i += 3;
          }
          i += 2;
          break;
        case 14: verticalOnly = true; break;
        default: break;  // 15: not a command
      }
    }
    if (skipping) {
      // The skipped command's steps still count toward the limit, but its drawing and pen changes
      // are undone.
      const size_t steps = pen.steps;
      pen = saved;
      pen.steps = steps;
      pen.out->points.resize(savedPoints);
      pen.out->starts.resize(savedStarts);
    }
  }
}

// The caller must hold m_mutex. Unknown numbers return null and are not cached. The program runs
// from the origin, and the advance is where the pen ends on x.
const Glyph* ShxFont::shapeLocked(uint32_t number) const {
  auto cached = m_glyphs.find(number);
  if (cached != m_glyphs.end()) return cached->second.get();
  if (m_index.find(number) == m_index.end()) return nullptr;
  auto g = std::make_unique<Glyph>();
  Pen pen;
  pen.out = g.get();
  run(number, pen, 0);
  const double u = unit();
  double maxX = 0;
  for (Vec2& q : g->points) {
    q = q * u;
    maxX = std::max(maxX, q.x);
  }
  g->width = maxX;
  g->advance = pen.pos.x * u;
  const Glyph* raw = g.get();
  m_glyphs[number] = std::move(g);
  return raw;
}

const Glyph* ShxFont::shape(uint32_t number) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return shapeLocked(number);
}

const Glyph* ShxFont::glyph(char32_t c) const {
  if (m_kind == Kind::BigFont) {
    // iconv is opened and closed for each new character outside the lock. Only a two-byte result
    // counts: bytes 0xB0, 0xA1 become code 0xB0A1, and any other result becomes 0.
    if (c < 0x80) return nullptr;  // single-byte characters come from the main font
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      auto known = m_codes.find(c);
      if (known != m_codes.end()) return known->second ? shapeLocked(known->second) : nullptr;
    }
    // Unicode to the font's double-byte code (0 when it has none), remembered.
    iconv_t cd = iconv_open(m_codePage.c_str(), "UTF-32LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                  static_cast<char>((c >> 16) & 0xFF), static_cast<char>((c >> 24) & 0xFF)};
    char out[8] = {};
    char* ip = in;
    char* op = out;
    size_t il = 4, ol = sizeof out;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    const uint32_t code = r == static_cast<size_t>(-1) || op - out != 2
                              ? 0
                              : static_cast<uint32_t>(static_cast<uint8_t>(out[0]) << 8 |
                                                      static_cast<uint8_t>(out[1]));
    std::lock_guard<std::mutex> lock(m_mutex);
    // A code of 0 is cached too, so characters without a shape are not converted again. Once 65536
    // characters are cached, new ones are converted every time.
    if (m_codes.size() < 65536) m_codes[c] = code;
    return code ? shapeLocked(code) : nullptr;
  }
  if (m_kind == Kind::Shapes) return nullptr;
  // Other kinds use the character value itself as the shape number, so Kind::Shapes files give no
  // characters.
  if (const Glyph* g = shape(c)) return g;
  // The classic fonts' codes for the signs of %%d, %%p and %%c.
  switch (c) {
    case U'\u00B0': return shape(127);
    case U'\u00B1': return shape(128);
    case U'\u2205':
    case U'\u00D8':
    case U'\u00F8': return shape(129);
    default: return nullptr;
  }
}

double ShxFont::spaceAdvance() const {
  // Big fonts, a missing space shape and a space without forward advance all fall back to two
  // thirds of kCapHeight.
  if (const Glyph* g = m_kind == Kind::BigFont ? nullptr : shape(' ')) {
    if (g->advance > 0) return g->advance;
  }
  return StrokeFont::kCapHeight * 2 / 3;
}

}  // namespace render
