// The frontend on small databases: where entities land (measured through the bounds
// collector in world units, or probed on a rendered page) and how text codes read.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "drawingkit/render/CairoBackend.h"
#include "drawingkit/render/Frontend.h"
#include "drawingkit/render/LayoutRender.h"
#include "drawingkit/render/StandardPalettes.h"

using render::Box2;

namespace {

struct Drawing {
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  OdDbBlockTableRecord* ms() { return db->objectAs<OdDbBlockTableRecord>(db->modelSpaceId()); }
  template <class T>
  T* add(std::unique_ptr<T> e, OdDbBlockTableRecord* into = nullptr) {
    e->layer = db->findLayer("0");
    e->linetype = db->findLinetype("ByLayer");
    T* raw = e.get();
    (into ? into : ms())->entities.push_back(std::move(e));
    return raw;
  }
  // World extent of what model space draws.
  Box2 bounds() { return render::blockExtents(*db, *ms()); }
  // Page of w x h pixels showing world (0,0)-(w/s, h/s) at s pixels per unit.
  render::BgrRaster page(int w, int h, double s, render::DisplayList* keep = nullptr) {
    render::DisplayList list(w, h);
    render::DisplayListSink sink(list);
    render::FrontendOptions opt;
    opt.palette = render::lightPalette();
    render::Mat2x4 view;
    view.m[0][0] = s;
    view.m[1][1] = -s;
    view.m[1][3] = h;
    render::Frontend(*db, sink, opt).drawBlock(*ms(), view);
    render::BgrRaster r;
    r.allocate(w, h);
    render::renderDisplayList(list, 0xFFFFFF, r);
    if (keep) *keep = list;
    return r;
  }
};

bool ink(const render::BgrRaster& r, int x, int y) {
  return (r.pixelFromTop(x, y) & 0xFFFFFF) != 0xFFFFFF;
}

DbText* addText(Drawing& d, const char* s, OdGePoint3d at, int h, int v) {
  auto t = std::make_unique<DbText>();
  t->text = s;
  t->height = 9;  // one font unit per drawing unit
  t->position = at;
  t->alignPoint = at;
  t->hasAlignPoint = h != 0 || v != 0;
  t->hAlign = static_cast<int16_t>(h);
  t->vAlign = static_cast<int16_t>(v);
  t->style = d.db->findTextStyle("Standard");
  return d.add(std::move(t));
}

TEST(FrontendText, AlignmentPlacesTheTextAroundItsPoint) {
  struct Case {
    int h, v;
    double wantX;  // which x of the ink box lands on the point: 0 left, 0.5 centre, 1 right
    double wantY;  // same for y: 0 bottom of the ink (baseline for "HH"), 1 top
  } cases[] = {{0, 0, 0, 0},          {1, 0, 0.5, 0},      {2, 0, 1, 0},    {0, 1, 0, -1.0 / 3},
               {1, 1, 0.5, -1.0 / 3}, {2, 1, 1, -1.0 / 3},  // bottom: descent 3
               {0, 2, 0, 0.5},        {1, 2, 0.5, 0.5},    {2, 2, 1, 0.5},  {0, 3, 0, 1},
               {1, 3, 0.5, 1},        {2, 3, 1, 1},        {4, 0, 0.5, 0.5}};
  for (const Case& c : cases) {
    Drawing d;
    addText(d, "HH", {100, 50, 0}, c.h, c.v);
    const Box2 b = d.bounds();
    ASSERT_FALSE(b.empty());
    EXPECT_NEAR(b.minX + (b.maxX - b.minX) * c.wantX, 100, 0.05) << c.h << "/" << c.v;
    EXPECT_NEAR(b.minY + (b.maxY - b.minY) * c.wantY, 50, 0.05) << c.h << "/" << c.v;
    EXPECT_NEAR(b.maxY - b.minY, 9, 0.05);  // cap height of "HH" is the text height
  }
}

TEST(FrontendText, RotationMirrorAndAlignedFit) {
  Drawing d;
  DbText* t = addText(d, "HH", {0, 0, 0}, 0, 0);
  t->rotation = M_PI / 2;  // reads upward: ink to the left of x = 0, above y = 0
  Box2 b = d.bounds();
  EXPECT_NEAR(b.maxX, 0, 0.05);
  EXPECT_NEAR(b.minX, -9, 0.05);
  EXPECT_NEAR(b.minY, 0, 0.05);
  t->rotation = 0;
  t->generation = 2;  // backward: runs to the left
  b = d.bounds();
  EXPECT_NEAR(b.maxX, 0, 0.05);
  t->generation = 0;
  t->hAlign = 5;  // fit between (0,0) and (60,0): stretched, height kept
  t->hasAlignPoint = true;
  t->alignPoint = {60, 0, 0};
  b = d.bounds();
  EXPECT_NEAR(b.minX, 0, 0.05);
  EXPECT_NEAR(b.maxX, 60, 0.05);
  EXPECT_NEAR(b.maxY, 9, 0.05);
  t->hAlign = 3;  // aligned: stretched, height scaled alike
  b = d.bounds();
  EXPECT_NEAR(b.maxX, 60, 0.05);
  EXPECT_GT(b.maxY, 20);
}

TEST(FrontendText, MTextLinesAttachmentAndWrap) {
  Drawing d;
  auto m = std::make_unique<DbMText>();
  m->text = "HH\\PHH";
  m->height = 9;
  m->location = {0, 100, 0};
  m->attachment = 1;  // top left: first cap line at the top
  DbMText* mt = d.add(std::move(m));
  Box2 b = d.bounds();
  EXPECT_NEAR(b.maxY, 100, 0.05);
  EXPECT_NEAR(b.minY, 100 - 9 - 15, 0.05);  // second baseline one line (5/3 height) down
  EXPECT_NEAR(b.minX, 0, 0.05);
  mt->attachment = 9;  // bottom right
  b = d.bounds();
  EXPECT_NEAR(b.minY, 100, 0.05);
  EXPECT_NEAR(b.maxX, 0, 0.05);
  mt->attachment = 1;
  mt->text = "HH HH HH";
  mt->width = 20;  // room for one "HH" (15 units) per line
  b = d.bounds();
  EXPECT_NEAR(b.minY, 100 - 9 - 2 * 15, 0.05);
  EXPECT_LE(b.maxX, 20);
}

TEST(FrontendText, TextTooSmallToReadBecomesALine) {
  struct Case {
    double scale;  // pixels per unit; the text is 9 units high
    render::DrawItem::Kind kind;
  } cases[] = {{0.1, render::DrawItem::Stroke}, {1.0, render::DrawItem::Text}};
  for (const Case& c : cases) {
    Drawing d;
    addText(d, "HHHH", {10, 10, 0}, 0, 0);
    render::DisplayList list(1, 1);
    d.page(200, 200, c.scale, &list);
    ASSERT_EQ(list.items().size(), 1u);
    EXPECT_EQ(list.items()[0].kind, c.kind) << c.scale;
  }
}

TEST(FrontendText, CodesAndFormatting) {
  struct Case {
    const char* raw;
    std::vector<std::string> lines;
  } mtext[] = {
      {"a\\Pb", {"a", "b"}},
      {"{\\fArial|b1|i0;Bold} x", {"Bold x"}},
      {"\\H2.5x;big\\W0.8;", {"big"}},
      {"\\S1^2; in", {"1/2 in"}},
      {"50\\~%%d", {"50 \u00B0"}},
      {"\\\\path\\{x\\}", {"\\path{x}"}},
      {"\\LUnder\\l \\C1;red", {"Under red"}},
  };
  for (const Case& c : mtext) EXPECT_EQ(render::mtextLines(c.raw), c.lines) << c.raw;
  struct Code {
    const char* raw;
    const char* want;
  } codes[] = {{"%%c25", "\u220525"},    {"%%p0.1", "\u00B10.1"}, {"100%%%", "100%"},
               {"%%uU%%u", "U"},         {"%%065", "A"},          {"%%", "%%"},
               {"\\U+00B0C", "\u00B0C"}, {"\\M+1889F", "\u4E9C"}, {"\\U+zz", "\\U+zz"}};
  for (const Code& c : codes) EXPECT_EQ(render::expandTextCodes(c.raw), c.want) << c.raw;
}

TEST(FrontendGeometry, ObjectCoordinateSystemsInsertsAndPoints) {
  {  // A circle whose normal points down lies mirrored in x.
    Drawing d;
    auto c = std::make_unique<DbCircle>();
    c->center = {30, 40, 0};
    c->radius = 5;
    c->extrusion = {0, 0, -1};
    d.add(std::move(c));
    const Box2 b = d.bounds();
    EXPECT_NEAR((b.minX + b.maxX) / 2, -30, 0.01);
    EXPECT_NEAR((b.minY + b.maxY) / 2, 40, 0.01);
  }
  {  // MINSERT: 3 columns 20 apart, 2 rows 10 apart, rotated 90 degrees.
    Drawing d;
    OdSmartPtr<OdDbBlockTableRecord> blk = OdRxObjectImpl<OdDbBlockTableRecord>::createObject();
    blk->setName("L");
    d.db->addRecord(OdSmartPtr<OdDbSymbolTableRecord>(blk.get()));
    auto l = std::make_unique<DbLine>();
    l->end = {1, 0, 0};
    d.add(std::move(l), blk.get());
    auto ins = std::make_unique<DbInsert>();
    ins->block = blk.get();
    ins->columns = 3;
    ins->rows = 2;
    ins->columnSpacing = 20;
    ins->rowSpacing = 10;
    ins->rotation = M_PI / 2;
    d.add(std::move(ins));
    const Box2 b = d.bounds();
    EXPECT_NEAR(b.minX, -10, 1e-9);
    EXPECT_NEAR(b.maxX, 0, 1e-9);
    EXPECT_NEAR(b.minY, 0, 1e-9);
    EXPECT_NEAR(b.maxY, 41, 1e-9);
  }
  {  // An arc from 0 to 90 degrees stays in its quadrant; an ellipse keeps its ratio.
    Drawing d;
    auto a = std::make_unique<DbArc>();
    a->radius = 10;
    a->startAngle = 0;
    a->endAngle = M_PI / 2;
    d.add(std::move(a));
    auto e = std::make_unique<DbEllipse>();
    e->center = {100, 0, 0};
    e->majorAxis = {0, 20, 0};
    e->radiusRatio = 0.5;
    d.add(std::move(e));
    const Box2 b = d.bounds();
    // Extents come from the flattened curves: within a thousandth of the radius.
    EXPECT_NEAR(b.minX, 0, 1e-9);
    EXPECT_NEAR(b.minY, -20, 0.03);
    EXPECT_NEAR(b.maxX, 110, 0.03);
    EXPECT_NEAR(b.maxY, 20, 0.03);
  }
}

TEST(FrontendGeometry, DashesHatchPatternsAndWidePolylines) {
  Drawing d;
  OdSmartPtr<OdDbLinetypeTableRecord> lt = OdRxObjectImpl<OdDbLinetypeTableRecord>::createObject();
  lt->setName("DASHED");
  lt->patternLength = 10;
  lt->dashes.resize(2);
  lt->dashes[0].length = 5;
  lt->dashes[1].length = -5;
  d.db->addRecord(OdSmartPtr<OdDbSymbolTableRecord>(lt.get()));
  // A dashed line at y = 90 from x = 0 to 100: ten dashes.
  auto l = std::make_unique<DbLine>();
  l->start = {0, 90.25, 0};
  l->end = {100, 90.25, 0};
  d.add(std::move(l))->linetype = d.db->findLinetype("DASHED");
  // A hatch of 45-degree lines 5 apart over (0,0)-(40,40), with a hole (10,10)-(30,30).
  auto h = std::make_unique<DbHatch>();
  DbPatternLine pl;
  pl.angle = M_PI / 4;
  pl.offset = {-5 / std::sqrt(2.0), 5 / std::sqrt(2.0)};
  h->patternLines.push_back(pl);
  for (double s : {0.0, 10.0}) {
    DbHatchLoop loop;
    loop.flags = 2;
    for (auto p : {OdGePoint3d{s, s, 0}, OdGePoint3d{40 - s, s, 0}, OdGePoint3d{40 - s, 40 - s, 0},
                   OdGePoint3d{s, 40 - s, 0}}) {
      DbPolylineVertex v;
      v.point = p;
      loop.vertices.push_back(v);
    }
    h->loops.push_back(loop);
  }
  d.add(std::move(h));
  // A polyline 6 units wide from (50,50) to (90,50).
  auto pl2 = std::make_unique<DbPolyline>();
  for (double x : {50.0, 90.0}) {
    DbPolylineVertex v;
    v.point = {x, 50, 0};
    pl2->vertices.push_back(v);
  }
  pl2->constantWidth = 6;
  d.add(std::move(pl2));

  auto r = d.page(200, 200, 2.0);  // 2 pixels per unit
  // Dashes: runs of ink along row y = 90.25 (page row 200 - 180.5).
  int runs = 0;
  bool prev = false;
  for (int x = 0; x < 200; ++x) {
    const bool on = ink(r, x, 19);
    runs += on && !prev;
    prev = on;
  }
  EXPECT_EQ(runs, 10);

  // Hatch lines: ink inside the ring, none in the hole or outside.
  int inRing = 0, inHole = 0, outside = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 200; ++x) {
      const double wx = (x + 0.5) / 2, wy = (200 - y - 0.5) / 2;
      if (!ink(r, x, y) || wy > 80) continue;
      const bool inOuter = wx > 1 && wx < 39 && wy > 1 && wy < 39;
      const bool inInner = wx > 11 && wx < 29 && wy > 11 && wy < 29;
      const bool nearEdge = !inOuter && wx > -1 && wx < 41 && wy > -1 && wy < 41;
      if (inInner)
        ++inHole;
      else if (inOuter)
        ++inRing;
      else if (!nearEdge && !(wx > 49 && wy > 45 && wy < 55))
        ++outside;
    }
  }
  EXPECT_GT(inRing, 250);  // one pixel per column of about 450 pixels of 45-degree lines
  EXPECT_EQ(inHole, 0);
  EXPECT_EQ(outside, 0);
  // The wide polyline covers y 47..53 (page rows 94..106) fully.
  EXPECT_EQ(r.pixelFromTop(140, 100), 0x000000u);
  EXPECT_EQ(r.pixelFromTop(140, 95), 0x000000u);
  EXPECT_FALSE(ink(r, 140, 92));
}

