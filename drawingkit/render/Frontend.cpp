/*
 * Turns the entities of a block or drawn space into sink primitives in page coordinates. drawBlock
 * or drawEntityOnly builds a root Context holding the view. drawEntities feeds each entity to
 * drawEntity, which counts visits, asks resolve for visibility and a Style, and dispatches on the
 * entity type. The draw methods map geometry through ctx.toPage (or planeToPage for plane
 * entities), tessellate into the shared scratch buffers m_pts and m_pts2, and emit through
 * polyline (solid or dashed) or fillRings. Inserts compose Mat3x4 maps into a deeper Context and
 * recurse through drawBlockRef, which culls off-page blocks using blockBox, a nested measuring
 * Frontend. When the sink is measuring, styling is skipped and curves use the finest tolerance.
 */
#include "drawingkit/render/Frontend.h"

#include <algorithm>
#include <cmath>

#include "drawingkit/render/Curves.h"

namespace render {

namespace {

Vec3 v3(const OdGePoint3d& p) { return {p.x, p.y, p.z}; }
Vec3 v3(const OdGeVector3d& p) { return {p.x, p.y, p.z}; }

// Zero, infinite or NaN length gives +Z, so a degenerate extrusion or direction behaves as the
// default normal instead of spreading NaN through the matrices.
Vec3 normalised(Vec3 v) {
  const double l = length(v);
  return l > 0 && std::isfinite(l) ? v * (1.0 / l) : Vec3{0, 0, 1};
}

// Checked in drawBlockRef against ctx.depth before recursing, so at most 24 levels of block
// references are walked below a drawn space.
constexpr int kMaxInsertDepth = 24;
// Entity draws per page and per entity of the drawn space: nested inserts in a small
// file could otherwise ask for billions (a block inserted 100 times in a block inserted
// 100 times...). One such insert is cut short without costing the others their turn.
constexpr size_t kMaxVisits = 20000000;
// m_entityVisits is reset before each depth-0 entity in drawEntities, while m_visits is never
// reset by this code; drawEntity pre-increments both and returns once either passes its limit.
constexpr size_t kMaxEntityVisits = 1000000;
// Columns times rows of one INSERT array; a larger array is dropped whole by drawInsert, e.g. 400
// by 300 = 120000 items draws nothing.
constexpr long long kMaxArrayItems = 100000;
// Passed to applyDashes; when that call returns false, polyline strokes the path solid instead.
constexpr size_t kMaxDashes = 200000;

}  // namespace

Mat3x4 Mat3x4::translation(Vec3 t) {
  Mat3x4 r;
  r.m[0][3] = t.x;
  r.m[1][3] = t.y;
  r.m[2][3] = t.z;
  return r;
}

Mat3x4 Mat3x4::scaling(Vec3 s) {
  Mat3x4 r;
  r.m[0][0] = s.x;
  r.m[1][1] = s.y;
  r.m[2][2] = s.z;
  return r;
}

// Counter-clockwise by a radians about Z: for a = π/2, (1, 0, 0) maps to (0, 1, 0).
Mat3x4 Mat3x4::rotationZ(double a) {
  Mat3x4 r;
  const double c = std::cos(a), s = std::sin(a);
  r.m[0][0] = c;
  r.m[0][1] = -s;
  r.m[1][0] = s;
  r.m[1][1] = c;
  return r;
}

Mat3x4 Mat3x4::ocsToWorld(Vec3 n) {
  n = normalised(n);
  Mat3x4 r;
  // An exact +Z normal returns the identity and skips the cross products.
  if (std::fabs(n.x) < 1e-12 && std::fabs(n.y) < 1e-12 && n.z > 0) return r;
  // Near the Z axis the helper axis is world Y, otherwise world Z. For n = (0, 0, -1): ax =
  // (0,1,0) × n = (-1, 0, 0) and ay = n × ax = (0, 1, 0), so the map mirrors x.
  Vec3 ax = (std::fabs(n.x) < 1.0 / 64 && std::fabs(n.y) < 1.0 / 64) ? cross(Vec3{0, 1, 0}, n)
                                                                     : cross(Vec3{0, 0, 1}, n);
  ax = normalised(ax);
  const Vec3 ay = normalised(cross(n, ax));
  // The columns are the world images of the local x, y and z axes, so apply takes an OCS point to
  // world.
  const Vec3 cols[3] = {ax, ay, n};
  for (int c = 0; c < 3; ++c) {
    r.m[0][c] = cols[c].x;
    r.m[1][c] = cols[c].y;
    r.m[2][c] = cols[c].z;
  }
  return r;
}

namespace {

// The affine map `a` (two or three output rows) composed with the affine map `b`:
// first b, then a.
template <typename M>
M compose(const M& a, const Mat3x4& b) {
  M r;
  // Two for Mat2x4, three for Mat3x4; b always has three rows.
  constexpr int rows = sizeof(a.m) / sizeof(a.m[0]);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < 4; ++j) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += a.m[i][k] * b.m[k][j];
      // Only the translation column gets a's own offset, as if both maps had an implicit last row
      // (0, 0, 0, 1).
      if (j == 3) v += a.m[i][3];
      r.m[i][j] = v;
    }
  }
  return r;
}

}  // namespace

// a * b applies b first, so chains such as ocs * T * R * S act right to left on a point.
Mat3x4 operator*(const Mat3x4& a, const Mat3x4& b) { return compose(a, b); }
Mat2x4 operator*(const Mat2x4& a, const Mat3x4& b) { return compose(a, b); }

