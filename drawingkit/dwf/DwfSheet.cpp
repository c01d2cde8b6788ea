/*
 * SheetBuilder collects the entities of one graphics stream in that stream's logical coordinates.
 * It charges each entity and vertex to a budget shared by the import and tracks the extents of
 * what it draws. Layers, line patterns and text styles are resolved against the database, and
 * created there, when first needed. commit then maps every entity onto the paper with one affine
 * transform: the stream's own, or one fitted from the view or extents into the printable area or
 * whole paper. It also sets line weights and the layout's paper and moves the entities into the
 * paper-space block. Drawing calls, setView and setPlotInfo must come before commit, which empties
 * the builder.
 */
#include "drawingkit/dwf/DwfSheet.h"

#include <algorithm>
#include <cmath>

namespace dwf {

namespace {

constexpr double kPi = 3.14159265358979323846;

template <class T>
OdSmartPtr<T> make() {
  return OdRxObjectImpl<T>::createObject();
}

OdGePoint3d p3(Point p) { return {p.x, p.y, 0.0}; }

// The counter-clockwise sweep from `start` to `end`, radians: a sweep of no more than zero
// turns forward by whole turns into (0, 2 pi], in one step whatever the angles (a file's
// angles may be a great many turns apart).
double positiveSweep(double start, double end) {
  const double sweep = end - start;
  // For example, from 0 to -pi/2 gives 3 pi/2, and equal angles give a full turn of 2 pi.
  return sweep > 0 ? sweep : std::fmod(sweep, 2 * kPi) + 2 * kPi;
}

// Line patterns by number (1 solid .. 31), as dashes and gaps in pattern units of a
// quarter millimetre on paper: positive a dash, negative a gap.
struct PatternDef {
  const char* name;
  std::vector<double> dashes;
};
// The table is built once, and a pattern's number is its index plus one.
const std::vector<PatternDef>& linePatterns() {
  static const std::vector<PatternDef> table = {
      {"Solid", {}},
      {"Dashed", {12, -6}},
      {"Dotted", {1, -3}},
      {"Dash_Dot", {12, -4, 1, -4}},
      {"Short_Dash", {6, -6}},
      {"Medium_Dash", {12, -6}},
      {"Long_Dash", {24, -6}},
      {"Short_Dash_X2", {12, -12}},
      {"Medium_Dash_X2", {24, -12}},
      {"Long_Dash_X2", {48, -12}},
      {"Medium_Long_Dash", {18, -6}},
      {"Medium_Dash_Short_Dash_Short_Dash", {12, -3, 3, -3, 3, -3}},
      {"Long_Dash_Short_Dash", {24, -3, 6, -3}},
      {"Long_Dash_Dot_Dot", {24, -3, 1, -3, 1, -3}},
      {"Long_Dash_Dot", {24, -3, 1, -3}},
      {"Medium_Dash_Dot_Short_Dash_Dot", {12, -3, 1, -3, 6, -3, 1, -3}},
      {"Sparse_Dot", {1, -12}},
      {"ISO_Dash", {12, -3}},
      {"ISO_Dash_Space", {12, -18}},
      {"ISO_Long_Dash_Dot", {24, -3, 1, -3}},
      {"ISO_Long_Dash_Double_Dot", {24, -3, 1, -3, 1, -3}},
      {"ISO_Long_Dash_Triple_Dot", {24, -3, 1, -3, 1, -3, 1, -3}},
      {"ISO_Dot", {1, -3}},
      {"ISO_Long_Dash_Short_Dash", {24, -3, 6, -3}},
      {"ISO_Long_Dash_Double_Short_Dash", {24, -3, 6, -3, 6, -3}},
      {"ISO_Dash_Dot", {12, -3, 1, -3}},
      {"ISO_Double_Dash_Dot", {12, -3, 12, -3, 1, -3}},
      {"ISO_Dash_Double_Dot", {12, -3, 1, -3, 1, -3}},
      {"ISO_Double_Dash_Double_Dot", {12, -3, 12, -3, 1, -3, 1, -3}},
      {"ISO_Dash_Triple_Dot", {12, -3, 1, -3, 1, -3, 1, -3}},
      {"ISO_Double_Dash_Triple_Dot", {12, -3, 12, -3, 1, -3, 1, -3, 1, -3}},
  };
  return table;
}
constexpr double kPatternUnitMm = 0.25;

}  // namespace

// A pattern name gives its number, so "Dashed" gives 2; an unknown name gives 0.
int linePatternNumber(const std::string& name) {
  const auto& t = linePatterns();
  for (size_t i = 0; i < t.size(); ++i)
    if (odDbNameKey(t[i].name) == odDbNameKey(name)) return static_cast<int>(i) + 1;
  return 0;
}

// For a uniform scale s with rotation, det is s squared, so this returns s. Under a mirror the
// absolute value keeps the result positive.
double Affine::scale() const { return std::sqrt(std::fabs(det())); }
// The angle that the x axis makes after the transform.
double Affine::rotation() const { return std::atan2(yx, xx); }
// A transform is usable only when all six entries are finite and its determinant is finite and
// non-zero.
bool Affine::valid() const {
  const double d = det();
  return std::isfinite(d) && d != 0 && std::isfinite(tx) && std::isfinite(ty) &&
         std::isfinite(xx) && std::isfinite(xy) && std::isfinite(yx) && std::isfinite(yy);
}

void Box::add(Point p) {
  // Non-finite points are ignored so that one NaN cannot spoil the extents.
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
  minX = std::min(minX, p.x);
  minY = std::min(minY, p.y);
  maxX = std::max(maxX, p.x);
  maxY = std::max(maxY, p.y);
}

// A linear search keeps the names in the order they were first seen.
void W2dCounts::count(std::vector<std::pair<std::string, size_t>>& list, const std::string& name) {
  for (auto& kv : list)
    if (kv.first == name) {
      ++kv.second;
      return;
    }
  list.emplace_back(name, 1);
}

// m_layer0 is the layer given to entities whose attributes name none. With a null budget nothing
// is charged.
SheetBuilder::SheetBuilder(OdDbDatabase& db, const Paper& paper, size_t* entityBudget)
    : m_db(db), m_paper(paper), m_entityBudget(entityBudget), m_layer0(db.findLayer("0")) {}
SheetBuilder::~SheetBuilder() = default;

// A number already seen, asked for without a name, returns the cached layer. A name looks up or
// creates that layer and binds the number to it. An unnamed number seen for the first time becomes
// "DWF_Layer_<number>", so layer(3, "") gives "DWF_Layer_3".
OdDbLayerTableRecord* SheetBuilder::layer(int number, const std::string& name) {
  auto known = std::find_if(m_layers.begin(), m_layers.end(),
                            [number](const auto& kv) { return kv.first == number; });
  if (known != m_layers.end() && name.empty()) return known->second;
  const std::string n = name.empty() ? "DWF_Layer_" + std::to_string(number) : name;
  OdDbLayerTableRecord* rec = m_db.findLayer(n);
  if (!rec) {
    auto l = make<OdDbLayerTableRecord>();
    l->setName(n);
    l->color = OdCmColor::byIndex(7);
    l->linetype = m_db.findLinetype("Continuous");
    rec = m_db.objectAs<OdDbLayerTableRecord>(m_db.addRecord(l));
  }
  if (known != m_layers.end())
    known->second = rec;
  else
    m_layers.emplace_back(number, rec);
  return rec;
}

namespace {

OdDbLinetypeTableRecord* linetypeFor(OdDbDatabase& db, const std::string& name,
                                     const std::vector<double>& units) {
  // An existing linetype of this name is reused, so the first definition made under a name keeps
  // its dashes.
  if (OdDbLinetypeTableRecord* lt = db.findLinetype(name)) return lt;
  auto lt = make<OdDbLinetypeTableRecord>();
  lt->setName(name);
  lt->description = "DWF line pattern";
  double total = 0;
  for (double u : units) {
    OdDbLinetypeTableRecord::Dash d;
    // Units are quarter millimetres. For example, Dash_Dot {12, -4, 1, -4} gives dashes of 3, -1,
    // 0.25 and -1 mm, and a pattern length of 5.25 mm.
    d.length = u * kPatternUnitMm;
    total += std::fabs(d.length);
    lt->dashes.push_back(d);
  }
  lt->patternLength = total;
  return db.objectAs<OdDbLinetypeTableRecord>(db.addRecord(lt));
}

}  // namespace

OdDbLinetypeTableRecord* SheetBuilder::linePattern(int number) {
  const auto& t = linePatterns();
  // Number 1 (solid) and numbers outside the table return no linetype.
  if (number <= 1 || number > static_cast<int>(t.size())) return nullptr;
  const PatternDef& def = t[number - 1];
  return linetypeFor(m_db, std::string("DWF_") + def.name, def.dashes);
}

// Even positions become dashes and odd positions gaps, each clamped to at most 1e6. For example,
// {5, 2} gives {5, -2}. The linetype is named by number, so a later definition with the same
// number reuses the first one.
OdDbLinetypeTableRecord* SheetBuilder::dashPattern(int number, const std::vector<double>& onOff) {
  std::vector<double> units;
  for (size_t i = 0; i < onOff.size(); ++i) {
    const double v = std::clamp(std::fabs(onOff[i]), 0.0, 1e6);
    units.push_back(i % 2 == 0 ? v : -v);
  }
  if (units.empty()) return nullptr;
  return linetypeFor(m_db, "DWF_Dash_" + std::to_string(number), units);
}

void SheetBuilder::chargeVertices(size_t n) {
  if (!m_entityBudget) return;
  if (*m_entityBudget < n)
    throw OdError(eOutOfMemory,
                  OdString(L"DWF file holds more primitives than an import may make"));
  *m_entityBudget -= n;
}

// Each entity costs one unit of the budget. The returned pointer stays valid only until commit
// moves the entity into a block.
DbEntity* SheetBuilder::add(std::unique_ptr<DbEntity> e, const Attributes& a) {
  chargeVertices(1);
  e->color = a.color;
  e->transparency = a.transparency;
  e->layer = a.layer ? a.layer : m_layer0;
  e->linetype = a.linetype;
  DbEntity* raw = e.get();
  m_items.push_back(Item{std::move(e), a.lineWeight});
  return raw;
}

void SheetBuilder::line(const Attributes& a, Point p0, Point p1) {
  auto e = std::make_unique<DbLine>();
  e->start = p3(p0);
  e->end = p3(p1);
  addPoint(p0);
  addPoint(p1);
  add(std::move(e), a);
}

namespace {

std::unique_ptr<DbHatch> solidHatch() {
  auto h = std::make_unique<DbHatch>();
  h->patternName = "SOLID";
  h->solidFill = true;
  h->patternType = 1;
  return h;
}

void addRing(DbHatch& h, const Point* pts, size_t n) {
  DbHatchLoop loop;
  loop.flags = 2 | 1;
  loop.closed = true;
  loop.vertices.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    DbPolylineVertex v;
    v.point = p3(pts[i]);
    loop.vertices.push_back(v);
  }
  h.loops.push_back(std::move(loop));
}

}  // namespace