TEST(FrontendGeometry, NestedInsertsThatMultiplyStopAtTheBudget) {
  // Ten levels of blocks, each inserting the next one ten times: 10^10 lines if drawn.
  Drawing d;
  OdDbBlockTableRecord* inner = nullptr;
  for (int level = 0; level < 10; ++level) {
    OdSmartPtr<OdDbBlockTableRecord> b = OdRxObjectImpl<OdDbBlockTableRecord>::createObject();
    b->setName("N" + std::to_string(level));
    d.db->addRecord(OdSmartPtr<OdDbSymbolTableRecord>(b.get()));
    if (!inner) {
      auto l = std::make_unique<DbLine>();  // off the page: costs a visit, stores nothing
      l->start = {0, 1e6, 0};
      l->end = {1, 1e6, 0};
      d.add(std::move(l), b.get());
    } else {
      for (int k = 0; k < 10; ++k) {
        auto ins = std::make_unique<DbInsert>();
        ins->block = inner;
        ins->position = {double(k), 0, 0};
        d.add(std::move(ins), b.get());
      }
    }
    inner = b.get();
  }
  auto top = std::make_unique<DbInsert>();
  top->block = inner;
  d.add(std::move(top));
  // A line of its own after the insert is still drawn: the insert was cut short alone.
  auto l = std::make_unique<DbLine>();
  l->start = {10, 50.5, 0};
  l->end = {90, 50.5, 0};
  d.add(std::move(l));
  render::DisplayList list(1, 1);
  d.page(100, 100, 1.0, &list);
  ASSERT_EQ(list.items().size(), 1u);
  EXPECT_NEAR(list.points()[list.items()[0].first].y, 49.5, 1e-6);
}