Frontend::Frontend(const OdDbDatabase& db, PrimitiveSink& sink, const FrontendOptions& options)
    : m_db(db), m_sink(sink), m_opt(options), m_measuring(sink.measuring()) {
  // Looked up once, so resolve can treat this record as solid by pointer comparison.
  m_continuous = db.findLinetype("Continuous");
  // Layers that are not plotted, and the definition-point layer, never reach the page.
  if (const OdDbSymbolTable* layers = db.layerTable()) {
    for (const OdDbObjectId& id : layers->recordIds()) {
      const auto* layer = db.objectAs<OdDbLayerTableRecord>(id);
      // Layers are later matched by record pointer; the name test goes through odDbNameKey rather
      // than the raw name.
      if (layer && (!layer->isPlottable || odDbNameKey(layer->name()) == "defpoints"))
        m_notPlotted.insert(layer);
    }
  }
}

void Frontend::drawBlock(const OdDbBlockTableRecord& block, const Mat2x4& view) {
  Context ctx;
  ctx.toPage = view;
  // effectiveLayer ignores ctx.layer at depth 0, so this value affects only code that reads
  // ctx.layer directly.
  ctx.layer = m_db.findLayer("0");
  drawEntities(block, ctx);
}

// Appends to m_pts without clearing it. r only decides the tolerance: 0 while measuring or when
// both axes are zero or NaN.
void Frontend::appendEllipseArcWorld(Vec2 c, Vec2 u, Vec2 v, double t0, double t1) {
  const double r = std::max(length(u), length(v));
  appendEllipseArc(m_pts, c, u, v, t0, t1, m_measuring || !(r > 0) ? 0 : m_opt.tolerance);
}

void Frontend::drawEntityOnly(const DbEntity& e, const Mat2x4& view) {
  Context ctx;
  ctx.toPage = view;
  ctx.layer = m_db.findLayer("0");
  drawEntity(e, ctx);
}

void Frontend::drawEntities(const OdDbBlockTableRecord& block, const Context& ctx) {
  for (const auto& e : block.entities) {
    // The per-entity budget restarts only for entities of the drawn space itself, so everything
    // under one top-level insert shares a single budget.
    if (ctx.depth == 0) m_entityVisits = 0;
    if (e) drawEntity(*e, ctx);
  }
}

uint32_t Frontend::indexColour(int index) const {
  // 0, 256, negatives and anything else out of 1..255 fall back to colour 7; without a palette
  // every colour is 0.
  if (index < 1 || index > 255) index = 7;
  return m_opt.palette ? m_opt.palette[index] : 0;
}

// Resolution order: true colour, then ByLayer, then ByBlock, then the index. The recursive calls
// pass a null layer, so a layer or ByBlock colour that is not a valid true colour or index ends at
// colour 7 instead of recursing again.
uint32_t Frontend::colourOf(const OdCmColor& c, const OdDbLayerTableRecord* layer,
                            const Context& ctx) const {
  if (c.hasTrueColor()) {
    const uint32_t rgb = static_cast<uint32_t>(c.rgb);
    // Pure white and pure black behave as the foreground colour, as colour 7 does, so
    // that they never vanish into a page of the same colour.
    if (rgb == 0xFFFFFF || rgb == 0) return indexColour(7);
    // Swaps the low and high bytes into the palette's 0x00BBGGRR order: 0x112233 becomes 0x332211.
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
  }
  if (c.isByLayer()) {
    if (!layer) return indexColour(7);
    if (layer->color.hasTrueColor() || (layer->color.index >= 1 && layer->color.index <= 255))
      return colourOf(layer->color, nullptr, ctx);
    return indexColour(7);
  }
  if (c.isByBlock()) {
    const OdCmColor& b = ctx.byBlockColour;
    if (b.hasTrueColor() || (b.index >= 1 && b.index <= 255)) return colourOf(b, nullptr, ctx);
    return indexColour(7);
  }
  // A negative index is taken by its magnitude: -5 draws as 5.
  return indexColour(std::abs(c.index));
}

const OdDbLayerTableRecord* Frontend::effectiveLayer(const DbEntity& e, const Context& ctx) const {
  const OdDbLayerTableRecord* layer = e.layer;
  // Entities of a block on layer "0" take the layer of the insert that shows them.
  if (ctx.depth > 0 && (!layer || layer->name() == "0")) layer = ctx.layer;
  return layer;
}

// Returns false when the entity must not be drawn; otherwise fills s. Styles are built fresh per
// entity by drawEntity, so fields set here never leak between entities.
bool Frontend::resolve(const DbEntity& e, const Context& ctx, Style& s) {
  // Block extents measure everything, and the Style stays at its defaults.
  if (m_opt.ignoreVisibility && m_measuring) return true;
  if (!e.visible) return false;
  const OdDbLayerTableRecord* layer = effectiveLayer(e, ctx);
  if (layer) {
    if (layer->isOff || layer->isFrozen || m_notPlotted.count(layer)) return false;
    if (m_opt.hiddenLayers && m_opt.hiddenLayers->count(layer)) return false;
  }
  // A block's own layer, when frozen or hidden, hides everything of the insert.
  if (e.layer && e.layer != layer &&
      (e.layer->isFrozen || (m_opt.hiddenLayers && m_opt.hiddenLayers->count(e.layer))))
    return false;
  // Bounds need geometry only, so colour, width and linetype are left unresolved.
  if (m_measuring) return true;
  s.colour = colourOf(e.color, layer, ctx);

  // Lineweight: hundredths of a millimetre.
  int lw = e.lineweight;
  // The chain runs entity, then layer, then the insert's value; anything still negative, such as
  // the default, becomes 25 (0.25 mm).
  if (lw == kLnWtByLayer) lw = layer ? layer->lineweight : int{kLnWtByLwDefault};
  if (lw == kLnWtByBlock) lw = ctx.byBlockLineweight;
  if (lw < 0) lw = 25;
  // With pxPerMm = 4, a lineweight of 50 gives 2 px; with pxPerMm = 0 every line is 1 px.
  s.width = std::max(1.0, m_opt.pxPerMm * lw / 100.0);

  // Linetype.
  const OdDbLinetypeTableRecord* lt = e.linetype;
  if (lt && lt->isByLayer())
    lt = layer ? layer->linetype : nullptr;
  else if (lt && lt->isByBlock())
    lt = ctx.byBlockLinetype;
  s.dashes = nullptr;
  if (lt && !lt->isContinuous() && lt != m_continuous) {
    // Patterns are built once per linetype record and kept for the Frontend's life; s.dashes
    // points into this map.
    auto it = m_patterns.find(lt);
    if (it == m_patterns.end()) {
      DashPattern p;
      for (const auto& d : lt->dashes) p.elements.push_back(d.length);
      it = m_patterns.emplace(lt, std::move(p)).first;
    }
    if (it->second.total() > 0) {
      s.dashes = &it->second;
      const double toPage =
          m_opt.linetypeScaleToPage > 0 ? m_opt.linetypeScaleToPage : ctx.toPage.scale();
      s.dashScale = std::fabs(e.linetypeScale * m_db.header().ltscale) * toPage;
      // Too fine to see: a pattern shorter than 3 pixels draws solid.
      if (!(it->second.total() * s.dashScale >= 3.0)) s.dashes = nullptr;
    }
    if (s.dashes) {
      for (const auto& d : lt->dashes)
        if (d.complexType & 6) s.elements = lt;
      if (s.elements) {
        const Affine2 plane = ctx.toPage.plane(0);
        const double k = plane.meanScale();
        // A zero or NaN view scale drops the elements but keeps the dashes.
        if (k > 0)
          s.axes = {plane.xx / k, plane.yx / k, plane.xy / k, plane.yy / k, 0, 0};
        else
          s.elements = nullptr;
      }
    }
  }
  return true;
}