void SheetBuilder::polyline(const Attributes& a, const std::vector<Point>& pts, bool filled) {
  if (pts.empty()) return;
  for (const Point& p : pts) addPoint(p);
  // A two-point polyline becomes a line, charged once in add. Any other polyline is charged one
  // unit per vertex plus one for the entity, so five points cost 6.
  if (pts.size() != 2) chargeVertices(pts.size());
  // Three or more filled points become a solid hatch. A filled pair falls through to a plain line,
  // and a single point becomes a one-vertex polyline.
  if (filled && pts.size() >= 3) {
    auto h = solidHatch();
    addRing(*h, pts.data(), pts.size());
    add(std::move(h), a);
    return;
  }
  if (pts.size() == 2) {
    line(a, pts[0], pts[1]);
    return;
  }
  auto e = std::make_unique<DbPolyline>();
  e->kind = DbPolyline::Kind::Lightweight;
  e->vertices.reserve(pts.size());
  for (const Point& p : pts) {
    DbPolylineVertex v;
    v.point = p3(p);
    e->vertices.push_back(v);
  }
  add(std::move(e), a);
}

namespace {

// The triangle of a strip that ends at pts[i], as a solid with its last corner doubled.
std::unique_ptr<DbSolid> stripTriangle(const std::vector<Point>& pts, size_t i) {
  auto s = std::make_unique<DbSolid>(DbEntityType::Solid);
  // Doubling the last corner turns the four-cornered solid into a triangle.
  s->corners = {p3(pts[i - 2]), p3(pts[i - 1]), p3(pts[i]), p3(pts[i])};
  return s;
}

}  // namespace