TEST(FrontendGeometry, BlocksOffThePageAreSkippedOthersKeptWhateverTheirLayers) {
  Drawing d;
  // Layer "0" is off: a block's layer-0 entities still show on a visible insert's layer.
  d.db->findLayer("0")->isOff = true;
  OdSmartPtr<OdDbLayerTableRecord> shown = OdRxObjectImpl<OdDbLayerTableRecord>::createObject();
  shown->setName("shown");
  d.db->addRecord(OdSmartPtr<OdDbSymbolTableRecord>(shown.get()));
  auto makeBlock = [&](const char* name, bool xline) {
    OdSmartPtr<OdDbBlockTableRecord> b = OdRxObjectImpl<OdDbBlockTableRecord>::createObject();
    b->setName(name);
    d.db->addRecord(OdSmartPtr<OdDbSymbolTableRecord>(b.get()));
    if (xline) {
      auto x = std::make_unique<DbXLine>(DbEntityType::XLine);
      x->basePoint = {0, 0, 0};
      x->direction = {0, 1, 0};
      d.add(std::move(x), b.get());
    } else {
      auto l = std::make_unique<DbLine>();
      l->end = {10, 0, 0};
      d.add(std::move(l), b.get());
    }
    return b.get();
  };
  OdDbBlockTableRecord* line = makeBlock("LINE10", false);
  OdDbBlockTableRecord* xline = makeBlock("XL", true);
  struct Case {
    OdDbBlockTableRecord* block;
    OdGePoint3d at;
    size_t items;
  } cases[] = {
      {line, {20, 50, 0}, 1},    // on the page
      {line, {-9, 50, 0}, 1},    // reaching into it from the left
      {line, {500, 50, 0}, 0},   // far off
      {xline, {500, 50, 0}, 1},  // turned horizontal at y = 50: crosses the page
  };
  for (const Case& c : cases) {
    d.ms()->entities.clear();
    auto ins = std::make_unique<DbInsert>();
    ins->block = c.block;
    ins->position = c.at;
    ins->rotation = c.block == xline ? M_PI / 2 : 0;  // the vertical line turned horizontal
    d.add(std::move(ins))->layer = shown.get();
    render::DisplayList list(1, 1);
    d.page(100, 100, 1.0, &list);
    EXPECT_EQ(list.items().size(), c.items) << c.at.x;
  }
}