void Frontend::polyline(const Vec2* pts, size_t n, bool closed, const Style& s) {
  if (n == 0) return;
  // Dashing needs two points and is skipped while measuring; if applyDashes declines, the path
  // falls through to a single solid stroke.
  if (s.dashes && !m_measuring && n >= 2 &&
      applyDashes(pts, n, closed, *s.dashes, s.dashScale, 0.5, kMaxDashes, m_dashed)) {
    const size_t pieces = m_dashed.starts.size();
    for (size_t i = 0; i < pieces; ++i) {
      const size_t a = m_dashed.starts[i];
      // Piece i spans starts[i] up to the next start: starts {0, 3, 5} over 8 points give [0,3),
      // [3,5) and [5,8), each stroked open.
      const size_t b = i + 1 < pieces ? m_dashed.starts[i + 1] : m_dashed.points.size();
      m_sink.stroke(m_dashed.points.data() + a, b - a, false, s.colour, s.width);
    }
    if (s.elements) dashElements(pts, n, closed, s);
    return;
  }
  m_sink.stroke(pts, n, closed, s.colour, s.width);
}

void Frontend::polyline(const std::vector<Vec2>& pts, bool closed, const Style& s) {
  polyline(pts.data(), pts.size(), closed, s);
}

void Frontend::fillRings(const std::vector<Vec2>& pts, const std::vector<uint32_t>& starts,
                         uint32_t colour) {
  // starts holds the first point index of each ring; an empty list of either kind emits nothing.
  if (pts.empty() || starts.empty()) return;
  m_sink.fill(pts.data(), starts.data(), starts.size(), pts.size(), colour);
}

Affine2 Frontend::planeToPage(const DbEntity& e, const Context& ctx, double elevation) const {
  // Plane entities are given in their OCS; a Z-axis extrusion skips the OCS map, and elevation
  // picks the plane z = elevation.
  const Mat2x4 m =
      e.extrusion.isZAxis() ? ctx.toPage : ctx.toPage * Mat3x4::ocsToWorld(v3(e.extrusion));
  return m.plane(elevation);
}

double Frontend::tolerance(const Affine2& a) const {
  // Tolerance in the entity's own units: page tolerance over the larger axis scale.
  const double sx = std::hypot(a.xx, a.yx), sy = std::hypot(a.xy, a.yy);
  const double s = std::max(sx, sy);
  if (m_measuring || !(s > 0)) return 0;  // 0: the curve's own fine default
  // A page tolerance of 0.25 px with 10 px per unit gives 0.025 units; a zero or NaN scale returns
  // 0.
  return m_opt.tolerance / s;
}

void Frontend::drawEntity(const DbEntity& e, const Context& ctx) {
  // Visits are counted before the viewport and visibility checks, so hidden entities also spend
  // the budget.
  if (++m_visits > kMaxVisits || ++m_entityVisits > kMaxEntityVisits) return;
  Style s;
  if (e.type == DbEntityType::Viewport) return;
  if (!resolve(e, ctx, s)) return;
  switch (e.type) {
    case DbEntityType::Line: drawLine(static_cast<const DbLine&>(e), ctx, s); break;
    case DbEntityType::XLine:
    case DbEntityType::Ray: drawXLine(static_cast<const DbXLine&>(e), ctx, s); break;
    case DbEntityType::Point: drawPoint(static_cast<const DbPoint&>(e), ctx, s); break;
    case DbEntityType::Circle: drawCircle(static_cast<const DbCircle&>(e), ctx, s); break;
    case DbEntityType::Arc: drawArc(static_cast<const DbArc&>(e), ctx, s); break;
    case DbEntityType::Ellipse: drawEllipse(static_cast<const DbEllipse&>(e), ctx, s); break;
    case DbEntityType::Polyline: drawPolyline(static_cast<const DbPolyline&>(e), ctx, s); break;
    case DbEntityType::Spline: drawSpline(static_cast<const DbSpline&>(e), ctx, s); break;
    case DbEntityType::Solid:
    case DbEntityType::Trace:
    case DbEntityType::Face3d: drawSolid(static_cast<const DbSolid&>(e), ctx, s); break;
    case DbEntityType::Text:
    case DbEntityType::Attrib: drawText(static_cast<const DbText&>(e), ctx, s); break;
    case DbEntityType::AttDef:
      // Attribute definitions show their tag where they stand in a drawn space; inside a
      // block, the insert's attributes stand for them.
      if (ctx.depth == 0) drawText(static_cast<const DbText&>(e), ctx, s);
      break;
    case DbEntityType::MText: drawMText(static_cast<const DbMText&>(e), ctx, s); break;
    case DbEntityType::Insert: drawInsert(static_cast<const DbInsert&>(e), ctx, s); break;
    case DbEntityType::Dimension: {
      const auto& d = static_cast<const DbDimension&>(e);
      // Without its block, the dimension is built from its points and style.
      if (d.block)
        drawBlockRef(d.block, Mat3x4::translation(v3(d.insertionPoint)), e, ctx);
      else
        drawDimension(d, ctx, s);
      break;
    }
    case DbEntityType::Leader: drawLeader(static_cast<const DbLeader&>(e), ctx, s); break;
    case DbEntityType::MLeader: drawMLeader(static_cast<const DbMLeader&>(e), ctx, s); break;
    case DbEntityType::Hatch: drawHatch(static_cast<const DbHatch&>(e), ctx, s); break;
    case DbEntityType::Image:
    case DbEntityType::Wipeout: drawImage(static_cast<const DbImage&>(e), ctx, s); break;
    case DbEntityType::Proxy: drawProxy(static_cast<const DbProxy&>(e), ctx, s); break;
    case DbEntityType::MLine: drawMLine(static_cast<const DbMLine&>(e), ctx, s); break;
    case DbEntityType::Tolerance: drawTolerance(static_cast<const DbTolerance&>(e), ctx, s); break;
    case DbEntityType::Shape: drawShape(static_cast<const DbShape&>(e), ctx, s); break;
    case DbEntityType::Viewport: break;
  }
}

