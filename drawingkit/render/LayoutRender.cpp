#include "drawingkit/render/LayoutRender.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace render {

namespace {

Vec3 v3(const OdGePoint3d& p) { return {p.x, p.y, p.z}; }

Mat2x4 planView() { return Mat2x4{}; }

bool validExtents(const OdGePoint3d& a, const OdGePoint3d& b) {
  return std::isfinite(a.x) && std::isfinite(b.x) && a.x <= b.x && a.y <= b.y &&
         std::fabs(a.x) < 1e19 && std::fabs(b.x) < 1e19;
}

bool isModel(const OdDbDatabase& db, const OdDbLayout* layout) {
  return !layout || layout->getBlockTableRecordId() == db.modelSpaceId() || layout->isModelLayout();
}

// Model point to paper-space point through a viewport's view.
Mat3x4 viewportMatrix(const DbViewport& vp) {
  Vec3 z{vp.viewDirection.x, vp.viewDirection.y, vp.viewDirection.z};
  const double zl = length(z);
  z = zl > 0 && std::isfinite(zl) ? z * (1.0 / zl) : Vec3{0, 0, 1};
  Vec3 x = cross(Vec3{0, 0, 1}, z);
  if (length(x) < 1e-9) x = {1, 0, 0};
  x = x * (1.0 / length(x));
  const Vec3 y = cross(z, x);
  Mat3x4 dcs;  // world minus target, onto the view's axes
  const Vec3 rows[3] = {x, y, z};
  for (int r = 0; r < 3; ++r) {
    dcs.m[r][0] = rows[r].x;
    dcs.m[r][1] = rows[r].y;
    dcs.m[r][2] = rows[r].z;
    dcs.m[r][3] = -dot(rows[r], v3(vp.viewTarget));
  }
  const double s = vp.height / vp.viewHeight;
  return Mat3x4::translation({vp.center.x, vp.center.y, 0}) * Mat3x4::scaling({s, s, s}) *
         Mat3x4::translation({-vp.viewCenter.x, -vp.viewCenter.y, 0}) *
         Mat3x4::rotationZ(-vp.twistAngle) * dcs;
}

// Collects the outline that an entity draws, as one ring.
class RingSink : public PrimitiveSink {
 public:
  void stroke(const Vec2* pts, size_t n, bool, uint32_t, double) override {
    for (size_t i = 0; i < n; ++i)
      if (ring.empty() || ring.back().x != pts[i].x || ring.back().y != pts[i].y)
        ring.push_back(pts[i]);
  }
  void fill(const Vec2* pts, const uint32_t*, size_t, size_t n, uint32_t c) override {
    stroke(pts, n, true, c, 1);
  }
  void text(const Affine2&, const std::vector<GlyphPlacement>&, uint32_t, double) override {}
  void image(ImageItem) override {}
  bool measuring() const override { return true; }
  Box2 visibleArea() const override { return Box2{}; }
  std::vector<Vec2> ring;
};

// The page outline of a viewport's clip boundary (a closed polyline, possibly with arcs, a
// circle, an ellipse, a spline...), or nothing when it has none that can be found.
std::vector<Vec2> clipBoundary(const OdDbDatabase& db, const OdDbBlockTableRecord& paper,
                               const DbViewport& vp, const Mat2x4& view) {
  constexpr int32_t kNonRectangularClip = 0x10000;
  if (!(vp.flags & kNonRectangularClip) || vp.clipBoundaryHandle == 0) return {};
  const DbEntity* boundary = nullptr;
  for (const auto& e : paper.entities)
    if (e && e->handle == vp.clipBoundaryHandle) boundary = e.get();
  if (!boundary || boundary->type == DbEntityType::Viewport) return {};
  RingSink sink;
  FrontendOptions opt;
  opt.ignoreVisibility = true;
  Frontend(db, sink, opt).drawEntityOnly(*boundary, view);
  if (sink.ring.size() < 3) return {};
  return std::move(sink.ring);
}

// The sheet's margins seen in the layout's own orientation: left, bottom, right, top.
// Turning the plot by 90 degrees brings the paper's bottom edge to the layout's left.
void marginsInLayout(const OdDbLayout& l, double out[4]) {
  const double paper[4] = {l.leftMargin, l.bottomMargin, l.rightMargin, l.topMargin};
  const int turn = l.plotRotation & 3;
  for (int i = 0; i < 4; ++i) {
    const double m = paper[(i + turn) % 4];
    out[i] = std::isfinite(m) && m >= 0 && m < 1e6 ? m : 0;
  }
}

}  // namespace