void SheetBuilder::triangleStrip(const Attributes& a, const std::vector<Point>& pts) {
  // n points give n - 2 triangles, each made of three consecutive points.
  for (size_t i = 2; i < pts.size(); ++i) add(stripTriangle(pts, i), a);
  for (const Point& p : pts) addPoint(p);
}

namespace {

// `a` in the colour 0xRRGGBBAA; false when that colour draws nothing.
bool inColour(Attributes& a, uint32_t rgba) {
  // A zero alpha draws nothing. Otherwise the transparency is 255 minus the alpha, so 0xFF000080
  // gives red with transparency 127.
  if ((rgba & 0xFF) == 0) return false;
  a.color = OdCmColor::byRgb(static_cast<int32_t>(rgba >> 8));
  a.transparency = static_cast<uint8_t>(255 - (rgba & 0xFF));
  return true;
}

}  // namespace

void SheetBuilder::gouraudStrip(const Attributes& a, const std::vector<Point>& pts,
                                const std::vector<uint32_t>& rgba) {
  // Triangles stop at whichever of the points and the colours runs out first.
  for (size_t i = 2; i < pts.size() && i < rgba.size(); ++i) {
    uint32_t mean = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
      uint32_t sum = 0;
      for (size_t k = i - 2; k <= i; ++k) sum += (rgba[k] >> shift) & 0xFF;
      // Each channel is the mean of the triangle's three vertex colours. Each sum is at most 765,
      // so the value divided by 3 fits its own byte and does not spill into the next channel.
      mean |= sum / 3 << shift;
    }
    Attributes t = a;
    if (inColour(t, mean)) add(stripTriangle(pts, i), t);
  }
  for (const Point& p : pts) addPoint(p);
}