void Frontend::drawLine(const DbLine& e, const Context& ctx, const Style& s) {
  // Both ends are mapped by the full view with no OCS step.
  const Vec2 p[2] = {ctx.toPage.apply(v3(e.start)), ctx.toPage.apply(v3(e.end))};
  polyline(p, 2, false, s);
}

void Frontend::drawXLine(const DbXLine& e, const Context& ctx, const Style& s) {
  // An unbounded report makes blockBox treat any block holding this entity as covering everything.
  if (m_measuring) {  // infinite: no extent of its own
    m_sink.unbounded();
    return;
  }
  const Vec2 base = ctx.toPage.apply(v3(e.basePoint));
  // The direction is projected by mapping base plus a unit step, so one along the view's depth has
  // zero page length and draws nothing.
  const Vec2 tip = ctx.toPage.apply(v3(e.basePoint) + normalised(v3(e.direction)));
  Vec2 dir = tip - base;
  const double len = length(dir);
  if (!(len > 0) || !std::isfinite(len)) return;
  dir = dir * (1.0 / len);
  const Box2 area = m_sink.visibleArea();
  if (area.empty()) return;
  // Long enough to leave the visible area from wherever the base point is.
  const double reach = std::hypot(area.maxX - area.minX, area.maxY - area.minY) +
                       std::hypot(base.x - area.minX, base.y - area.minY) +
                       std::hypot(base.x - area.maxX, base.y - area.maxY);
  const Vec2 start = e.type == DbEntityType::Ray ? base : base - dir * reach;
  const Vec2 p[2] = {start, base + dir * reach};
  polyline(p, 2, false, s);
}

void Frontend::drawPoint(const DbPoint& e, const Context& ctx, const Style& s) {
  const int mode = m_db.header().pdmode;
  const Vec2 c = ctx.toPage.apply(v3(e.position));
  // Bounds get just the centre, with colour 0 and width 1.
  if (m_measuring) {
    m_sink.stroke(&c, 1, false, 0, 1);
    return;
  }
  // Symbol size: PDSIZE > 0 absolute drawing units, < 0 percent of the view, 0 default.
  double size;
  const double pdsize = m_db.header().pdsize;
  // PDSIZE 2 at 5 px per unit gives 10 px; PDSIZE -5 gives pointSizePx; every size ends in
  // 1..10000 px.
  if (pdsize > 0)
    size = pdsize * ctx.toPage.scale();
  else if (pdsize < 0)
    size = m_opt.pointSizePx * (-pdsize) / 5.0;
  else
    size = m_opt.pointSizePx;
  size = std::clamp(size, 1.0, 10000.0);
  const double h = size / 2;
  // The low three bits pick the centre mark: 0 a dot, 2 a plus, 3 a cross, 4 a tick of length h
  // along -y; 1, 5, 6 and 7 draw none. Bits 32 and 64 add a circle and a square, so mode 35 is a
  // cross in a circle.
  const int shape = mode & 7;
  if (shape == 0) {
    m_sink.stroke(&c, 1, false, s.colour, std::max(s.width, 1.5));
  } else if (shape == 2 || shape == 3 || shape == 4) {
    Vec2 a[2], b[2];
    if (shape == 2) {
      a[0] = {c.x - h, c.y};
      a[1] = {c.x + h, c.y};
      b[0] = {c.x, c.y - h};
      b[1] = {c.x, c.y + h};
    } else if (shape == 3) {
      a[0] = {c.x - h, c.y - h};
      a[1] = {c.x + h, c.y + h};
      b[0] = {c.x - h, c.y + h};
      b[1] = {c.x + h, c.y - h};
    } else {
      a[0] = c;
      a[1] = {c.x, c.y - h};
    }
    m_sink.stroke(a, 2, false, s.colour, s.width);
    if (shape != 4) m_sink.stroke(b, 2, false, s.colour, s.width);
  }
  if (mode & 32) {
    m_pts.clear();
    appendEllipseArc(m_pts, c, {h, 0}, {0, h}, 0, 2 * kPi, m_opt.tolerance);
    m_sink.stroke(m_pts.data(), m_pts.size(), true, s.colour, s.width);
  }
  if (mode & 64) {
    const Vec2 sq[4] = {
        {c.x - h, c.y - h}, {c.x + h, c.y - h}, {c.x + h, c.y + h}, {c.x - h, c.y + h}};
    m_sink.stroke(sq, 4, true, s.colour, s.width);
  }
}