TEST(FrontendGeometry, AbsurdValuesDrawNothingHarmful) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  Drawing d;
  {
    auto l = std::make_unique<DbLine>();
    l->start = {nan, 0, 0};
    l->end = {1, inf, 0};
    d.add(std::move(l));
    auto c = std::make_unique<DbCircle>();
    c->radius = 1e300;
    d.add(std::move(c));
    auto a = std::make_unique<DbArc>();
    a->radius = 5;
    a->startAngle = inf;
    d.add(std::move(a));
    auto e = std::make_unique<DbEllipse>();
    e->majorAxis = {1, 0, 0};
    e->radiusRatio = nan;
    d.add(std::move(e));
    auto t = std::make_unique<DbText>();
    t->text = "HH";
    t->height = 1e300;
    t->rotation = nan;
    d.add(std::move(t));
    auto m = std::make_unique<DbMText>();
    m->text = "\\S";  // a stacking code cut short
    m->height = 1;
    m->width = 1e-300;
    d.add(std::move(m));
    auto pl = std::make_unique<DbPolyline>();
    for (double b : {nan, 1e300, -inf}) {
      DbPolylineVertex v;
      v.point = {1, 2, 0};
      v.bulge = b;
      v.startWidth = 1e300;
      pl->vertices.push_back(v);
    }
    pl->closed = true;
    d.add(std::move(pl));
    auto mesh = std::make_unique<DbPolyline>();
    mesh->kind = DbPolyline::Kind::PolyfaceMesh;
    mesh->vertices.resize(2);
    mesh->faces.push_back({1, -7, 99999, 0});
    d.add(std::move(mesh));
    auto sp = std::make_unique<DbSpline>();
    sp->degree = 1000;
    sp->controlPoints.resize(3);
    sp->knots = {0, nan, 1};
    d.add(std::move(sp));
    auto h = std::make_unique<DbHatch>();
    DbHatchLoop loop;
    loop.flags = 2;
    for (auto p : {OdGePoint3d{0, 0, 0}, OdGePoint3d{1e9, 0, 0}, OdGePoint3d{0, 1e9, 0}}) {
      DbPolylineVertex v;
      v.point = p;
      loop.vertices.push_back(v);
    }
    h->loops.push_back(loop);
    DbPatternLine dense;
    dense.offset = {0, 1e-9};
    dense.dashes = {1e-12, -1e-12};
    h->patternLines.push_back(dense);
    DbPatternLine bad;
    bad.angle = nan;
    h->patternLines.push_back(bad);
    d.add(std::move(h));
    auto ins = std::make_unique<DbInsert>();
    ins->block = d.ms();  // a space that inserts itself
    ins->columns = 1000000;
    ins->rows = 1000000;
    d.add(std::move(ins));
    auto self = std::make_unique<DbInsert>();
    self->block = d.ms();
    self->scale = {1e300, 0, nan};
    d.add(std::move(self));
  }
  for (int side : {1, 100}) {
    render::DisplayList list(1, 1);
    EXPECT_NO_THROW(d.page(side, side, 1.0, &list));
    for (const render::PointF& p : list.points()) {
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
      EXPECT_LT(std::fabs(p.x), 1e5);
      EXPECT_LT(std::fabs(p.y), 1e5);
    }
  }
  EXPECT_NO_THROW(d.bounds());
}

