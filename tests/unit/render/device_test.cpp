// The bitmap device end to end: small databases built here, rendered through the module's
// device and layout set-up, read back with pixel probes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "drawingkit/render/WinOpenGLModule.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;

// Pixel (x, y from the top) of a raster as 0x00RRGGBB.
uint32_t px(const OdGiRasterImage& r, int x, int y) {
  const uint8_t* p =
      r.rasterBits() + size_t(r.rasterHeight() - 1 - y) * r.rasterScanlineSize() + x * 3;
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

bool near(uint32_t rgb, uint32_t want, int tol) {
  for (int s = 0; s < 24; s += 8)
    if (std::abs(int((rgb >> s) & 0xFF) - int((want >> s) & 0xFF)) > tol) return false;
  return true;
}

// How far the strongest pixel of the 3 x 3 block around (x, y) goes from the background
// towards the colour (1 = fully the colour), counting only pixels that lie on that blend;
// antialiased hairlines that straddle two rows show about 0.5.
double coverage(const OdGiRasterImage& r, int x, int y, uint32_t want, uint32_t bg) {
  double best = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const uint32_t c = px(r, x + dx, y + dy);
      double sum = 0;
      int n = 0;
      for (int sh = 0; sh < 24; sh += 8) {
        const int w = (want >> sh) & 0xFF, b = (bg >> sh) & 0xFF, v = (c >> sh) & 0xFF;
        if (w != b) {
          sum += double(v - b) / (w - b);
          ++n;
        }
      }
      const double a = n ? sum / n : 0;
      bool onBlend = true;
      for (int sh = 0; sh < 24; sh += 8) {
        const int w = (want >> sh) & 0xFF, b = (bg >> sh) & 0xFF, v = (c >> sh) & 0xFF;
        if (std::abs(v - (b + a * (w - b))) > 24) onBlend = false;
      }
      if (onBlend) best = std::max(best, a);
    }
  }
  return best;
}

// Number of pixels in the box that differ from the background.
int inked(const OdGiRasterImage& r, int x0, int y0, int x1, int y1, uint32_t bg) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += !near(px(r, x, y), bg, 24);
  return n;
}

template <class T>
T* add(OdDbDatabase* db, OdDbObjectId space, std::unique_ptr<T> e) {
  e->layer = db->findLayer("0");
  e->linetype = db->findLinetype("ByLayer");
  T* raw = e.get();
  db->objectAs<OdDbBlockTableRecord>(space)->entities.push_back(std::move(e));
  return raw;
}

void addLine(OdDbDatabase* db, OdDbObjectId space, OdGePoint3d a, OdGePoint3d b, int colour) {
  auto l = std::make_unique<DbLine>();
  l->start = a;
  l->end = b;
  l->color = OdCmColor::byIndex(static_cast<int16_t>(colour));
  add(db, space, std::move(l));
}

// The model drawing of the probes: a frame (0,0)-(200,150) that fixes the view, a red
// line, a green solid hatch, a blue circle and a text.
OdDbDatabasePtr probeDrawing() {
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  const OdDbObjectId ms = db->modelSpaceId();
  auto frame = std::make_unique<DbPolyline>();
  for (auto p : {OdGePoint3d{0, 0, 0}, OdGePoint3d{200, 0, 0}, OdGePoint3d{200, 150, 0},
                 OdGePoint3d{0, 150, 0}}) {
    DbPolylineVertex v;
    v.point = p;
    frame->vertices.push_back(v);
  }
  frame->closed = true;
  add(db.get(), ms, std::move(frame));
  addLine(db.get(), ms, {20, 100, 0}, {180, 100, 0}, 1);
  auto hatch = std::make_unique<DbHatch>();
  hatch->solidFill = true;
  hatch->color = OdCmColor::byIndex(3);
  DbHatchLoop loop;
  loop.flags = 2;
  for (auto p : {OdGePoint3d{20, 20, 0}, OdGePoint3d{60, 20, 0}, OdGePoint3d{60, 60, 0},
                 OdGePoint3d{20, 60, 0}}) {
    DbPolylineVertex v;
    v.point = p;
    loop.vertices.push_back(v);
  }
  hatch->loops.push_back(loop);
  add(db.get(), ms, std::move(hatch));
  auto circle = std::make_unique<DbCircle>();
  circle->center = {140, 40, 0};
  circle->radius = 20;
  circle->color = OdCmColor::byIndex(5);
  add(db.get(), ms, std::move(circle));
  auto text = std::make_unique<DbText>();
  text->text = "HHHH";
  text->position = {100, 120, 0};
  text->height = 10;
  text->style = db->findTextStyle("Standard");
  add(db.get(), ms, std::move(text));
  return db;
}