void Frontend::drawCircle(const DbCircle& e, const Context& ctx, const Style& s) {
  // NaN, infinite, zero or negative radii draw nothing.
  if (!(e.radius > 0) || !std::isfinite(e.radius)) return;
  const Affine2 a = planeToPage(e, ctx, e.center.z);
  const Vec2 c = a.apply({e.center.x, e.center.y});
  // The radius vectors go through the plane map, so under a tilted view the circle becomes an
  // ellipse.
  const Vec2 u = a.applyVector({e.radius, 0}), v = a.applyVector({0, e.radius});
  m_pts.clear();
  appendEllipseArc(m_pts, c, u, v, 0, 2 * kPi, m_measuring ? 0 : m_opt.tolerance);
  m_pts.pop_back();  // the closing point repeats the first
  polyline(m_pts, true, s);
}

void Frontend::drawArc(const DbArc& e, const Context& ctx, const Style& s) {
  if (!(e.radius > 0) || !std::isfinite(e.radius)) return;
  double a0 = e.startAngle, a1 = e.endAngle;
  if (!std::isfinite(a0) || !std::isfinite(a1)) return;
  // Start 6.109 (350°) and end 0.175 (10°): the loop lifts the end to 6.458, a 20° arc. Equal
  // angles give a full turn.
  a0 = std::fmod(a0, 2 * kPi);
  a1 = std::fmod(a1, 2 * kPi);
  while (a1 <= a0) a1 += 2 * kPi;
  const Affine2 a = planeToPage(e, ctx, e.center.z);
  const Vec2 c = a.apply({e.center.x, e.center.y});
  const Vec2 u = a.applyVector({e.radius, 0}), v = a.applyVector({0, e.radius});
  m_pts.clear();
  appendEllipseArc(m_pts, c, u, v, a0, a1, m_measuring ? 0 : m_opt.tolerance);
  polyline(m_pts, false, s);
}

void Frontend::drawEllipse(const DbEllipse& e, const Context& ctx, const Style& s) {
  const Vec3 major = v3(e.majorAxis);
  if (!(length(major) > 0) || !std::isfinite(e.radiusRatio)) return;
  // The minor axis is the unit normal crossed with the major axis, scaled by the ratio; this is
  // done in world space because the ellipse is mapped with the full view.
  const Vec3 minor = cross(normalised(v3(e.extrusion)), major) * e.radiusRatio;
  const Vec3 c3 = v3(e.center);
  const Vec2 c = ctx.toPage.apply(c3);
  const Vec2 u = ctx.toPage.apply(c3 + major) - c;
  const Vec2 v = ctx.toPage.apply(c3 + minor) - c;
  double t0 = e.startParam, t1 = e.endParam;
  if (!std::isfinite(t0) || !std::isfinite(t1)) return;
  // A span within 1e-9 of 2π counts as whole and is redrawn as exactly one turn from t0, closed
  // with its repeated end point removed.
  const bool full = std::fabs(std::fabs(t1 - t0) - 2 * kPi) < 1e-9;
  if (!full) {
    t0 = std::fmod(t0, 2 * kPi);
    t1 = std::fmod(t1, 2 * kPi);
    while (t1 <= t0) t1 += 2 * kPi;
  } else {
    t1 = t0 + 2 * kPi;
  }
  m_pts.clear();
  appendEllipseArc(m_pts, c, u, v, t0, t1, m_measuring ? 0 : m_opt.tolerance);
  if (full) m_pts.pop_back();
  polyline(m_pts, full, s);
}

void Frontend::drawPolyline(const DbPolyline& e, const Context& ctx, const Style& s) {
  using Kind = DbPolyline::Kind;
  const auto& vs = e.vertices;
  if (vs.empty()) return;
  // 3D polylines are in world coordinates and map straight to the page.
  if (e.kind == Kind::Poly3d) {
    m_pts.clear();
    for (const auto& v : vs) m_pts.push_back(ctx.toPage.apply(v3(v.point)));
    polyline(m_pts, e.closed, s);
    return;
  }
  if (e.kind == Kind::PolygonMesh) {
    const int m = e.meshM, n = e.meshN;
    // Vertex (i, j) is vs[i * n + j]. If the counts do not fit the vertex list, the vertices draw
    // as one open path instead.
    if (m <= 0 || n <= 0 || static_cast<size_t>(m) * n > vs.size()) {
      m_pts.clear();
      for (const auto& v : vs) m_pts.push_back(ctx.toPage.apply(v3(v.point)));
      polyline(m_pts, false, s);
      return;
    }
    // With m = 2 and n = 3: two rows of 3 points, closed by closedN, then three columns of 2
    // points, closed by closed.
    for (int i = 0; i < m; ++i) {  // rows along N
      m_pts.clear();
      for (int j = 0; j < n; ++j) m_pts.push_back(ctx.toPage.apply(v3(vs[i * n + j].point)));
      polyline(m_pts, e.closedN, s);
    }
    for (int j = 0; j < n; ++j) {  // columns along M
      m_pts.clear();
      for (int i = 0; i < m; ++i) m_pts.push_back(ctx.toPage.apply(v3(vs[i * n + j].point)));
      polyline(m_pts, e.closed, s);
    }
    return;
  }
  if (e.kind == Kind::PolyfaceMesh) {
    const long long count = static_cast<long long>(vs.size());
    for (const auto& f : e.faces) {
      int corners = 0;
      while (corners < 4 && f[corners] != 0) ++corners;
      for (int k = 0; k < corners; ++k) {
        const int32_t a = f[k], b = f[(k + 1) % corners];
        if (a < 0) continue;  // invisible edge
        const long long ia = std::llabs(a) - 1, ib = std::llabs(b) - 1;
        // Indices outside the vertex list skip that edge only.
        if (ia < 0 || ib < 0 || ia >= count || ib >= count) continue;
        const Vec2 p[2] = {ctx.toPage.apply(v3(vs[ia].point)), ctx.toPage.apply(v3(vs[ib].point))};
        polyline(p, 2, false, s);
      }
    }
    return;
  }
  // 2D polylines: OCS with bulges and widths.
  const Affine2 a = planeToPage(e, ctx, e.elevation);
  bool wide = false;
  if (!m_measuring) {
    const double scale = a.meanScale();
    for (const auto& v : vs) {
      const double w0 = v.startWidth > 0 ? v.startWidth : e.constantWidth;
      const double w1 = v.endWidth > 0 ? v.endWidth : e.constantWidth;
      // One segment wider than 1.5 page px switches the whole polyline to filled bands.
      if (std::max(w0, w1) * scale > 1.5) {
        wide = true;
        break;
      }
    }
  }
  if (wide) {
    drawWidePolyline(e, a, s);
    return;
  }
  const double tol = tolerance(a);
  m_pts2.clear();
  const size_t n = vs.size();
  // appendBulgeArc adds each segment's points after its start, so the list begins with the first
  // vertex alone.
  m_pts2.push_back({vs[0].point.x, vs[0].point.y});
  const size_t segs = e.closed ? n : n - 1;
  for (size_t i = 0; i < segs; ++i) {
    const auto& v0 = vs[i];
    const auto& v1 = vs[(i + 1) % n];
    appendBulgeArc(m_pts2, {v0.point.x, v0.point.y}, {v1.point.x, v1.point.y}, v0.bulge, tol);
  }
  bool closed = e.closed;
  if (closed && m_pts2.size() > 1) m_pts2.pop_back();  // the last point returned to the first
  m_pts.resize(m_pts2.size());
  for (size_t i = 0; i < m_pts2.size(); ++i) m_pts[i] = a.apply(m_pts2[i]);
  // A single vertex still shows as a dot.
  if (m_pts.size() == 1) {
    m_sink.stroke(m_pts.data(), 1, false, s.colour, s.width);
    return;
  }
  polyline(m_pts, closed, s);
}

