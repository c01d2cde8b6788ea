// Paper layouts: viewports clipped to their own boundary, and the sheet placed as a plot
// preview shows it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "drawingkit/render/CairoBackend.h"
#include "drawingkit/render/LayoutRender.h"
#include "drawingkit/render/StandardPalettes.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

template <class T>
T* add(OdDbDatabase& db, OdDbObjectId space, std::unique_ptr<T> e) {
  e->layer = db.findLayer("0");
  e->linetype = db.findLinetype("ByLayer");
  T* raw = e.get();
  db.objectAs<OdDbBlockTableRecord>(space)->entities.push_back(std::move(e));
  return raw;
}

DbPolyline* addPolyline(OdDbDatabase& db, OdDbObjectId space,
                        std::initializer_list<std::pair<double, double>> pts, bool closed,
                        int colour, double bulge = 0) {
  auto p = std::make_unique<DbPolyline>();
  for (auto [x, y] : pts) {
    DbPolylineVertex v;
    v.point = {x, y, 0};
    v.bulge = bulge;
    p->vertices.push_back(v);
  }
  p->closed = closed;
  p->color = OdCmColor::byIndex(static_cast<int16_t>(colour));
  return add(db, space, std::move(p));
}

render::BgrRaster draw(OdDbDatabase& db, int w, int h) {
  render::DisplayList list(w, h);
  std::vector<uint32_t> palette(render::lightPalette(), render::lightPalette() + 256);
  palette[0] = kWhite;
  render::drawLayoutPage(db, db.objectAs<OdDbLayout>(db.activeLayoutId()), list, palette.data());
  render::BgrRaster r;
  r.allocate(w, h);
  render::renderDisplayList(list, kWhite, r);
  return r;
}

// A paper layout on a sheet of that size in millimetres, unturned, with its paper-space
// viewport.
OdDbLayout* paperLayout(OdDbDatabase& db, double width, double height) {
  db.header().tilemode = 0;
  OdDbLayout* layout = db.objectAs<OdDbLayout>(db.activeLayoutId());
  layout->paperWidth = width;
  layout->paperHeight = height;
  layout->plotPaperUnits = OdDbPlotSettings::kMillimeters;
  layout->plotRotation = OdDbPlotSettings::k0degrees;
  auto paperVp = std::make_unique<DbViewport>();
  paperVp->center = {width / 2, height / 2, 0};
  paperVp->width = width;
  paperVp->height = height;
  paperVp->viewHeight = height;
  paperVp->id = 1;
  add(db, layout->getBlockTableRecordId(), std::move(paperVp));
  return layout;
}

TEST(PaperLayout, ViewportsAreClippedToTheirOwnBoundary) {
  enum Shape { Triangle, Circle, RoundedPolyline };
  for (Shape shape : {Triangle, Circle, RoundedPolyline}) {
    OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
    OdDbLayout* layout = paperLayout(*db, 200, 100);
    layout->limMin = {0, 0};
    layout->limMax = {200, 100};
    const OdDbObjectId ps = layout->getBlockTableRecordId();
    // The boundary, drawn in paper space in green.
    DbEntity* boundary;
    if (shape == Triangle) {
      boundary = addPolyline(*db, ps, {{20, 10}, {180, 10}, {100, 90}}, true, 3);
    } else if (shape == Circle) {
      auto c = std::make_unique<DbCircle>();
      c->center = {100, 50, 0};
      c->radius = 35;
      c->color = OdCmColor::byIndex(3);
      boundary = add(*db, ps, std::move(c));
    } else {  // a stadium: two straight sides and two half circles of radius 35
      boundary = addPolyline(*db, ps, {{70, 15}, {130, 15}, {130, 85}, {70, 85}}, true, 3);
      auto& v = static_cast<DbPolyline*>(boundary)->vertices;
      v[1].bulge = 1;
      v[3].bulge = 1;
    }
    boundary->handle = 0x99;
    auto vp = std::make_unique<DbViewport>();
    vp->center = {100, 50, 0};
    vp->width = 190;
    vp->height = 90;
    vp->viewCenter = {100, 50};
    vp->viewHeight = 90;
    vp->id = 2;
    vp->status = 2;
    vp->flags = 0x10000;
    vp->clipBoundaryHandle = 0x99;
    add(*db, ps, std::move(vp));
    // Model space: a red solid over everything and a blue line across at y = 20.
    auto solid = std::make_unique<DbSolid>(DbEntityType::Solid);
    solid->corners = {OdGePoint3d{0, 0, 0}, OdGePoint3d{200, 0, 0}, OdGePoint3d{0, 100, 0},
                      OdGePoint3d{200, 100, 0}};
    solid->color = OdCmColor::byIndex(1);
    add(*db, db->modelSpaceId(), std::move(solid));
    addPolyline(*db, db->modelSpaceId(), {{0, 20.25}, {200, 20.25}}, false, 5);

    // 2 pixels per millimetre: paper (x, y) at pixel (2x, 200 - 2y).
    const auto r = draw(*db, 400, 200);
    auto at = [&](double x, double y) { return r.pixelFromTop(int(2 * x), int(200 - 2 * y)); };
    auto inside = [&](double x, double y) {
      if (shape == Triangle) return y > 10 && y < 90 && std::fabs(x - 100) < (90 - y);
      if (shape == Circle) return std::hypot(x - 100, y - 50) < 35;
      return (x > 70 && x < 130 && y > 15 && y < 85) || std::hypot(x - 130, y - 50) < 35 ||
             std::hypot(x - 70, y - 50) < 35;
    };
    int checked = 0;
    for (double y = 7.3; y < 95; y += 3.1) {
      for (double x = 7.9; x < 195; x += 3.7) {
        // Away from the outline, where one pixel either way may differ.
        bool nearEdge = false;
        for (double dx : {-1.2, 0.0, 1.2})
          for (double dy : {-1.2, 0.0, 1.2}) nearEdge |= inside(x + dx, y + dy) != inside(x, y);
        if (nearEdge || std::fabs(y - 20.25) < 1.2) continue;
        EXPECT_EQ(at(x, y), inside(x, y) ? 0xFF0000u : kWhite) << shape << " at " << x << "," << y;
        ++checked;
      }
    }
    EXPECT_GT(checked, 1000);
    // The hairline across stops at the boundary too.
    int blue = 0, blueOutside = 0;
    for (int px = 0; px < 400; ++px) {
      const uint32_t c = r.pixelFromTop(px, int(200 - 2 * 20.25));
      if (c != 0x0000FF) continue;
      ++blue;
      blueOutside += !inside(px / 2.0 + 0.25, 20.25) && !inside(px / 2.0 - 0.75, 20.25) &&
                     !inside(px / 2.0 + 1.25, 20.25);
    }
    EXPECT_GT(blue, 40) << shape;
    EXPECT_EQ(blueOutside, 0) << shape;
  }
}

