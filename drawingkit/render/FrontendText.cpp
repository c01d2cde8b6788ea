// Text entities: TEXT, ATTRIB and ATTDEF, MTEXT; laid out with the fonts of their style
// chain (SHX and stroke fonts as strokes, TrueType and OpenType fonts as filled outlines).
#include <algorithm>
#include <cmath>

#include "drawingkit/render/Frontend.h"
#include "platform/utf8.h"

namespace render {

namespace {

constexpr double kCap = StrokeFont::kCapHeight;

}  // namespace

std::string expandTextCodes(std::string_view s) {
  std::string out;
  for (char32_t c : decodeText(s).text) appendUtf8OrReplacement(out, c);
  return out;
}

bool Frontend::greek(const Affine2& toPage, double width, const Style& s) {
  if (m_measuring) return false;
  const Vec2 up = toPage.applyVector({0, kCap});
  if (length(up) >= 2.0) return false;
  const Vec2 line[2] = {toPage.apply({0, kCap / 2}), toPage.apply({width, kCap / 2})};
  m_sink.stroke(line, 2, false, s.colour, s.width);
  return true;
}

void Frontend::emitText(const TextLayout& layout, const Affine2& toPage, const Style& s,
                        const Context& ctx) {
  auto colourOfText = [&](const TextColour& c) {
    if (m_measuring) return s.colour;
    if (c.bgr >= 0) return static_cast<uint32_t>(c.bgr);
    if (c.index >= 1 && c.index <= 255) return colourOf(OdCmColor::byIndex(c.index), nullptr, ctx);
    return s.colour;
  };
  auto glyphToPage = [&](const PlacedGlyph& g, double x0) {
    return toPage * Affine2::translation(x0, g.y) * Affine2::scaling(g.sx, g.sy) *
           Affine2{1, 0, g.shear, 1, 0, 0};
  };
  const std::vector<PlacedGlyph>& all = layout.glyphs;
  for (size_t i = 0; i < all.size();) {
    const PlacedGlyph& first = all[i];
    if (first.glyph->filled) {
      // An outline: its rings filled, through the page's fill primitive.
      const Glyph& g = *first.glyph;
      if (!g.points.empty()) {
        const Affine2 m = glyphToPage(first, first.x);
        m_pts.clear();
        for (const Vec2& p : g.points) m_pts.push_back(m.apply(p));
        m_sink.fill(m_pts.data(), g.starts.data(), g.starts.size(), m_pts.size(),
                    colourOfText(first.colour));
      }
      ++i;
      continue;
    }
    // Stroke glyphs on one baseline with one size, slant and colour make one run.
    size_t j = i;
    m_glyphs.clear();
    while (j < all.size() && !all[j].glyph->filled && all[j].y == first.y &&
           all[j].sx == first.sx && all[j].sy == first.sy && all[j].shear == first.shear &&
           all[j].colour.index == first.colour.index && all[j].colour.bgr == first.colour.bgr) {
      if (!all[j].glyph->points.empty())
        m_glyphs.push_back({all[j].glyph, static_cast<float>((all[j].x - first.x) / first.sx)});
      ++j;
    }
    if (!m_glyphs.empty())
      m_sink.text(glyphToPage(first, first.x), m_glyphs, colourOfText(first.colour), s.width);
    i = j;
  }
  for (const TextSegment& seg : layout.lines) {
    const Vec2 line[2] = {toPage.apply(seg.a), toPage.apply(seg.b)};
    m_sink.stroke(line, 2, false, colourOfText(seg.colour), s.width);
  }
}

void Frontend::drawText(const DbText& e, const Context& ctx, const Style& s) {
  // An attribute definition shows its tag (its default value shows in the attributes of
  // the inserts).
  const std::string& raw = e.type == DbEntityType::AttDef ? e.tag : e.text;
  if (raw.empty()) return;
  const DecodedText text = decodeText(raw);
  const OdDbTextStyleTableRecord* style = e.style;
  double height = e.height;
  if (!(height > 0) && style) height = style->textHeight;
  if (!(height > 0)) height = m_db.header().textsize;
  if (!(height > 0) || !std::isfinite(height)) return;
  const double wf = e.widthFactor > 0 && std::isfinite(e.widthFactor) ? e.widthFactor : 1.0;
  const FontChain& chain = FontRegistry::instance().chainFor(m_db, style);
  m_text.glyphs.clear();
  m_text.lines.clear();
  const double w = layoutTextLine(text, chain, m_text);
  if (m_text.glyphs.empty() && m_text.lines.empty()) return;

  double sx = height / kCap * wf, sy = height / kCap;
  double rotation = e.rotation;
  Vec2 base{e.position.x, e.position.y};
  const bool usesAlign = (e.hAlign != 0 || e.vAlign != 0) && e.hasAlignPoint;
  double dx = 0, dy = 0;
  if ((e.hAlign == 3 || e.hAlign == 5) && e.hasAlignPoint && w > 0) {
    // Aligned and fit: the text spans from the first point to the second; aligned keeps
    // its proportions, fit keeps its height.
    const Vec2 p2{e.alignPoint.x, e.alignPoint.y};
    const Vec2 d = p2 - base;
    const double len = length(d);
    if (len > 0) {
      rotation = std::atan2(d.y, d.x);
      sx = len / w;
      if (e.hAlign == 3) sy = sx / wf;
    }
  } else {
    if (usesAlign) base = {e.alignPoint.x, e.alignPoint.y};
    if (e.hAlign == 1 || e.hAlign == 4)
      dx = -w / 2;
    else if (e.hAlign == 2)
      dx = -w;
    if (e.hAlign == 4)
      dy = -kCap / 2;
    else if (e.vAlign == 1)
      dy = chain.descent();
    else if (e.vAlign == 2)
      dy = -kCap / 2;
    else if (e.vAlign == 3)
      dy = -kCap;
  }
  const double shear = std::isfinite(e.oblique) ? std::tan(std::clamp(e.oblique, -1.4, 1.4)) : 0;
  // Backward mirrors the text about its vertical axis, upside down about its baseline,
  // each within the box the alignment placed.
  // Aligned and fit text keeps spanning its two points: it mirrors within its own width.
  const double mx = (e.generation & 2) ? -1 : 1, my = (e.generation & 4) ? -1 : 1;
  const bool spans = (e.hAlign == 3 || e.hAlign == 5) && e.hasAlignPoint;
  const Affine2 mirror = spans && mx < 0 ? Affine2{-1, 0, 0, my, w, 0} : Affine2::scaling(1, my);
  const Affine2 local = Affine2::translation(base.x, base.y) * Affine2::rotation(rotation) *
                        Affine2::scaling(spans ? 1 : mx, 1) * Affine2::scaling(sx, sy) * mirror *
                        Affine2{1, 0, shear, 1, 0, 0} * Affine2::translation(dx, dy);
  const Affine2 toPage = planeToPage(e, ctx, e.position.z) * local;
  if (greek(toPage, w, s)) return;
  emitText(m_text, toPage, s, ctx);
}

void Frontend::drawMText(const DbMText& e, const Context& ctx, const Style& s) {
  double height = e.height;
  if (!(height > 0) && e.style) height = e.style->textHeight;
  if (!(height > 0)) height = m_db.header().textsize;
  if (!(height > 0) || !std::isfinite(height)) return;
  const Vec3 n = [&] {
    Vec3 v{e.extrusion.x, e.extrusion.y, e.extrusion.z};
    const double l = length(v);
    return l > 0 ? v * (1.0 / l) : Vec3{0, 0, 1};
  }();
  Vec3 xd{e.xDirection.x, e.xDirection.y, e.xDirection.z};
  if (!(length(xd) > 0)) xd = {1, 0, 0};
  xd = xd * (1.0 / length(xd));
  Vec3 yd = cross(n, xd);
  if (!(length(yd) > 0)) yd = {0, 1, 0};
  Mat3x4 plane;
  const Vec3 cols[4] = {xd, yd, n, {e.location.x, e.location.y, e.location.z}};
  for (int c = 0; c < 4; ++c) {
    plane.m[0][c] = cols[c].x;
    plane.m[1][c] = cols[c].y;
    plane.m[2][c] = cols[c].z;
  }
  const Affine2 base = (ctx.toPage * plane).plane(0);

  MTextParams params;
  params.height = height;
  params.width = e.width;
  params.attachment = e.attachment;
  params.lineSpacingFactor = e.lineSpacingFactor;
  params.exactSpacing = e.lineSpacingStyle == 2;
  if (e.columnType > 0 && e.columnWidth > 0 && std::isfinite(e.columnWidth)) {
    params.columnType = e.columnType;
    params.columnCount = std::clamp<int>(e.columnCount, 0, 100);
    params.columnWidth = e.columnWidth;
    params.columnGutter = std::isfinite(e.columnGutter) ? e.columnGutter : 0;
    params.columnHeight = std::isfinite(e.columnHeight) ? e.columnHeight : 0;
    params.columnHeights = e.columnHeights;
  }
  if (e.style && e.style->widthFactor > 0 && std::isfinite(e.style->widthFactor))
    params.widthFactor = e.style->widthFactor;
  if (e.style && std::isfinite(e.style->obliqueAngle))
    params.oblique = std::clamp(e.style->obliqueAngle, -1.4, 1.4);
  m_text.glyphs.clear();
  m_text.lines.clear();
  layoutMText(e.text, params, m_db, e.style, m_text);
  if (m_text.frame.empty()) return;

  // Text too small to read: one line along the middle of the block.
  if (!m_measuring && length(base.applyVector({0, height})) < 2.0) {
    const double my = (m_text.frame.minY + m_text.frame.maxY) / 2;
    const Vec2 line[2] = {base.apply({m_text.frame.minX, my}), base.apply({m_text.frame.maxX, my})};
    m_sink.stroke(line, 2, false, s.colour, s.width);
    return;
  }
  // Background mask: the block grown by the border offset, filled with the mask colour
  // or the page's background before the text; a text frame (flag 16) outlines it.
  if ((e.backgroundFlags & 0x13) && !m_measuring) {
    const double grow =
        std::clamp(std::isfinite(e.backgroundScale) ? e.backgroundScale : 1.5, 1.0, 5.0) - 1.0;
    const double m = grow * height / 2;
    const Box2& f = m_text.frame;
    const Vec2 box[4] = {base.apply({f.minX - m, f.minY - m}), base.apply({f.maxX + m, f.minY - m}),
                         base.apply({f.maxX + m, f.maxY + m}),
                         base.apply({f.minX - m, f.maxY + m})};
    if (e.backgroundFlags & 3) {
      const uint32_t start = 0;
      const uint32_t colour = (e.backgroundFlags & 2) || !m_opt.palette
                                  ? (m_opt.palette ? m_opt.palette[0] : 0xFFFFFF)
                                  : colourOf(e.backgroundColor, effectiveLayer(e, ctx), ctx);
      m_sink.fill(box, &start, 1, 4, colour);
    }
    if (e.backgroundFlags & 0x10) m_sink.stroke(box, 4, true, s.colour, s.width);
  }
  emitText(m_text, base, s, ctx);
}

}  // namespace render