void SheetBuilder::gouraudLine(const Attributes& a, const std::vector<Point>& pts,
                               const std::vector<uint32_t>& rgba) {
  for (size_t i = 1; i < pts.size() && i < rgba.size(); ++i) {
    Attributes s = a;
    // Each segment takes the colour of its first vertex, and a segment whose colour has zero alpha
    // is skipped.
    if (inColour(s, rgba[i - 1])) line(s, pts[i - 1], pts[i]);
  }
}

void SheetBuilder::contours(const Attributes& a, const std::vector<Point>& pts,
                            const std::vector<size_t>& counts) {
  // All points are charged up front, even those in rings that are later dropped.
  chargeVertices(pts.size());
  auto h = solidHatch();
  size_t at = 0;
  for (size_t n : counts) {
    // The counts split the points into consecutive rings. With 10 points and counts {4, 2, 5}, the
    // first four form a ring, the pair is skipped but still consumed, and the 5 exceeds the 4
    // points left, which ends the loop.
    if (n > pts.size() - at) break;
    if (n >= 3) addRing(*h, pts.data() + at, n);
    at += n;
  }
  for (const Point& p : pts) addPoint(p);
  if (!h->loops.empty()) add(std::move(h), a);
}

void SheetBuilder::circle(const Attributes& a, Point c, double r, double start, double end,
                          bool filled) {
  if (!(r > 0) || !std::isfinite(r)) return;
  // The extents take the full circle's square even for an arc.
  addPoint({c.x - r, c.y - r});
  addPoint({c.x + r, c.y + r});
  // Equal angles mean a full circle.
  const bool full = start == end;
  const double sweep = positiveSweep(start, end);
  if (filled) {
    auto h = solidHatch();
    DbHatchLoop loop;
    loop.flags = 2 | 1;
    auto vertex = [](Point p, double bulge) {
      DbPolylineVertex v;
      v.point = p3(p);
      v.bulge = bulge;
      return v;
    };
    if (full) {
      // Two vertices with bulge 1 are two half circles, which together make the whole disc.
      loop.vertices = {vertex({c.x - r, c.y}, 1.0), vertex({c.x + r, c.y}, 1.0)};
    } else {
      const Point p0{c.x + r * std::cos(start), c.y + r * std::sin(start)};
      const Point p1{c.x + r * std::cos(start + sweep), c.y + r * std::sin(start + sweep)};
      // A pie slice runs from the centre to p0, along an arc with bulge tan(sweep / 4) to p1, then
      // back to the centre. A quarter sweep gives a bulge of about 0.414.
      loop.vertices = {vertex(c, 0), vertex(p0, std::tan(sweep / 4)), vertex(p1, 0)};
    }
    h->loops.push_back(std::move(loop));
    add(std::move(h), a);
    return;
  }
  if (full) {
    auto e = std::make_unique<DbCircle>();
    e->center = p3(c);
    e->radius = r;
    add(std::move(e), a);
    return;
  }
  auto e = std::make_unique<DbArc>();
  e->center = p3(c);
  e->radius = r;
  e->startAngle = start;
  e->endAngle = start + sweep;
  add(std::move(e), a);
}