// Renders like the conversion does: module device, context, active layout set-up,
// 24 bits, background, palette with entry 0 replaced, size, update.
OdGiRasterImagePtr render(OdDbDatabase* db, uint32_t bg, int w, int h,
                          OdDbObjectId layout = OdDbObjectId(), int bandRows = 0) {
  OdSmartPtr<WinOpenGLModule> module = OdRxObjectImpl<WinOpenGLModule>::createObject();
  OdGsDevicePtr bitmap = module->newBitmapDevice();
  if (bandRows) static_cast<ExGsOpenGLBitmapVectorizeDevice*>(bitmap.get())->setBandRows(bandRows);
  OdGiContextForDbDatabasePtr ctx = newDbRenderContext();
  ctx->attachDatabase(db);
  OdGsDevicePtr device = layout.isNull() ? setupActiveLayoutDevice(bitmap.get(), ctx.get())
                                         : setupLayoutDevice(layout, bitmap.get(), ctx.get());
  OdRxDictionaryPtr props = device->deviceProperties();
  props->setPropertyByName(OdString(L"BitPerPixel"), OdRxObjectPtr(newVariantInt32(24).get()));
  device->setDeviceBackground(bg);
  ctx->setContextPaletteBackground(bg);
  uint32_t palette[256];
  std::memcpy(palette, standardPaletteFor(bg), sizeof palette);
  palette[0] = bg;
  device->setDevicePalette(palette, 256);
  device->resizeOutput(OdGsDCRect(0, h, w, 0));
  device->renderUpdate();
  OdRxObjectPtr value = props->propertyByName(OdString(L"RasterImage"));
  return OdGiRasterImagePtr(value.get());
}