Box2 blockExtents(const OdDbDatabase& db, const OdDbBlockTableRecord& block) {
  BoundsSink bounds;
  FrontendOptions opt;
  Frontend fe(db, bounds, opt);
  fe.drawBlock(block, planView());
  return bounds.box;
}

Mat2x4 fitView(const Box2& world, int width, int height, double margin) {
  double w = world.maxX - world.minX, h = world.maxY - world.minY;
  const double cx = (world.minX + world.maxX) / 2, cy = (world.minY + world.maxY) / 2;
  const double aw = std::max(1.0, width - 2 * margin), ah = std::max(1.0, height - 2 * margin);
  double s;
  if (w <= 0 && h <= 0)
    s = 1;
  else if (w <= 0)
    s = ah / h;
  else if (h <= 0)
    s = aw / w;
  else
    s = std::min(aw / w, ah / h);
  if (!std::isfinite(s) || !(s > 0)) s = 1;
  Mat2x4 m;
  m.m[0][0] = s;
  m.m[0][1] = 0;
  m.m[0][3] = width / 2.0 - cx * s;
  m.m[1][0] = 0;
  m.m[1][1] = -s;
  m.m[1][3] = height / 2.0 + cy * s;
  return m;
}

Box2 paperSheet(const OdDbLayout& l) {
  double pw = l.paperWidth, ph = l.paperHeight;
  if (!(pw > 0) || !(ph > 0) || !std::isfinite(pw) || !std::isfinite(ph)) return Box2{};
  if (l.plotRotation == OdDbPlotSettings::k90degrees ||
      l.plotRotation == OdDbPlotSettings::k270degrees)
    std::swap(pw, ph);
  // Paper-space units per millimetre of paper.
  double num = l.customScaleNumerator, den = l.customScaleDenominator;
  if (!(num > 0) || !(den > 0) || !std::isfinite(num / den)) num = den = 1;
  double perMm = den / num;
  if (l.plotPaperUnits == OdDbPlotSettings::kInches) perMm /= 25.4;
  const double sw = pw * perMm, sh = ph * perMm;
  // The layout's limits, when they hold the sheet, tell where it lies; else the printable
  // area starts at the origin, inside the margins.
  const double lw = l.limMax.x - l.limMin.x, lh = l.limMax.y - l.limMin.y;
  if (lw > 0 && lh > 0 && std::fabs(lw - sw) <= 0.05 * sw && std::fabs(lh - sh) <= 0.05 * sh)
    return Box2{l.limMin.x, l.limMin.y, l.limMax.x, l.limMax.y};
  // The paper-space origin lies at the lower-left corner of the printable area, moved by
  // the plot origin; margins and plot origin are millimetres of paper.
  double margins[4];
  marginsInLayout(l, margins);
  double ox = l.plotOrigin.x, oy = l.plotOrigin.y;
  if (!std::isfinite(ox) || !std::isfinite(oy) || std::fabs(ox) > 1e6 || std::fabs(oy) > 1e6)
    ox = oy = 0;
  const double x0 = -(margins[0] + ox) * perMm;
  const double y0 = -(margins[1] + oy) * perMm;
  return Box2{x0, y0, x0 + sw, y0 + sh};
}