void SheetBuilder::ellipse(const Attributes& a, Point c, double rh, double rv, double start,
                           double end, double tilt, bool filled) {
  if (!(rh > 0) || !(rv > 0) || !std::isfinite(rh) || !std::isfinite(rv)) return;
  const double m = std::max(rh, rv);
  addPoint({c.x - m, c.y - m});
  addPoint({c.x + m, c.y + m});
  const bool full = start == end;
  const double sweep = full ? 2 * kPi : positiveSweep(start, end);
  const double ct = std::cos(tilt), st = std::sin(tilt);
  if (filled) {
    // A filled ellipse is approximated by 72 steps and is always charged 73 units. A full ellipse
    // gives 72 ring points; a partial one gives the centre plus 73 points.
    const int steps = 72;
    chargeVertices(steps + 1);
    std::vector<Point> ring;
    if (!full) ring.push_back(c);
    for (int i = 0; i <= steps; ++i) {
      if (full && i == steps) break;
      const double t = start + sweep * i / steps;
      const double x = rh * std::cos(t), y = rv * std::sin(t);
      ring.push_back({c.x + x * ct - y * st, c.y + x * st + y * ct});
    }
    auto h = solidHatch();
    addRing(*h, ring.data(), ring.size());
    add(std::move(h), a);
    return;
  }
  // With equal radii the tilt folds into the angles and the shape is drawn as a circle or arc.
  if (rh == rv) {
    circle(a, c, rh, full ? 0 : start + tilt, full ? 0 : start + tilt + sweep, false);
    return;
  }
  auto e = std::make_unique<DbEllipse>();
  e->center = p3(c);
  // The major axis follows the horizontal radius, turned by the tilt, and the ratio is the smaller
  // radius over the larger.
  if (rh >= rv) {
    e->majorAxis = {rh * ct, rh * st, 0};
    e->radiusRatio = rv / rh;
    e->startParam = full ? 0 : start;
    e->endParam = full ? 2 * kPi : start + sweep;
  } else {
    // The major axis along the vertical radius: parameters turn back by a quarter.
    e->majorAxis = {-rv * st, rv * ct, 0};
    e->radiusRatio = rh / rv;
    e->startParam = full ? 0 : start - kPi / 2;
    e->endParam = full ? 2 * kPi : start - kPi / 2 + sweep;
  }
  add(std::move(e), a);
}

void SheetBuilder::markers(const Attributes& a, const std::vector<Point>& pts) {
  for (const Point& p : pts) {
    auto e = std::make_unique<DbPoint>();
    e->position = p3(p);
    addPoint(p);
    add(std::move(e), a);
  }
}

void SheetBuilder::text(const Attributes& a, Point at, const std::string& utf8,
                        const TextFont& font) {
  // Empty text, and text whose height is not positive and finite, are dropped.
  if (utf8.empty() || !(font.height > 0) || !std::isfinite(font.height)) return;
  // The style is found by font name, or "Standard" when the name is empty. A missing style is
  // created with the font name as its font file.
  OdDbTextStyleTableRecord* style = m_db.findTextStyle(font.name.empty() ? "Standard" : font.name);
  if (!style) {
    auto s = make<OdDbTextStyleTableRecord>();
    s->setName(font.name);
    s->fontFile = font.name;
    style = m_db.objectAs<OdDbTextStyleTableRecord>(m_db.addRecord(s));
  }
  auto e = std::make_unique<DbText>();
  e->text = utf8;
  e->position = p3(at);
  e->height = font.height;
  e->rotation = font.rotation;
  e->widthFactor = font.widthScale > 0 && std::isfinite(font.widthScale) ? font.widthScale : 1.0;
  e->oblique = font.oblique;
  e->style = style;
  addPoint(at);
  // The second extent point is one text height along the text's up direction, at the rotation plus
  // 90 degrees.
  addPoint({at.x + font.height * std::cos(font.rotation + kPi / 2),
            at.y + font.height * std::sin(font.rotation + kPi / 2)});
  add(std::move(e), a);
}