TEST(BitmapDevice, ModelGeometryLandsWhereItsCoordinatesSay) {
  OdDbDatabasePtr db = probeDrawing();
  // 800 x 600 with a 6-pixel margin: 3.92 pixels per unit, (100, 75) at the centre.
  auto X = [](double x) { return int(std::lround(400 + (x - 100) * 3.92)); };
  auto Y = [](double y) { return int(std::lround(300 - (y - 75) * 3.92)); };
  for (uint32_t bg : {kWhite, kBlack}) {
    SCOPED_TRACE(bg == kWhite ? "white" : "black");
    OdGiRasterImagePtr r = render(db.get(), bg, 800, 600);
    ASSERT_FALSE(r.isNull());
    EXPECT_EQ(r->rasterWidth(), 800u);
    EXPECT_EQ(r->rasterHeight(), 600u);
    EXPECT_EQ(r->rasterColorDepth(), 24u);
    EXPECT_EQ(r->rasterScanlineSize(), 2400u);
    EXPECT_EQ(r->rasterPaletteSize(), 0u);
    const uint32_t back = bg == kWhite ? 0xFFFFFF : 0x000000;
    const uint32_t fore = bg == kWhite ? 0x000000 : 0xFFFFFF;
    // Red line at y = 100.
    EXPECT_GE(coverage(*r, 400, Y(100), 0xFF0000, back), 0.45);
    EXPECT_TRUE(near(px(*r, 400, Y(100) + 4), back, 0));
    EXPECT_TRUE(near(px(*r, X(10), Y(100)), back, 0));  // before the line starts
    // Frame in the foreground colour (entry 7).
    EXPECT_GE(coverage(*r, 400, Y(0), fore, back), 0.45);
    // Solid hatch (20..60)^2 in green, the inside fully filled.
    EXPECT_TRUE(near(px(*r, X(40), Y(40)), 0x00FF00, 0));
    EXPECT_TRUE(near(px(*r, X(25), Y(55)), 0x00FF00, 0));
    EXPECT_TRUE(near(px(*r, X(65), Y(40)), back, 0));
    // Circle: blue on its rim, nothing at its centre.
    EXPECT_GE(coverage(*r, X(160), Y(40), 0x0000FF, back), 0.45);
    EXPECT_GE(coverage(*r, X(140), Y(60), 0x0000FF, back), 0.45);
    EXPECT_GE(
        coverage(*r, X(140 - 20 / std::sqrt(2.0)), Y(40 - 20 / std::sqrt(2.0)), 0x0000FF, back),
        0.45);
    EXPECT_TRUE(near(px(*r, X(140), Y(40)), back, 0));
    // Text: strokes between the baseline (y 120) and the cap height (y 130), starting at
    // x 100; nothing just above the cap height or just left of the start.
    EXPECT_GT(inked(*r, X(100), Y(130), X(130), Y(120), back), 100);
    EXPECT_EQ(inked(*r, X(100), Y(133), X(130), Y(131.5), back), 0);
    EXPECT_EQ(inked(*r, X(95), Y(130), X(99), Y(120), back), 0);
  }
}

TEST(BitmapDevice, BandsAndRepeatedPagesGiveTheSameRaster) {
  OdDbDatabasePtr db = probeDrawing();
  OdGiRasterImagePtr whole = render(db.get(), kWhite, 333, 257);
  OdGiRasterImagePtr banded = render(db.get(), kWhite, 333, 257, OdDbObjectId(), 10);
  ASSERT_EQ(whole->rasterScanlineSize(), 1000u);  // 999 bytes padded to 1000
  EXPECT_EQ(std::memcmp(whole->rasterBits(), banded->rasterBits(), 1000u * 257), 0);
}