void Frontend::drawWidePolyline(const DbPolyline& e, const Affine2& a, const Style& s) {
  // Each segment becomes a filled band of its own, its width running from the start
  // width to the end width; arc segments are cut into short chords first.
  const auto& vs = e.vertices;
  const size_t n = vs.size();
  const size_t segs = e.closed ? n : n - 1;
  const double tol = tolerance(a);
  for (size_t i = 0; i < segs; ++i) {
    const auto& v0 = vs[i];
    const auto& v1 = vs[(i + 1) % n];
    // A vertex with either width set uses both of its own widths, even a zero one: start 0 and end
    // 2 taper from a point to 2 units. Otherwise the constant width applies.
    const double w0 = v0.startWidth > 0 || v0.endWidth > 0 ? v0.startWidth : e.constantWidth;
    const double w1 = v0.startWidth > 0 || v0.endWidth > 0 ? v0.endWidth : e.constantWidth;
    m_pts2.clear();
    m_pts2.push_back({v0.point.x, v0.point.y});
    appendBulgeArc(m_pts2, {v0.point.x, v0.point.y}, {v1.point.x, v1.point.y}, v0.bulge, tol);
    const size_t m = m_pts2.size();
    if (m < 2) continue;
    // Cumulative length along the chords for the width ramp.
    double total = 0;
    for (size_t k = 1; k < m; ++k) total += length(m_pts2[k] - m_pts2[k - 1]);
    if (!(total > 0)) continue;
    // Left and right offsets at each point (average of adjacent chord normals).
    std::vector<Vec2> left(m), right(m);
    double run = 0;
    for (size_t k = 0; k < m; ++k) {
      if (k > 0) run += length(m_pts2[k] - m_pts2[k - 1]);
      // Half of the width at this point's share of the run along the chords.
      const double w = (w0 + (w1 - w0) * run / total) / 2;
      Vec2 d;
      if (k == 0)
        d = m_pts2[1] - m_pts2[0];
      else if (k == m - 1)
        d = m_pts2[m - 1] - m_pts2[m - 2];
      else
        d = m_pts2[k + 1] - m_pts2[k - 1];
      const double dl = length(d);
      // The normal of the chord through the neighbours; a zero-length chord gets no offset.
      const Vec2 nrm = dl > 0 ? Vec2{-d.y / dl, d.x / dl} : Vec2{0, 0};
      left[k] = a.apply(m_pts2[k] + nrm * w);
      right[k] = a.apply(m_pts2[k] - nrm * w);
    }
    m_pts.clear();
    for (size_t k = 0; k < m; ++k) m_pts.push_back(left[k]);
    // The right side is walked backwards, so the ring goes out along the left edge and returns
    // along the right.
    for (size_t k = m; k-- > 0;) m_pts.push_back(right[k]);
    if (m_db.header().fillmode == 0 && !m_measuring) {  // FILLMODE off: outlines only
      polyline(m_pts, true, s);
      continue;
    }
    m_starts.assign(1, 0);
    fillRings(m_pts, m_starts, s.colour);
  }
}