void SheetBuilder::image(const Attributes& a, Point p0, Point p1, int columns, int rows,
                         std::shared_ptr<const DbRasterPixels> pixels) {
  if (columns <= 0 || rows <= 0) return;
  const Point lo{std::min(p0.x, p1.x), std::min(p0.y, p1.y)};
  const Point hi{std::max(p0.x, p1.x), std::max(p0.y, p1.y)};
  if (!(hi.x > lo.x) || !(hi.y > lo.y)) return;
  auto e = std::make_unique<DbImage>(DbEntityType::Image);
  e->origin = p3(lo);
  // The u and v vectors are the size of one pixel. For example, 100 x 50 units over 200 x 100
  // pixels gives u = (0.5, 0, 0).
  e->uVector = {(hi.x - lo.x) / columns, 0, 0};
  e->vVector = {0, (hi.y - lo.y) / rows, 0};
  e->sizePixels = {double(columns), double(rows)};
  e->displayFlags = 1;
  // Pixel data is attached only when valid; otherwise the image entity carries no pixels.
  if (pixels && pixels->valid()) e->pixels = std::move(pixels);
  addPoint(lo);
  addPoint(hi);
  add(std::move(e), a);
}

void SheetBuilder::setView(Point p0, Point p1) {
  Box b;
  b.add(p0);
  b.add(p1);
  // Only the first view with positive width and height is kept, and later ones are ignored.
  if (b.maxX > b.minX && b.maxY > b.minY && m_view.empty()) m_view = b;
}

void SheetBuilder::setPlotInfo(const Paper& paper, double left, double bottom, double right,
                               double top) {
  // A paper whose width or height is not positive, or whose area is not finite, is ignored. The
  // printable box is reset and set only when its edges are ordered and finite.
  if (!(paper.width > 0) || !(paper.height > 0) || !std::isfinite(paper.width * paper.height))
    return;
  m_paper = paper;
  m_hasPlotInfo = true;
  m_printable = Box{};
  if (right > left && top > bottom && std::isfinite(right - left) && std::isfinite(top - bottom)) {
    m_printable.add({left, bottom});
    m_printable.add({right, top});
  }
}

Affine SheetBuilder::fitTransform() const {
  // The source is the view when one was set, else the drawn extents. The target is the printable
  // box, else the whole paper.
  const Box& src = !m_view.empty() ? m_view : m_extents;
  Box dst = m_printable;
  if (dst.empty()) {
    dst = Box{};
    dst.add({0, 0});
    dst.add({m_paper.width, m_paper.height});
  }
  Affine t;
  if (src.empty() || dst.empty()) return t;
  const double sw = src.maxX - src.minX, sh = src.maxY - src.minY;
  const double dw = dst.maxX - dst.minX, dh = dst.maxY - dst.minY;
  // One scale keeps the aspect ratio and fits the tighter side. A flat source uses its other side,
  // and a single point uses 1.
  double s;
  if (sw <= 0 && sh <= 0)
    s = 1;
  else if (sw <= 0)
    s = dh / sh;
  else if (sh <= 0)
    s = dw / sw;
  else
    s = std::min(dw / sw, dh / sh);
  if (!std::isfinite(s) || !(s > 0)) s = 1;
  t.xx = t.yy = s;
  // The source's centre maps to the target's centre. A 1000 x 500 source on 297 x 210 mm paper
  // gives s = 0.297, tx = 0 and ty = 30.75.
  t.tx = (dst.minX + dst.maxX) / 2 - s * (src.minX + src.maxX) / 2;
  t.ty = (dst.minY + dst.maxY) / 2 - s * (src.minY + src.maxY) / 2;
  return t;
}