// A spline stored as fit points alone, as an entity and as a hatch boundary edge, is
// the natural cubic spline through them (points of it worked out on the classic
// second-derivative form, chord-length parameters), not the chords between them.
TEST(FrontendGeometry, SplineOfFitPointsOnlyIsTheCubicThroughThem) {
  const std::vector<OdGePoint3d> fit = {
      {10, 10, 0}, {10, 50, 0}, {50, 90, 0}, {90, 50, 0}, {90, 10, 0}};
  auto inkNear = [](const render::BgrRaster& r, double x, double y, int h) {
    bool any = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        any = any || ink(r, int(std::lround(x)) + dx, h - int(std::lround(y)) + dy);
    return any;
  };
  {
    Drawing d;
    auto sp = std::make_unique<DbSpline>();
    sp->fitPoints = fit;
    d.add(std::move(sp));
    auto r = d.page(100, 100, 1.0);
    for (const auto& p : fit) EXPECT_TRUE(inkNear(r, p.x, p.y, 100)) << p.x << "," << p.y;
    // Halfway along the first and second spans in parameter.
    EXPECT_TRUE(inkNear(r, 7.80, 29.78, 100));
    EXPECT_TRUE(inkNear(r, 25.61, 77.28, 100));
    EXPECT_FALSE(ink(r, 30, 100 - 70));  // the chord's midpoint
  }
  {
    Drawing d;
    auto h = std::make_unique<DbHatch>();
    h->solidFill = true;
    DbHatchLoop loop;
    DbHatchEdge curve, base;
    curve.kind = DbHatchEdge::Kind::Spline;
    for (const auto& p : fit) curve.fitPoints.push_back({p.x, p.y});
    base.start = {90, 10};
    base.end = {10, 10};
    loop.edges = {curve, base};
    h->loops.push_back(loop);
    d.add(std::move(h));
    auto r = d.page(100, 100, 1.0);
    EXPECT_TRUE(ink(r, 50, 100 - 50));
    EXPECT_TRUE(ink(r, 27, 100 - 74));   // between the chord and the curve: filled
    EXPECT_FALSE(ink(r, 22, 100 - 82));  // beyond the curve
  }
}

TEST(FrontendGeometry, InfiniteLinesAreClippedAndDoNotWidenTheExtents) {
  Drawing d;
  auto x = std::make_unique<DbXLine>(DbEntityType::XLine);
  x->basePoint = {1e9, 50, 0};
  x->direction = {1, 1, 0};
  d.add(std::move(x));
  EXPECT_TRUE(d.bounds().empty());
  auto ray = std::make_unique<DbXLine>(DbEntityType::Ray);
  ray->basePoint = {50, 20, 0};
  ray->direction = {-1, 0, 0};
  d.add(std::move(ray));
  render::DisplayList list(1, 1);
  auto r = d.page(100, 100, 1.0, &list);
  for (const render::PointF& p : list.points()) {
    EXPECT_GT(p.x, -20);
    EXPECT_LT(p.x, 120);
  }
  // The ray runs left from x = 50 along the edge between rows 79 and 80.
  EXPECT_TRUE(ink(r, 10, 79) || ink(r, 10, 80));
  EXPECT_FALSE(ink(r, 70, 79) || ink(r, 70, 80));  // and not right of it
}

}  // namespace
