// Rendering speed of the bitmap device: a generated drawing of 32,000 mixed entities
// (lines, circles, arcs, polylines with bulges, texts, dashed lines, hatches, inserts)
// rendered at 800 x 600 and 8000 x 6000, and the display-list backend alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "drawingkit/render/CairoBackend.h"
#include "drawingkit/render/WinOpenGLModule.h"

namespace {

// Gives the entity layer "0" and the named linetype ("ByLayer" unless given), then moves it to the
// end of the entities of block record `space`; the caller's pointer is empty afterwards.
template <class T>
void put(OdDbDatabase* db, OdDbObjectId space, std::unique_ptr<T> e,
         const char* linetype = "ByLayer") {
  e->layer = db->findLayer("0");
  e->linetype = db->findLinetype(linetype);
  db->objectAs<OdDbBlockTableRecord>(space)->entities.push_back(std::move(e));
}

// Fills model space cell by cell on a 10-unit grid, eight entities per cell, stopping once
// `entities` is reached, so the count is rounded up to a multiple of eight.
OdDbDatabasePtr generatedDrawing(int entities) {
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  // DASHED repeats every 0.75 units: a 0.5 dash, then a 0.25 gap, the gap given as a negative
  // length.
  OdSmartPtr<OdDbLinetypeTableRecord> dashed =
      OdRxObjectImpl<OdDbLinetypeTableRecord>::createObject();
  dashed->setName("DASHED");
  dashed->patternLength = 0.75;
  dashed->dashes.resize(2);
  dashed->dashes[0].length = 0.5;
  dashed->dashes[1].length = -0.25;
  db->addRecord(OdSmartPtr<OdDbSymbolTableRecord>(dashed.get()));
  // A small block: a square with a circle, inserted many times.
  OdSmartPtr<OdDbBlockTableRecord> block = OdRxObjectImpl<OdDbBlockTableRecord>::createObject();
  block->setName("SYM");
  // The block must be in the database before the inserts below, which all point at this record
  // through `bid`.
  const OdDbObjectId bid = db->addRecord(OdSmartPtr<OdDbSymbolTableRecord>(block.get()));
  {
    auto c = std::make_unique<DbCircle>();
    c->radius = 2;
    put(db.get(), bid, std::move(c));
    auto l = std::make_unique<DbLine>();
    l->start = {-2, -2, 0};
    l->end = {2, 2, 0};
    put(db.get(), bid, std::move(l));
  }
  const OdDbObjectId ms = db->modelSpaceId();
  // Cells per row: for 32,000 entities, 4,000 cells and sqrt(4000) = 63.2, so 64 per row and 63
  // rows (the last one half full).
  const int side = static_cast<int>(std::sqrt(entities / 8.0)) + 1;
  int n = 0;
  for (int i = 0; n < entities; ++i) {
    const double x = (i % side) * 10.0, y = (i / side) * 10.0;
    // Colour indexes cycle through 1 to 250, so neighbouring cells get different pens.
    const int16_t colour = static_cast<int16_t>(1 + i % 250);
    auto line = std::make_unique<DbLine>();
    line->start = {x, y, 0};
    line->end = {x + 8, y + 3, 0};
    line->color = OdCmColor::byIndex(colour);
    put(db.get(), ms, std::move(line));
    auto dl = std::make_unique<DbLine>();
    dl->start = {x, y + 8, 0};
    dl->end = {x + 8, y + 8, 0};
    put(db.get(), ms, std::move(dl), "DASHED");
    auto circle = std::make_unique<DbCircle>();
    circle->center = {x + 5, y + 5, 0};
    circle->radius = 2.5;
    circle->color = OdCmColor::byIndex(colour);
    put(db.get(), ms, std::move(circle));
    auto arc = std::make_unique<DbArc>();
    arc->center = {x + 5, y + 5, 0};
    arc->radius = 4;
    arc->startAngle = 0.3;
    arc->endAngle = 2.5;
    put(db.get(), ms, std::move(arc));
    auto pl = std::make_unique<DbPolyline>();
    for (int k = 0; k < 6; ++k) {
      DbPolylineVertex v;
      v.point = {x + k * 1.5, y + (k % 2) * 1.5, 0};
      v.bulge = k % 3 == 0 ? 0.4 : 0;
      pl->vertices.push_back(v);
    }
    put(db.get(), ms, std::move(pl));
    auto text = std::make_unique<DbText>();
    text->text = std::to_string(i);
    text->text.insert(0, "A-");
    text->position = {x + 1, y + 6, 0};
    text->height = 1.2;
    text->style = db->findTextStyle("Standard");
    put(db.get(), ms, std::move(text));
    auto ins = std::make_unique<DbInsert>();
    // Every insert shares the one SYM block, drawn at half size.
    ins->block = db->objectAs<OdDbBlockTableRecord>(bid);
    ins->position = {x + 7, y + 2, 0};
    ins->scale = {0.5, 0.5, 1};
    put(db.get(), ms, std::move(ins));
    auto hatch = std::make_unique<DbHatch>();
    hatch->solidFill = true;
    hatch->color = OdCmColor::byIndex(colour);
    DbHatchLoop loop;
    loop.flags = 2;
    for (auto p : {OdGePoint3d{x + 8, y + 6, 0}, OdGePoint3d{x + 9.5, y + 6, 0},
                   OdGePoint3d{x + 9.5, y + 7.5, 0}}) {
      DbPolylineVertex v;
      v.point = p;
      loop.vertices.push_back(v);
    }
    hatch->loops.push_back(loop);
    put(db.get(), ms, std::move(hatch));
    // Eight entities per pass: line, dashed line, circle, arc, polyline, text, insert and hatch.
    n += 8;
  }
  return db;
}

// Built on the first call and kept for the process, so every run renders the same database and
// building it is never timed.
OdDbDatabase* drawing() {
  static OdDbDatabasePtr db = generatedDrawing(32000);
  return db.get();
}

void BM_RenderDevice(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  OdDbDatabase* db = drawing();
  OdSmartPtr<WinOpenGLModule> module = OdRxObjectImpl<WinOpenGLModule>::createObject();
  // Device, context and layout setup are made anew each iteration, so their cost is part of the
  // time measured.
  for (auto _ : state) {
    OdGsDevicePtr bitmap = module->newBitmapDevice();
    OdGiContextForDbDatabasePtr ctx = newDbRenderContext();
    ctx->attachDatabase(db);
    OdGsDevicePtr device = setupActiveLayoutDevice(bitmap.get(), ctx.get());
    uint32_t palette[256];
    // The palette for a white background is copied into a local array of 256 entries before it
    // goes to the device.
    std::memcpy(palette, standardPaletteFor(0xFFFFFF), sizeof palette);
    device->setDevicePalette(palette, 256);
    device->resizeOutput(OdGsDCRect(0, h, w, 0));
    device->renderUpdate();
    // Reading the raster image keeps the rendering from being optimised away.
    benchmark::DoNotOptimize(
        device->deviceProperties()->propertyByName(OdString(L"RasterImage")).get());
  }
  state.SetLabel("32,000 entities");
}
// The same drawing at two output sizes, one hundred times as many pixels in the second.
BENCHMARK(BM_RenderDevice)->Args({800, 600})->Args({8000, 6000})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