namespace {

// Places one entity made in logical coordinates on the paper.
void place(DbEntity& e, const Affine& t) {
  // Points are mapped by the transform, radii and heights are scaled by its scale, and angles are
  // turned by its rotation.
  const double s = t.scale(), rot = t.rotation();
  const bool mirrored = t.det() < 0;
  auto pt = [&](OdGePoint3d& p) {
    const Point q = t.apply({p.x, p.y});
    p.x = q.x;
    p.y = q.y;
  };
  auto vec = [&](auto& v) {  // a direction: turned and scaled, not moved
    const Point q = t.applyVector({v.x, v.y});
    v = {q.x, q.y, 0};
  };
  switch (e.type) {
    case DbEntityType::Line: {
      auto& l = static_cast<DbLine&>(e);
      pt(l.start);
      pt(l.end);
      break;
    }
    case DbEntityType::Polyline:
      for (auto& v : static_cast<DbPolyline&>(e).vertices) pt(v.point);
      break;
    case DbEntityType::Hatch:
      for (auto& loop : static_cast<DbHatch&>(e).loops)
        for (auto& v : loop.vertices) {
          pt(v.point);
          // Under a mirror each bulge is negated, so the arcs still bulge to the same side of the
          // shape.
          if (mirrored) v.bulge = -v.bulge;
        }
      break;
    case DbEntityType::Solid:
      for (auto& c : static_cast<DbSolid&>(e).corners) pt(c);
      break;
    case DbEntityType::Point: pt(static_cast<DbPoint&>(e).position); break;
    case DbEntityType::Circle: {
      auto& c = static_cast<DbCircle&>(e);
      pt(c.center);
      c.radius *= s;
      break;
    }
    case DbEntityType::Arc: {
      auto& a = static_cast<DbArc&>(e);
      pt(a.center);
      a.radius *= s;
      // A mirror reverses the turning direction, so the angles are reflected about the rotation
      // and swapped to stay counter-clockwise.
      if (mirrored) {
        const double a0 = a.startAngle, a1 = a.endAngle;
        a.startAngle = rot - a1;
        a.endAngle = rot - a0;
      } else {
        a.startAngle += rot;
        a.endAngle += rot;
      }
      break;
    }
    case DbEntityType::Ellipse: {
      auto& el = static_cast<DbEllipse&>(e);
      pt(el.center);
      vec(el.majorAxis);
      if (mirrored) {
        const double p0 = el.startParam, p1 = el.endParam;
        // The parameters are negated and swapped, for the same reason as arcs under a mirror.
        el.startParam = -p1;
        el.endParam = -p0;
      }
      break;
    }
    case DbEntityType::Text: {
      auto& tx = static_cast<DbText&>(e);
      pt(tx.position);
      tx.height *= s;
      tx.rotation += rot;
      break;
    }
    case DbEntityType::Image: {
      auto& im = static_cast<DbImage&>(e);
      pt(im.origin);
      vec(im.uVector);
      vec(im.vVector);
      break;
    }
    // Any other entity type is left where it was made.
    default: break;
  }
}

}  // namespace

void SheetBuilder::commit(OdDbBlockTableRecord& block, OdDbLayout& layout, const Affine& toPaper) {
  const Affine t = toPaper.valid() ? toPaper : fitTransform();
  // The line weight is converted from logical units to hundredths of a millimetre. A weight of 0.5
  // units at a scale of 0.01 on inch paper gives 0.5 x 0.01 x 25.4 x 100 = 12.7, rounded to 13.
  const double mmPerUnit = t.scale() * (m_paper.inches ? 25.4 : 1.0);
  block.entities.reserve(block.entities.size() + m_items.size());
  for (Item& item : m_items) {
    place(*item.entity, t);
    double lw = item.lineWeight * mmPerUnit * 100.0;
    if (!std::isfinite(lw) || lw < 0) lw = 0;
    // The weight is capped at 30000 and rounded to the nearest integer.
    item.entity->lineweight = static_cast<int16_t>(std::min(lw, 30000.0) + 0.5);
    // Pattern dashes are in millimetres, so on inch paper their scale is 1 / 25.4.
    if (item.entity->linetype && m_paper.inches) item.entity->linetypeScale = 1.0 / 25.4;
    block.entities.push_back(std::move(item.entity));
  }
  // The builder is empty after a commit; a second commit adds no entities but still rewrites the
  // layout's paper.
  m_items.clear();

  const double w = m_paper.width, h = m_paper.height;
  const double toMm = m_paper.inches ? 25.4 : 1.0;
  layout.plotPaperUnits =
      m_paper.inches ? OdDbPlotSettings::kInches : OdDbPlotSettings::kMillimeters;
  // The paper size is stored in millimetres whatever the units, while the limits and extents stay
  // in paper units.
  layout.paperWidth = w * toMm;
  layout.paperHeight = h * toMm;
  layout.leftMargin = layout.rightMargin = layout.topMargin = layout.bottomMargin = 0;
  layout.plotRotation = OdDbPlotSettings::k0degrees;
  layout.plotOrigin = {};
  layout.customScaleNumerator = layout.customScaleDenominator = 1.0;
  layout.limMin = {0, 0};
  layout.limMax = {w, h};
  layout.extMin = {0, 0, 0};
  layout.extMax = {w, h, 0};
}

}  // namespace dwf