void Frontend::drawSpline(const DbSpline& e, const Context& ctx, const Style& s) {
  NurbsCurve c;
  c.degree = e.degree;
  c.knots = e.knots;
  c.weights = e.weights;
  c.control.reserve(e.controlPoints.size());
  // A parallel projection keeps a NURBS a NURBS: evaluate the curve in page space.
  for (const auto& p : e.controlPoints) {
    const Vec2 q = ctx.toPage.apply(v3(p));
    c.control.push_back({q.x, q.y, 0});
  }
  // The fit points are used only when the control data does not form a valid curve.
  const bool fromFit = !c.valid() && e.fitPoints.size() >= 2;
  if (fromFit) {
    // Given by fit points alone: the cubic through them, computed in the entity's own
    // coordinates (chord lengths change under projection) and then projected.
    std::vector<Vec3> fit;
    for (const auto& p : e.fitPoints) fit.push_back(v3(p));
    // Bit 1 of the flags closes the curve by repeating the first fit point, unless the last one
    // already equals it.
    if ((e.flags & 1) && length(fit.front() - fit.back()) > 0) fit.push_back(fit.front());
    c = interpolateCubic(fit, v3(e.startTangent), v3(e.endTangent));
    for (Vec3& p : c.control) {
      const Vec2 q = ctx.toPage.apply(p);
      p = {q.x, q.y, 0};
    }
  }
  m_pts.clear();
  if (c.valid()) {
    // Measuring uses 0.5 here rather than 0.
    appendNurbs(m_pts, c, m_measuring ? 0.5 : m_opt.tolerance);
  } else if (fromFit) {
    // Should the interpolated curve be invalid, the fit points are joined by straight lines;
    // without fit points, by the control polygon.
    for (const auto& p : e.fitPoints) m_pts.push_back(ctx.toPage.apply(v3(p)));
  } else {
    for (const auto& p : c.control) m_pts.push_back({p.x, p.y});
  }
  polyline(m_pts, false, s);
}

void Frontend::drawSolid(const DbSolid& e, const Context& ctx, const Style& s) {
  Vec2 p[4];
  if (e.type == DbEntityType::Face3d) {
    for (int i = 0; i < 4; ++i) p[i] = ctx.toPage.apply(v3(e.corners[i]));
    for (int i = 0; i < 4; ++i) {
      // Bit i of invisibleEdges hides the edge from corner i to corner i + 1; zero-length edges
      // are skipped too.
      if (e.invisibleEdges & (1 << i)) continue;
      const Vec2 seg[2] = {p[i], p[(i + 1) % 4]};
      if (seg[0].x == seg[1].x && seg[0].y == seg[1].y) continue;
      polyline(seg, 2, false, s);
    }
    return;
  }
  // SOLID and TRACE corners lie in the OCS plane at the first corner's z.
  const Affine2 a = planeToPage(e, ctx, e.corners[0].z);
  // Corners filled in the order 1, 2, 4, 3.
  static constexpr int order[4] = {0, 1, 3, 2};
  m_pts.clear();
  for (int i : order) m_pts.push_back(a.apply({e.corners[i].x, e.corners[i].y}));
  // With $FILLMODE 0 the outline alone is drawn.
  if (m_db.header().fillmode == 0) {
    polyline(m_pts, true, s);
    return;
  }
  // Even-odd filling also fills both halves of a corner order that crosses itself.
  m_starts.assign(1, 0);
  fillRings(m_pts, m_starts, s.colour);
  // A hairline outline keeps thin solids visible.
  polyline(m_pts, true, s);
}

void Frontend::drawInsert(const DbInsert& e, const Context& ctx, const Style& s) {
  if (!e.block) {
    // An insert without a block draws as a table when it has one, and otherwise draws nothing.
    if (e.table) drawTable(e, ctx, s);
    return;
  }
  const Vec3 scale = v3(e.scale);
  // Counts below 1 mean a single item.
  const long long cols = std::max(1, e.columns), rows = std::max(1, e.rows);
  if (cols * rows > kMaxArrayItems) return;
  const Mat3x4 ocs = e.extrusion.isZAxis() ? Mat3x4() : Mat3x4::ocsToWorld(v3(e.extrusion));
  const Mat3x4 base = Mat3x4::scaling(scale) * Mat3x4::translation(v3(e.block->origin) * -1.0);
  for (long long r = 0; r < rows; ++r) {
    for (long long c = 0; c < cols; ++c) {
      // Right to left: shift the block origin to zero, scale, offset by the array cell, rotate,
      // move to the position, then apply the OCS. Origin (1,0), scale 2 and position (10,0) take
      // block point (1,0) to (10,0).
      const Mat3x4 local = ocs * Mat3x4::translation(v3(e.position)) *
                           Mat3x4::rotationZ(e.rotation) *
                           Mat3x4::translation({c * e.columnSpacing, r * e.rowSpacing, 0}) * base;
      drawBlockRef(e.block, local, e, ctx);
    }
  }
  // Attributes stand in the insert's own space.
  for (const auto& att : e.attributes) {
    // Attributes with bit 1 set are skipped. The rest draw once, in the outer context, not once
    // per array cell.
    if (att && !(att->attributeFlags & 1)) drawEntity(*att, ctx);
  }
}

// A separate measuring Frontend with the identity view and ignoreVisibility walks the block once;
// it has its own caches and visit budget. References into the unordered_map stay valid as it
// grows.
const Box2& Frontend::blockBox(const OdDbBlockTableRecord* block) {
  auto it = m_blockBoxes.find(block);
  if (it != m_blockBoxes.end()) return it->second;
  BoundsSink bounds;
  FrontendOptions o;
  o.ignoreVisibility = true;
  Frontend measure(m_db, bounds, o);
  measure.drawBlock(*block, Mat2x4{});
  if (bounds.hasUnbounded) bounds.box = Box2{-1e300, -1e300, 1e300, 1e300};
  return m_blockBoxes.emplace(block, bounds.box).first->second;
}