TEST(PaperLayout, ASheetPlottedRotatedOnA4LiesWhollyOnThePage) {
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  // A4 portrait media turned a quarter counter-clockwise: a 297 x 210 sheet whose
  // layout-left margin is the paper's bottom one (10), layout-bottom the paper's right (15),
  // layout-right the paper's top (20), layout-top the paper's left (5).
  OdDbLayout* layout = paperLayout(*db, 210, 297);
  layout->plotRotation = OdDbPlotSettings::k90degrees;
  layout->leftMargin = 5;
  layout->bottomMargin = 10;
  layout->rightMargin = 15;
  layout->topMargin = 20;
  // A border around the printable area: (0,0) to (297 - 30, 210 - 20).
  addPolyline(*db, layout->getBlockTableRecordId(), {{0, 0}, {267, 0}, {267, 190}, {0, 190}}, true,
              1);
  // 594 x 420 pixels: the sheet (-10,-15)-(287,195) at 2 pixels per millimetre, so the
  // border's corners lie at pixels (20, 390) and (554, 10).
  const auto r = draw(*db, 594, 420);
  auto redRow = [&](int y, int x0, int x1) {
    for (int x = x0; x <= x1; ++x)
      if (r.pixelFromTop(x, y) != 0xFF0000u) return false;
    return true;
  };
  auto redColumn = [&](int x, int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
      if (r.pixelFromTop(x, y) != 0xFF0000u) return false;
    return true;
  };
  auto nearRow = [&](int y) { return redRow(y - 1, 30, 540) || redRow(y, 30, 540); };
  auto nearColumn = [&](int x) { return redColumn(x - 1, 20, 380) || redColumn(x, 20, 380); };
  EXPECT_TRUE(nearRow(390));
  EXPECT_TRUE(nearRow(10));
  EXPECT_TRUE(nearColumn(20));
  EXPECT_TRUE(nearColumn(554));
  // Nothing red outside the border: the sheet's margins are blank.
  int stray = 0;
  for (int y = 0; y < 420; ++y)
    for (int x = 0; x < 594; ++x)
      stray += r.pixelFromTop(x, y) == 0xFF0000u && (x < 19 || x > 555 || y < 9 || y > 391);
  EXPECT_EQ(stray, 0);
}

}  // namespace

namespace {

// With lineweights shown, the model page's margin holds half of the widest line: a frame
// of the heaviest lineweight is whole on the page, nothing of it on the page's edge.
TEST(ModelPage, TheMarginHoldsWideLinesAtTheExtents) {
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  db->header().lwdisplay = true;
  DbPolyline* frame =
      addPolyline(*db, db->modelSpaceId(), {{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true, 7);
  frame->lineweight = 211;
  const auto r = draw(*db, 200, 200);
  int edgeInk = 0, nearEdge = 0;
  for (int i = 0; i < 200; ++i) {
    for (int e : {0, 199}) {
      edgeInk += r.pixelFromTop(i, e) != kWhite;
      edgeInk += r.pixelFromTop(e, i) != kWhite;
    }
    nearEdge += r.pixelFromTop(i, 5) != kWhite;
  }
  EXPECT_EQ(edgeInk, 0);
  EXPECT_GT(nearEdge, 150);  // the top side, about 8 pixels wide, reaches row 5
}

}  // namespace
