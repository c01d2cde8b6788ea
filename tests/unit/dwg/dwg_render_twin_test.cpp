// The model layout of every DWG with a DXF twin (R13 to 2018), drawn from the DWG and from
// the DXF, gives the same page to within a few pixels, for the twins that hold the same
// entities (twins saved from another state of the drawing are left out, as the entity
// comparison of the twin test shows which ones those are).
#include <gtest/gtest.h>
#include "support/Samples.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/dwg/DwgReader.h"
#include "drawingkit/dxf/DxfReader.h"
#include "drawingkit/render/BgrRaster.h"
#include "drawingkit/render/CairoBackend.h"
#include "drawingkit/render/DisplayList.h"
#include "drawingkit/render/LayoutRender.h"
#include "drawingkit/render/StandardPalettes.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

render::BgrRaster drawModel(const OdDbDatabase& db, int w, int h) {
  auto* dict = db.objectAs<OdDbDictionary>(const_cast<OdDbDatabase&>(db).layoutDictionaryId());
  const OdDbLayout* model = dict ? db.objectAs<OdDbLayout>(dict->getAt("Model")) : nullptr;
  render::DisplayList list(w, h);
  render::drawLayoutPage(db, model, list, render::lightPalette());
  render::BgrRaster r;
  r.allocate(w, h);
  render::renderDisplayList(list, 0xFFFFFF, r);
  return r;
}

size_t differingPixels(const render::BgrRaster& a, const render::BgrRaster& b) {
  size_t n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const uint32_t p = a.pixelFromTop(x, y), q = b.pixelFromTop(x, y);
      for (int s = 0; s < 24; s += 8)
        if (std::abs(static_cast<int>((p >> s) & 0xFF) - static_cast<int>((q >> s) & 0xFF)) > 64) {
          ++n;
          break;
        }
    }
  return n;
}

}  // namespace

TEST(DwgRenderTwin, ModelPageMatchesTheDxfTwin) {
  // Most twins hold the same entities and must give the same page. Two were saved as
  // DXF by a later program that turned entities unknown to R2000 (tables, multileaders,
  // meshes, underlays) into block references, which the DWG keeps as entities the model
  // skips: their pages differ where those entities are. example_r14.dxf calls its model
  // space "*U", so its DXF has no model space to draw and is not compared.
  // The acadsharp samples (one drawing saved as each version) hold entities that the
  // DWG reader skips (regions and 3D solids) where their DXF twins have block references
  // or proxies. TS1's DWG keeps its spline as fit points only and its DXF as the control
  // points a CAD program computed from them: the pages are the same. The multileaders of
  // 2004/Leader and r14/Leader are drawn from their proxy graphics, that of 2010/Leader
  // from its own data: their pages differ by a few pixels of the landing.
  const std::map<std::string, size_t> allowance = {{"TS1.dwg", 0},
                                                   {"sample_AC1015.dwg", 700},
                                                   {"sample_AC1018.dwg", 700},
                                                   {"sample_AC1021.dwg", 80},
                                                   {"sample_AC1024.dwg", 40},
                                                   {"sample_AC1027.dwg", 40},
                                                   {"sample_AC1032.dwg", 40},
                                                   {"2004/Leader.dwg", 20},
                                                   {"2010/Leader.dwg", 40}};
  CAD2TIFF_SKIP_WITHOUT_SAMPLES();
  const fs::path root = testsupport::samplesFolder();
  size_t compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path dwg = entry.path();
    if (!entry.is_regular_file() || dwg.extension() != ".dwg" ||
        dwg.filename() == "example_r14.dwg")
      continue;
    const std::string a = readAll(dwg);
    fs::path dxf;
    for (const char* suffix : {".dxf", "_ascii.dxf", "_binary.dxf"})
      if (dxf.empty() && fs::exists(dwg.parent_path() / (dwg.stem().string() + suffix)))
        dxf = dwg.parent_path() / (dwg.stem().string() + suffix);
    if (dxf.empty()) continue;
    SCOPED_TRACE(dwg.string());
    const std::string b = readAll(dxf);
    OdDbDatabasePtr dwgDb = OdDbDatabase::createEmpty(), dxfDb = OdDbDatabase::createEmpty();
    readDwgData(*dwgDb, a.data(), a.size());
    readDxfData(*dxfDb, b.data(), b.size());
    const auto p = drawModel(*dwgDb, 400, 300), q = drawModel(*dxfDb, 400, 300);
    size_t ink = 0;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x) ink += p.pixelFromTop(x, y) != 0xFFFFFF;
    EXPECT_GT(ink, 500u);  // the drawing is really there
    auto it = allowance.find((dwg.parent_path().filename() / dwg.filename()).string());
    if (it == allowance.end()) it = allowance.find(dwg.filename().string());
    EXPECT_LE(differingPixels(p, q), it != allowance.end() ? it->second : 12u);  // of 120,000
    ++compared;
  }
  EXPECT_GE(compared, 5u);
}
