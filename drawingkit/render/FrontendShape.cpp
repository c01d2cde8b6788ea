// Shapes: SHAPE entities, and the shapes and text that the dashes of complex linetypes
// carry. Shapes come from the SHX files of the text styles that are shape files.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "drawingkit/render/Frontend.h"
#include "drawingkit/render/ShxFont.h"

namespace render {

namespace {

// Stroke-font glyphs are laid out with this cap height, so a text of height h scales them by h /
// kCap.
constexpr double kCap = StrokeFont::kCapHeight;

// Returns the shear factor for an oblique angle. The angle is clamped to ±1.4 radians, and a
// non-finite angle gives no slant; for example, 0.2618 gives about 0.268.
double slant(double oblique) {
  return std::isfinite(oblique) ? std::tan(std::clamp(oblique, -1.4, 1.4)) : 0.0;
}

// Bits of a linetype dash's element type.
constexpr int kAbsoluteRotation = 1, kTextElement = 2, kShapeElement = 4;

}  // namespace

// The registry's answer for each style is cached, null results too, so each style is looked up
// only once.
const ShxFont* Frontend::shapeFileOf(const OdDbTextStyleTableRecord* style) {
  if (!style) return nullptr;
  auto it = m_shapeFiles.find(style);
  if (it == m_shapeFiles.end())
    it = m_shapeFiles.emplace(style, FontRegistry::instance().shapeFile(m_db, style)).first;
  return it->second;
}

// Scans the text styles in table order, and the first shape-file style whose file knows the name
// wins. The result is cached by name, a miss as {nullptr, 0}, so a missing name is not rescanned.
std::pair<const ShxFont*, uint32_t> Frontend::shapeByName(const std::string& name) {
  auto it = m_shapesByName.find(name);
  if (it != m_shapesByName.end()) return it->second;
  std::pair<const ShxFont*, uint32_t> found{nullptr, 0};
  if (const OdDbSymbolTable* styles = m_db.textStyleTable()) {
    for (const OdDbObjectId& id : styles->recordIds()) {
      const auto* style = m_db.objectAs<OdDbTextStyleTableRecord>(id);
      if (!style || !style->isShapeFile()) continue;
      const ShxFont* file = shapeFileOf(style);
      // A shape number of 0 means the file has no shape of that name.
      const uint32_t number = file ? file->shapeNumber(name) : 0;
      if (number) {
        found = {file, number};
        break;
      }
    }
  }
  m_shapesByName.emplace(name, found);
  return found;
}

void Frontend::drawShape(const DbShape& e, const Context& ctx, const Style& s) {
  // A NaN size fails the > 0 test, so zero, negative, NaN and infinite sizes all draw nothing.
  if (!(e.size > 0) || !std::isfinite(e.size)) return;
  const ShxFont* file = nullptr;
  uint32_t number = 0;
  // An explicit file and number take precedence over the name.
  if (e.shapeFile && e.shapeNumber > 0) {
    file = shapeFileOf(e.shapeFile);
    number = static_cast<uint32_t>(e.shapeNumber);
  } else if (!e.name.empty()) {
    std::tie(file, number) = shapeByName(e.name);
  }
  const Glyph* glyph = file && number ? file->shape(number) : nullptr;
  if (!glyph) {
    countShapeNotDrawn();
    return;
  }
  // The width factor falls back to 1 when it is zero, negative or not finite.
  const double wf = e.widthFactor > 0 && std::isfinite(e.widthFactor) ? e.widthFactor : 1.0;
  // Glyph units to drawing units; for example, size 2.5 with a shape unit of 0.1 gives k = 0.25.
  const double k = e.size * file->shapeUnit();
  // The rightmost factor applies first: slant, then scaling (width factor horizontally only),
  // rotation, the move to the position, and finally the plane onto the page.
  const Affine2 toPage = planeToPage(e, ctx, e.position.z) *
                         Affine2::translation(e.position.x, e.position.y) *
                         Affine2::rotation(std::isfinite(e.rotation) ? e.rotation : 0.0) *
                         Affine2::scaling(k * wf, k) * Affine2{1, 0, slant(e.oblique), 1, 0, 0};
  // The shape's strokes take the entity's linetype, as its other lines do.
  Style strokes = s;
  // The strokes keep the dashes of s but drop its complex elements, so the shape's own strokes
  // carry no further shapes or text.
  strokes.elements = nullptr;
  for (size_t i = 0; i < glyph->starts.size(); ++i) {
    const size_t a = glyph->starts[i];
    // Stroke i runs from starts[i] up to the next start, or to the end of points. For example,
    // starts {0, 3} with 5 points gives the strokes 0..2 and 3..4.
    const size_t b = i + 1 < glyph->starts.size() ? glyph->starts[i + 1] : glyph->points.size();
    m_elementPts.clear();
    for (size_t j = a; j < b; ++j) m_elementPts.push_back(toPage.apply(glyph->points[j]));
    polyline(m_elementPts.data(), m_elementPts.size(), false, strokes);
  }
}

void Frontend::dashElements(const Vec2* pts, size_t n, bool closed, const Style& s) {
  // Both s.elements and s.dashes are dereferenced unconditionally, so callers must set both.
  const OdDbLinetypeTableRecord& lt = *s.elements;
  const double period = s.dashes->total() * s.dashScale;
  if (n < 2 || !(period > 0)) return;
  m_elementPath.assign(pts, pts + n);
  // A closed path repeats its first point, so the closing edge also gets elements.
  if (closed) m_elementPath.push_back(pts[0]);
  double total = 0;
  for (size_t i = 0; i + 1 < m_elementPath.size(); ++i)
    total += length(m_elementPath[i + 1] - m_elementPath[i]);
  // An empty path, or one needing more than 200000 pattern repetitions, draws no elements.
  if (!(total > 0) || total / period > double(200000)) return;

  // The page's axes of the entity plane, and their inverse: line directions on the page
  // back to angles in the plane.
  const Affine2& ax = s.axes;
  const double det = ax.determinant();
  if (!(std::fabs(det) > 1e-12)) return;
  // This inverts only the linear part, because only directions are mapped back.
  const Affine2 inv{ax.yy / det, -ax.yx / det, -ax.xy / det, ax.xx / det, 0, 0};

  // What each element draws, resolved once per polyline.
  struct Element {
    double at;  // where along the pattern it stands: the end of its dash, in pixels
    const OdDbLinetypeTableRecord::Dash* dash;
    const Glyph* shape;
    double unit;  // shapes: drawing units per glyph unit at scale 1
  };
  std::vector<Element> elements;
  double along = 0;
  for (const auto& d : lt.dashes) {
    // Each dash advances along by its absolute length, including dashes without elements. For
    // example, dashes 0.5 and -0.25 at scale 2 put the second dash's element at 1.5.
    along += std::fabs(d.length) * s.dashScale;
    if (!(d.complexType & (kTextElement | kShapeElement))) continue;
    if (!std::isfinite(d.scale) || !std::isfinite(d.offset.x) || !std::isfinite(d.offset.y))
      continue;
    Element el{along, &d, nullptr, 0};
    if (d.complexType & kShapeElement) {
      const ShxFont* file = shapeFileOf(d.style);
      el.shape =
          file && d.shapeNumber > 0 ? file->shape(static_cast<uint32_t>(d.shapeNumber)) : nullptr;
      if (!el.shape) {
        // Each unresolvable dash is counted only once across all calls.
        if (m_missingElements.insert(&d).second) countShapeNotDrawn();
        continue;
      }
      el.unit = file->shapeUnit();
    } else if (d.text.empty()) {
      continue;
    }
    elements.push_back(el);
  }
  if (elements.empty()) return;

  size_t seg = 0;
  double segStart = 0;
  for (double rep = 0; rep * period < total; rep += 1) {
    for (const Element& el : elements) {
      const double t = rep * period + el.at;
      // Elements are sorted by at, so once one passes the end, every later one does too.
      if (t > total) break;
      // The segment that holds t (elements come in order along the path).
      double segLen = length(m_elementPath[seg + 1] - m_elementPath[seg]);
      // seg and segStart persist across elements and repetitions because t only grows. The seg + 2
      // bound keeps seg on the last segment, where t can extend just past its end.
      while (t > segStart + segLen && seg + 2 < m_elementPath.size()) {
        segStart += segLen;
        ++seg;
        segLen = length(m_elementPath[seg + 1] - m_elementPath[seg]);
      }
      // Zero-length segments give no direction, so their elements are skipped.
      if (!(segLen > 0)) continue;
      const Vec2 dir = (m_elementPath[seg + 1] - m_elementPath[seg]) * (1.0 / segLen);
      const Vec2 at = m_elementPath[seg] + dir * (t - segStart);
      // The page direction is taken back into the plane, so lineAngle is measured in the entity
      // plane.
      const Vec2 planeDir = inv.applyVector(dir);
      const double lineAngle = std::atan2(planeDir.y, planeDir.x);
      const auto& d = *el.dash;
      // The element's frame: along the line, offsets and size in pattern units.
      const double rotation = (std::isfinite(d.rotation) ? d.rotation : 0.0) -
                              ((d.complexType & kAbsoluteRotation) ? lineAngle : 0.0);
      // The rightmost factor applies first: the element's rotation, its offset in pattern units,
      // the dash scale, the line's angle, the plane axes, and finally the point on the page.
      const Affine2 frame = Affine2::translation(at.x, at.y) * ax * Affine2::rotation(lineAngle) *
                            Affine2::scaling(s.dashScale, s.dashScale) *
                            Affine2::translation(d.offset.x, d.offset.y) *
                            Affine2::rotation(rotation);
      if (el.shape) {
        const double k = d.scale * el.unit;
        // A shape is sent to the sink as a single stroke glyph scaled by k.
        m_elementGlyphs.assign(1, GlyphPlacement{el.shape, 0.0f});
        m_sink.text(frame * Affine2::scaling(k, k), m_elementGlyphs, s.colour, s.width);
        continue;
      }
      // Text: its style's fonts, at the element's scale times the style's fixed height.
      const OdDbTextStyleTableRecord* style = d.style;
      // The height is the element scale times the style's fixed height, or times 1 when the style
      // has none.
      const double height = d.scale * (style && style->textHeight > 0 ? style->textHeight : 1.0);
      if (!(height > 0) || !std::isfinite(height)) continue;
      const double wf = style && style->widthFactor > 0 ? style->widthFactor : 1.0;
      const FontChain& chain = FontRegistry::instance().chainFor(m_db, style);
      m_elementText.glyphs.clear();
      m_elementText.lines.clear();
      layoutTextLine(decodeText(d.text), chain, m_elementText);
      // The text is scaled and slanted like a TEXT entity, from the style's width factor and
      // oblique angle.
      const Affine2 toPage = frame * Affine2::scaling(height / kCap * wf, height / kCap) *
                             Affine2{1, 0, slant(style ? style->obliqueAngle : 0.0), 1, 0, 0};
      for (const PlacedGlyph& g : m_elementText.glyphs) {
        if (g.glyph->points.empty()) continue;
        const Affine2 m = toPage * Affine2::translation(g.x, g.y) * Affine2::scaling(g.sx, g.sy) *
                          Affine2{1, 0, g.shear, 1, 0, 0};
        if (g.glyph->filled) {
          m_elementPts.clear();
          for (const Vec2& p : g.glyph->points) m_elementPts.push_back(m.apply(p));
          m_sink.fill(m_elementPts.data(), g.glyph->starts.data(), g.glyph->starts.size(),
                      m_elementPts.size(), s.colour);
        } else {
          m_elementGlyphs.assign(1, GlyphPlacement{g.glyph, 0.0f});
          m_sink.text(m, m_elementGlyphs, s.colour, s.width);
        }
      }
      // The layout's straight segments are drawn as separate two-point strokes.
      for (const TextSegment& line : m_elementText.lines) {
        const Vec2 ends[2] = {toPage.apply(line.a), toPage.apply(line.b)};
        m_sink.stroke(ends, 2, false, s.colour, s.width);
      }
    }
  }
}

}  // namespace render