size_t drawLayoutPage(const OdDbDatabase& db, const OdDbLayout* layout, DisplayList& page,
                      const uint32_t* palette) {
  const int W = page.pageWidth(), H = page.pageHeight();
  DisplayListSink sink(page);
  if (const auto* model = db.objectAs<OdDbBlockTableRecord>(db.modelSpaceId()))
    page.reserve(model->entities.size() * 2);
  FrontendOptions opt;
  opt.palette = palette;
  opt.pointSizePx = 0.05 * H;
  PictureCache pictures;
  opt.pictures = &pictures;
  size_t shapesNotDrawn = 0;
  opt.shapesNotDrawn = &shapesNotDrawn;

  if (isModel(db, layout)) {
    const auto* model = db.objectAs<OdDbBlockTableRecord>(db.modelSpaceId());
    if (!model) return 0;
    Box2 ext = blockExtents(db, *model);
    if (ext.empty()) {
      const DbHeaderVars& h = db.header();
      if (validExtents(h.extmin, h.extmax))
        ext = Box2{h.extmin.x, h.extmin.y, h.extmax.x, h.extmax.y};
      else
        ext = Box2{h.limmin.x, h.limmin.y, h.limmax.x, h.limmax.y};
    }
    // Lineweights show when the drawing displays them, at screen size; the margin then
    // also holds half of the widest one, so that no line at the extents' edge is cut.
    opt.pxPerMm = db.header().lwdisplay ? 96.0 / 25.4 : 0.0;
    const double widest = opt.pxPerMm * 2.11 / 2 + 1;
    const Mat2x4 view = fitView(ext, W, H, std::max({2.0, 0.01 * std::min(W, H), widest}));
    Frontend(db, sink, opt).drawBlock(*model, view);
    return shapesNotDrawn;
  }

  const auto* paper = db.objectAs<OdDbBlockTableRecord>(layout->getBlockTableRecordId());
  if (!paper) return 0;
  const std::vector<const DbViewport*> viewports = layout->viewports();
  Box2 sheet = paperSheet(*layout);
  Box2 ext = blockExtents(db, *paper);
  for (size_t i = 1; i < viewports.size(); ++i) {
    const DbViewport& vp = *viewports[i];
    ext.add(Vec2{vp.center.x - vp.width / 2, vp.center.y - vp.height / 2});
    ext.add(Vec2{vp.center.x + vp.width / 2, vp.center.y + vp.height / 2});
  }
  // A sheet that misses everything the layout draws cannot be the one it was laid out on;
  // what reaches past the sheet widens the page, so that nothing is cut off.
  if (sheet.empty() || (!ext.empty() && !sheet.intersects(ext)))
    sheet = ext;
  else
    sheet.add(ext);
  if (sheet.empty()) return 0;
  const Mat2x4 view = fitView(sheet, W, H, 0);
  const double pxPerUnit = view.scale();
  double perMm = 1;
  if (layout->plotPaperUnits == OdDbPlotSettings::kInches) perMm = 1 / 25.4;
  opt.pxPerMm = pxPerUnit * perMm;

  // Model space through each viewport, clipped to it.
  const auto* model = db.objectAs<OdDbBlockTableRecord>(db.modelSpaceId());
  for (size_t i = 1; model && i < viewports.size(); ++i) {
    const DbViewport& vp = *viewports[i];
    if (vp.status == 0 || !(vp.width > 0) || !(vp.height > 0) || !(vp.viewHeight > 0) ||
        !std::isfinite(vp.height / vp.viewHeight))
      continue;
    Box2 rect;
    rect.add(view.apply({vp.center.x - vp.width / 2, vp.center.y - vp.height / 2, 0}));
    rect.add(view.apply({vp.center.x + vp.width / 2, vp.center.y + vp.height / 2, 0}));
    if (rect.empty() || !rect.intersects(Box2{0, 0, double(W), double(H)})) continue;
    page.setClip(page.addClip(rect, clipBoundary(db, *paper, vp, view)));
    std::unordered_set<const OdDbLayerTableRecord*> frozen(vp.frozenLayers.begin(),
                                                           vp.frozenLayers.end());
    FrontendOptions vo = opt;
    vo.hiddenLayers = &frozen;
    if (db.header().psltscale) vo.linetypeScaleToPage = pxPerUnit;
    vo.pointSizePx = 0.05 * (rect.maxY - rect.minY);
    Frontend(db, sink, vo).drawBlock(*model, view * viewportMatrix(vp));
    page.setClip(0);
  }
  Frontend(db, sink, opt).drawBlock(*paper, view);
  return shapesNotDrawn;
}

}  // namespace render