TEST(BitmapDevice, LayersColoursAndInsertsResolve) {
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  const OdDbObjectId ms = db->modelSpaceId();
  // Layer "hidden" is off, layer "blue" has colour 5.
  auto mkLayer = [&](const char* name, int colour, bool off) {
    OdSmartPtr<OdDbLayerTableRecord> l = OdRxObjectImpl<OdDbLayerTableRecord>::createObject();
    l->setName(name);
    l->color = OdCmColor::byIndex(static_cast<int16_t>(colour));
    l->isOff = off;
    l->linetype = db->findLinetype("Continuous");
    db->addRecord(OdSmartPtr<OdDbSymbolTableRecord>(l.get()));
    return db->findLayer(name);
  };
  OdDbLayerTableRecord* hidden = mkLayer("hidden", 1, true);
  OdDbLayerTableRecord* blue = mkLayer("blue", 5, false);
  // Block "B": a ByBlock square outline (0,0)-(10,10) on layer 0.
  OdSmartPtr<OdDbBlockTableRecord> block = OdRxObjectImpl<OdDbBlockTableRecord>::createObject();
  block->setName("B");
  OdDbObjectId bid = db->addRecord(OdSmartPtr<OdDbSymbolTableRecord>(block.get()));
  addLine(db.get(), bid, {0, 0, 0}, {10, 10, 0}, 0);  // ByBlock colour
  // Frame fixing the view: (0,0)-(100,100) on a 500 x 500 page (4.9 px per unit).
  addLine(db.get(), ms, {0, 0, 0}, {100, 0, 0}, 8);
  addLine(db.get(), ms, {0, 100, 0}, {100, 100, 0}, 8);
  // Insert at (50,10), scaled 2, red: its diagonal runs (50,10)-(70,30) in red.
  auto ins = std::make_unique<DbInsert>();
  ins->block = db->objectAs<OdDbBlockTableRecord>(bid);
  ins->position = {50, 10, 0};
  ins->scale = {2, 2, 1};
  ins->color = OdCmColor::byIndex(1);
  add(db.get(), ms, std::move(ins));
  // Mirrored insert (x scale -1) at (40, 60) on layer "blue", ByLayer: diagonal to (30,70).
  auto mir = std::make_unique<DbInsert>();
  mir->block = db->objectAs<OdDbBlockTableRecord>(bid);
  mir->position = {40, 60, 0};
  mir->scale = {-1, 1, 1};
  mir->color = OdCmColor::byIndex(OdCmColor::kByLayer);
  add(db.get(), ms, std::move(mir))->layer = blue;
  // A true-colour line and a line on the hidden layer.
  auto tc = std::make_unique<DbLine>();
  tc->start = {10, 90, 0};
  tc->end = {40, 90, 0};
  tc->color = OdCmColor::byRgb(0x123456);
  add(db.get(), ms, std::move(tc));
  auto gone = std::make_unique<DbLine>();
  gone->start = {60, 80, 0};
  gone->end = {90, 80, 0};
  add(db.get(), ms, std::move(gone))->layer = hidden;

  OdGiRasterImagePtr r = render(db.get(), kWhite, 500, 500);
  const double s = (500 - 2 * 5) / 100.0;
  auto X = [&](double x) { return int(std::lround(250 + (x - 50) * s)); };
  auto Y = [&](double y) { return int(std::lround(250 - (y - 50) * s)); };
  EXPECT_GE(coverage(*r, X(60), Y(20), 0xFF0000, kWhite), 0.45);
  EXPECT_GE(coverage(*r, X(55), Y(15), 0xFF0000, kWhite), 0.45);
  EXPECT_EQ(inked(*r, X(72), Y(32), X(80), Y(40), kWhite), 0);  // the block ends at (70,30)
  // Mirrored: the diagonal goes up and to the left, in the layer's blue (ByBlock <- ByLayer).
  EXPECT_GE(coverage(*r, X(35), Y(65), 0x0000FF, kWhite), 0.45);
  EXPECT_TRUE(near(px(*r, X(45), Y(65)), 0xFFFFFF, 0));
  EXPECT_GE(coverage(*r, X(25), Y(90), 0x123456, kWhite), 0.45);
  EXPECT_EQ(inked(*r, X(62), Y(81), X(88), Y(79), 0xFFFFFF), 0);
}

