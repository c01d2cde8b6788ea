/*
 * Loads scalable font faces through one process-wide freetype library and turns glyph outlines
 * into filled rings, scaled so that capitals get the common text height. load opens the face under
 * the library lock, rejects faces without outlines, and derives the scale from the capital height.
 * glyph decomposes an outline through the Flattener callbacks, scales its points and caches the
 * result per character under the font's own mutex. Face creation and release go through
 * libraryMutex, while glyph loading and the cache use only the font's mutex.
 */
#include "drawingkit/render/OutlineFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>

namespace render {
namespace {

// One freetype library for the process; faces are used under their font's lock, the
// library's own face creation and release under this one.
std::mutex& libraryMutex() {
  static std::mutex m;
  return m;
}

FT_Library library() {
  // Initialised once, thread-safely, on first use. A failed initialisation leaves it null for
  // good, and load then returns null for every file.
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

// Flattens an outline into rings, in font units.
struct Flattener {
  Glyph* g;
  Vec2 cur;
  double step;  // about one hundredth of an em: curves take as many chords as they need

  static Vec2 v(const FT_Vector* p) { return {double(p->x), double(p->y)}; }
  void start(Vec2 p) {
    g->starts.push_back(static_cast<uint32_t>(g->points.size()));
    g->points.push_back(p);
    cur = p;
  }
  void line(Vec2 p) {
    g->points.push_back(p);
    cur = p;
  }
  // The chord count grows with the square root of the control-polygon length, measured in steps. A
  // length of 4 steps gives ceil(2·2) = 4 chords, and one em (100 steps) gives 20. The result is
  // always clamped to 2..24.
  int segments(double len) const {
    return std::clamp(static_cast<int>(std::ceil(std::sqrt(len / step) * 2)), 2, 24);
  }
  // Samples the quadratic Bézier from cur through c to p at n equal parameter steps. a keeps the
  // start point because line moves cur on every sample.
  void conic(Vec2 c, Vec2 p) {
    const int n = segments(length(c - cur) + length(p - c));
    const Vec2 a = cur;
    for (int i = 1; i <= n; ++i) {
      const double t = double(i) / n, u = 1 - t;
      line(a * (u * u) + c * (2 * u * t) + p * (t * t));
    }
  }
  // Samples the cubic Bézier from cur with controls c1 and c2 to p in the same way, using the
  // length of all three control legs for the chord count.
  void cubic(Vec2 c1, Vec2 c2, Vec2 p) {
    const int n = segments(length(c1 - cur) + length(c2 - c1) + length(p - c2));
    const Vec2 a = cur;
    for (int i = 1; i <= n; ++i) {
      const double t = double(i) / n, u = 1 - t;
      line(a * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + p * (t * t * t));
    }
  }
};

// These are the callbacks for FT_Outline_Decompose, and user is the Flattener. Returning 0 lets
// decomposition go on. Each move_to opens a new ring in the glyph.
int moveTo(const FT_Vector* to, void* user) {
  static_cast<Flattener*>(user)->start(Flattener::v(to));
  return 0;
}
int lineTo(const FT_Vector* to, void* user) {
  static_cast<Flattener*>(user)->line(Flattener::v(to));
  return 0;
}
int conicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  static_cast<Flattener*>(user)->conic(Flattener::v(c), Flattener::v(to));
  return 0;
}
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  static_cast<Flattener*>(user)->cubic(Flattener::v(c1), Flattener::v(c2), Flattener::v(to));
  return 0;
}

}  // namespace

std::unique_ptr<OutlineFont> OutlineFont::load(const std::string& path, int index) {
  FT_Face face = nullptr;
  {
    std::lock_guard<std::mutex> lock(libraryMutex());
    if (!library() || FT_New_Face(library(), path.c_str(), index, &face) != 0) return nullptr;
  }
  // A face without outlines, or with a zero em, would give no rings or a division by zero in the
  // scale. It is released again under the library lock.
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    std::lock_guard<std::mutex> lock(libraryMutex());
    FT_Done_Face(face);
    return nullptr;
  }
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  std::unique_ptr<OutlineFont> font(new OutlineFont);
  font->m_face = face;
  font->m_name = path;
  font->m_family = face->family_name ? face->family_name : "";
  font->m_unitsPerEm = face->units_per_EM;
  // Text height is the height of the capitals: from the font's table when it gives one,
  // else measured on "H", else 70% of the em.
  double cap = 0;
  // The cap height field of the OS/2 table exists only from table version 2 on, so older tables
  // fall through to the measurement on "H".
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)))
    if (os2->version >= 2 && os2->sCapHeight > 0) cap = os2->sCapHeight;
  if (!(cap > 0)) {
    const FT_UInt h = FT_Get_Char_Index(face, 'H');
    if (h &&
        FT_Load_Glyph(face, h, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
      FT_BBox box;
      FT_Outline_Get_CBox(&face->glyph->outline, &box);
      // The glyph was loaded unscaled, so yMax is in font units, like sCapHeight.
      cap = box.yMax;
    }
  }
  if (!(cap > 0)) cap = 0.7 * font->m_unitsPerEm;
  // Example: a cap height of 700 font units makes each font unit kCapHeight/700 common units.
  font->m_scale = StrokeFont::kCapHeight / cap;
  // freetype gives the descender as a negative number, so fabs turns it into a positive depth
  // below the baseline.
  font->m_descent = std::fabs(static_cast<double>(face->descender)) * font->m_scale;
  return font;
}

OutlineFont::~OutlineFont() {
  if (m_face) {
    std::lock_guard<std::mutex> lock(libraryMutex());
    FT_Done_Face(static_cast<FT_Face>(m_face));
  }
}

const Glyph* OutlineFont::glyph(char32_t c) const {
  // The face's single glyph slot is overwritten by every load, so loading and the cache are both
  // guarded by this font's mutex.
  std::lock_guard<std::mutex> lock(m_mutex);
  auto cached = m_glyphs.find(c);
  if (cached != m_glyphs.end()) return cached->second.get();
  FT_Face face = static_cast<FT_Face>(m_face);
  const FT_UInt index = FT_Get_Char_Index(face, c);
  std::unique_ptr<Glyph> g;
  // Index 0 means the face has no glyph for c. Only outline-format glyphs are flattened.
  if (index != 0 &&
      FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    g = std::make_unique<Glyph>();
    g->filled = true;
    // The step is one hundredth of the em in font units, because the points are scaled only after
    // flattening.
    Flattener f{g.get(), {}, m_unitsPerEm / 100};
    FT_Outline_Funcs funcs{};
    funcs.move_to = moveTo;
    funcs.line_to = lineTo;
    funcs.conic_to = conicTo;
    funcs.cubic_to = cubicTo;
    FT_Outline_Decompose(&face->glyph->outline, &funcs, &f);
    // The width is the rightmost scaled point. A glyph with no contours, such as a space, is still
    // non-null, with width 0 and its advance.
    double maxX = 0;
    for (Vec2& q : g->points) {
      q = q * m_scale;
      maxX = std::max(maxX, q.x);
    }
    g->width = maxX;
    g->advance = face->glyph->metrics.horiAdvance * m_scale;
  }
  const Glyph* raw = g.get();
  m_glyphs[c] = std::move(g);  // a lacking character is remembered as null
  return raw;
}

double OutlineFont::spaceAdvance() const {
  if (const Glyph* g = glyph(U' ')) return g->advance;
  // This fallback is a quarter em: in a 1000-unit em, 250 units times the scale.
  return m_unitsPerEm / 4 * m_scale;
}

}  // namespace render