void Frontend::drawBlockRef(const OdDbBlockTableRecord* block, const Mat3x4& local,
                            const DbEntity& e, const Context& ctx) {
  if (!block || ctx.depth >= kMaxInsertDepth) return;
  Context inner;
  inner.world = ctx.world * local;
  inner.toPage = ctx.toPage * local;
  // A block that lies wholly off the visible area is not walked at all (plan views,
  // where depth does not move a point on the page).
  if (!m_measuring && inner.toPage.m[0][2] == 0 && inner.toPage.m[1][2] == 0) {
    const Box2 area = m_sink.visibleArea();
    const Box2& box = blockBox(block);
    // A block whose measured box is empty draws nothing at all.
    if (box.empty()) return;
    Box2 onPage;
    for (double x : {box.minX, box.maxX})
      for (double y : {box.minY, box.maxY}) onPage.add(inner.toPage.apply({x, y, 0}));
    // The margin, 16 px plus the point size, keeps symbols near the edge from being culled.
    const double margin = 16 + m_opt.pointSizePx;
    if (!onPage.empty() && !area.empty() &&
        !Box2{area.minX - margin, area.minY - margin, area.maxX + margin, area.maxY + margin}
             .intersects(onPage))
      return;
  }
  inner.depth = ctx.depth + 1;
  inner.layer = effectiveLayer(e, ctx);
  // ByBlock properties of the block's entities take the insert's resolved ones.
  inner.byBlockColour = e.color;
  // The insert's own ByLayer or ByBlock values are resolved here, so an insert marked ByBlock
  // inside another insert passes the outer insert's values down.
  if (e.color.isByLayer() && inner.layer)
    inner.byBlockColour = inner.layer->color;
  else if (e.color.isByBlock())
    inner.byBlockColour = ctx.byBlockColour;
  int lw = e.lineweight;
  if (lw == kLnWtByLayer) lw = inner.layer ? inner.layer->lineweight : int{kLnWtByLwDefault};
  if (lw == kLnWtByBlock) lw = ctx.byBlockLineweight;
  // Unresolved or default lineweights become 25, matching resolve.
  inner.byBlockLineweight = static_cast<int16_t>(lw < 0 ? 25 : lw);
  const OdDbLinetypeTableRecord* lt = e.linetype;
  if (lt && lt->isByLayer())
    lt = inner.layer ? inner.layer->linetype : nullptr;
  else if (lt && lt->isByBlock())
    lt = ctx.byBlockLinetype;
  inner.byBlockLinetype = lt;
  drawEntities(*block, inner);
}

// A filled triangle of length size and base size/3 with its point on tip. It replaces m_pts and
// m_starts, so callers must keep their points elsewhere.
void Frontend::arrowHead(Vec2 tip, Vec2 from, double size, const Style& s) {
  const Vec2 d = from - tip;
  const double l = length(d);
  if (!(l > 0) || !(size > 0)) return;
  const Vec2 u = d * (1.0 / l);
  const Vec2 n{-u.y, u.x};
  m_pts.assign({tip, tip + u * size + n * (size / 6), tip + u * size - n * (size / 6)});
  m_starts.assign(1, 0);
  fillRings(m_pts, m_starts, s.colour);
}

void Frontend::drawLeader(const DbLeader& e, const Context& ctx, const Style& s) {
  if (e.vertices.empty()) return;
  std::vector<Vec2> p;
  for (const auto& v : e.vertices) p.push_back(ctx.toPage.apply(v3(v)));
  polyline(p, false, s);
  if (e.hasArrowhead && p.size() >= 2 && !m_measuring) {
    // Without a dimension style the size comes from 0.18 and the header's $DIMSCALE; a scale that
    // is not positive counts as 1.
    double asz = 0.18, dimscale = m_db.header().dimscale;
    if (e.dimStyle) {
      asz = e.dimStyle->dimasz;
      dimscale = e.dimStyle->dimscale;
    }
    if (!(dimscale > 0)) dimscale = 1;
    arrowHead(p[0], p[1], asz * dimscale * ctx.toPage.scale(), s);
  }
}

void Frontend::drawMLeader(const DbMLeader& e, const Context& ctx, const Style& s) {
  Style ls = s;
  // Only an explicit line colour overrides the entity's colour.
  if (!m_measuring && !e.lineColor.isByLayer() && !e.lineColor.isByBlock())
    ls.colour = colourOf(e.lineColor, nullptr, ctx);
  // A leaderLineType of 0 draws no leader lines.
  if (e.leaderLineType != 0) {
    for (const auto& leader : e.leaders) {
      const Vec2 landing = ctx.toPage.apply(v3(leader.landingPoint));
      for (const auto& line : leader.lines) {
        std::vector<Vec2> p;
        for (const auto& v : line.points) p.push_back(ctx.toPage.apply(v3(v)));
        // Every line ends at its leader's landing point, and the arrow sits at its first point.
        p.push_back(landing);
        polyline(p, false, ls);
        if (p.size() >= 2 && !m_measuring)
          arrowHead(p[0], p[1], e.arrowSize * e.scale * ctx.toPage.scale(), ls);
      }
      if (leader.hasDogleg && leader.doglegLength > 0) {
        // The dogleg runs from the landing point along its direction for doglegLength times the
        // scale.
        const Vec3 end = v3(leader.landingPoint) +
                         normalised(v3(leader.doglegDirection)) * (leader.doglegLength * e.scale);
        const Vec2 d[2] = {landing, ctx.toPage.apply(end)};
        polyline(d, 2, false, ls);
      }
    }
  }
  // Content type 2 draws as a temporary MTEXT with the leader's text settings; a scale that is not
  // positive counts as 1 for the height.
  if (e.contentType == 2 && !e.text.empty() && e.textHeight > 0) {
    DbMText m;
    m.text = e.text;
    m.location = e.textLocation;
    m.xDirection = e.textDirection;
    m.height = e.textHeight * (e.scale > 0 ? e.scale : 1);
    m.width = e.textWidth;
    m.attachment = e.textAttachment;
    m.style = e.textStyle;
    Style ts = s;
    if (!m_measuring && !e.textColor.isByLayer() && !e.textColor.isByBlock())
      ts.colour = colourOf(e.textColor, nullptr, ctx);
    drawMText(m, ctx, ts);
  } else if (e.contentType == 1 && e.block) {
    // Content type 1 places the block like an insert: origin shift, scale, rotation, then
    // translation to blockPosition.
    const Mat3x4 local = Mat3x4::translation(v3(e.blockPosition)) *
                         Mat3x4::rotationZ(e.blockRotation) * Mat3x4::scaling(v3(e.blockScale)) *
                         Mat3x4::translation(v3(e.block->origin) * -1.0);
    drawBlockRef(e.block, local, e, ctx);
  }
}

}  // namespace render