TEST(BitmapDevice, PaperLayoutShowsItsSheetAndClippedViewport) {
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  db->header().tilemode = 0;
  OdDbLayout* layout = db->objectAs<OdDbLayout>(db->activeLayoutId());
  ASSERT_NE(layout, nullptr);
  ASSERT_FALSE(layout->isModelLayout());
  // A4 landscape in millimetres, the sheet at (0,0)-(297,210).
  layout->paperWidth = 210;
  layout->paperHeight = 297;
  layout->plotRotation = OdDbPlotSettings::k90degrees;
  layout->plotPaperUnits = OdDbPlotSettings::kMillimeters;
  layout->limMin = {0, 0};
  layout->limMax = {297, 210};
  const OdDbObjectId ps = layout->getBlockTableRecordId();
  auto paperVp = std::make_unique<DbViewport>();
  paperVp->center = {148.5, 105, 0};
  paperVp->width = 297;
  paperVp->height = 210;
  paperVp->viewHeight = 210;
  paperVp->id = 1;
  add(db.get(), ps, std::move(paperVp));
  // Viewport (50..150) x (50..130) on paper showing model (0..100) x (10..90) at 1:1.
  auto vp = std::make_unique<DbViewport>();
  vp->center = {100, 90, 0};
  vp->width = 100;
  vp->height = 80;
  vp->viewCenter = {50, 50};
  vp->viewHeight = 80;
  vp->id = 2;
  vp->status = 2;
  add(db.get(), ps, std::move(vp));
  // Model: a red line far wider than the viewport, at model y 50 (paper y 90).
  addLine(db.get(), db->modelSpaceId(), {-500, 50, 0}, {500, 50, 0}, 1);
  // Paper space: a green line at paper y 180.
  addLine(db.get(), ps, {20, 180, 0}, {280, 180, 0}, 3);

  // 594 x 420 pixels: 2 pixels per millimetre, paper (x, y) at (2x, 420 - 2y).
  OdGiRasterImagePtr r = render(db.get(), kWhite, 594, 420);
  EXPECT_GE(coverage(*r, 200, 240, 0xFF0000, kWhite), 0.45);
  EXPECT_GE(coverage(*r, 110, 240, 0xFF0000, kWhite), 0.45);
  EXPECT_EQ(inked(*r, 0, 236, 96, 244, 0xFFFFFF), 0);     // clipped left of the viewport
  EXPECT_EQ(inked(*r, 304, 236, 593, 244, 0xFFFFFF), 0);  // and right of it
  EXPECT_GE(coverage(*r, 300, 60, 0x00FF00, kWhite), 0.45);

  // The same layout asked for by id, and the model layout by its id.
  OdGiRasterImagePtr byId = render(db.get(), kWhite, 594, 420, db->activeLayoutId());
  EXPECT_EQ(std::memcmp(byId->rasterBits(), r->rasterBits(), r->rasterScanlineSize() * 420u), 0);
  const OdDbObjectId modelLayout =
      db->objectAs<OdDbBlockTableRecord>(db->modelSpaceId())->blockLayoutId();
  OdGiRasterImagePtr model = render(db.get(), kWhite, 100, 50, modelLayout);
  EXPECT_GE(coverage(*model, 50, 25, 0xFF0000, kWhite), 0.45);
}

TEST(BitmapDevice, RefusesWhatItCannotDo) {
  OdDbDatabasePtr db = probeDrawing();
  OdSmartPtr<WinOpenGLModule> module = OdRxObjectImpl<WinOpenGLModule>::createObject();
  OdGsDevicePtr bitmap = module->newBitmapDevice();
  OdGiContextForDbDatabasePtr ctx = newDbRenderContext();
  ctx->attachDatabase(db.get());
  // An id that is not a layout.
  EXPECT_THROW(setupLayoutDevice(db->findLayer("0")->objectId(), bitmap.get(), ctx.get()),
               OdError_NotThatKindOfClass);
  OdGsDevicePtr device = setupActiveLayoutDevice(bitmap.get(), ctx.get());
  ASSERT_TRUE(device->isKindOf(OdGsModelLayoutHelperImpl::desc()));
  OdRxDictionaryPtr props = device->deviceProperties();
  EXPECT_EQ(
      OdRxVariantPtr(props->propertyByName(OdString(L"BitPerPixel")).get())->variantGetInt32(), 24);
  EXPECT_THROW(
      props->setPropertyByName(OdString(L"BitPerPixel"), OdRxObjectPtr(newVariantInt32(8).get())),
      OdError);
  EXPECT_TRUE(props->propertyByName(OdString(L"RasterImage")).isNull());
  // A BMP of 40000 x 40000 x 3 bytes would pass 4 GiB; an empty page has no bitmap.
  struct Case {
    int w, h;
  } cases[] = {{40000, 40000}, {0, 600}, {800, 0}};
  for (const Case& c : cases) {
    device->resizeOutput(OdGsDCRect(0, c.h, c.w, 0));
    try {
      device->renderUpdate();
      ADD_FAILURE() << c.w << " x " << c.h << " rendered";
    } catch (const OdError& e) {
      EXPECT_EQ(e.code(), eRasterTooLarge);
    }
    EXPECT_TRUE(props->propertyByName(OdString(L"RasterImage")).isNull());
  }
  EXPECT_THROW(device->setDevicePalette(nullptr, 256), OdError);
}

}  // namespace
