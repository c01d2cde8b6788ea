// Every DXF sample that the reader opens renders its active layout without error, and
// draws something.
#include "support/Samples.h"
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "drawingkit/dxf/DxfReader.h"
#include "drawingkit/render/WinOpenGLModule.h"

namespace {

// For each sample, reads the file, renders its active layout to a 400-pixel-wide bitmap, and
// counts non-white bytes.
TEST(RenderSamples, EveryReadableDxfSampleDrawsItsActiveLayout) {
  CAD2TIFF_SKIP_WITHOUT_SAMPLES();
  int rendered = 0;
  for (const std::filesystem::path& path : testsupport::sampleFiles({"dxf"})) {
    SCOPED_TRACE(path.string());
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string data = ss.str();
    // Starts from an empty database so the reader alone fills it.
    OdDbDatabasePtr db = OdDbDatabase::createEmpty();
    try {
      readDxfData(*db, data.data(), data.size());
    } catch (const OdError&) {
      continue;  // what the reader refuses is the reader's tests' business
    }
    // Order matters: the bitmap device comes first, then a context attached to the database, then
    // setupActiveLayoutDevice builds the drawing device from both.
    OdSmartPtr<WinOpenGLModule> module = OdRxObjectImpl<WinOpenGLModule>::createObject();
    OdGsDevicePtr bitmap = module->newBitmapDevice();
    OdGiContextForDbDatabasePtr ctx = newDbRenderContext();
    ctx->attachDatabase(db.get());
    OdGsDevicePtr device = setupActiveLayoutDevice(bitmap.get(), ctx.get());
    device->setDeviceBackground(0xFFFFFF);
    device->resizeOutput(OdGsDCRect(0, 300, 400, 0));
    ASSERT_NO_THROW(device->renderUpdate());
    OdGiRasterImagePtr r(
        device->deviceProperties()->propertyByName(OdString(L"RasterImage")).get());
    ASSERT_FALSE(r.isNull());
    size_t inked = 0;
    // Each row starts at rasterScanlineSize, and only its first width × 3 bytes are read, so any
    // row padding is not counted as ink.
    for (uint32_t row = 0; row < r->rasterHeight(); ++row) {
      const uint8_t* p = r->rasterBits() + size_t(row) * r->rasterScanlineSize();
      for (uint32_t i = 0; i < r->rasterWidth() * 3; ++i) inked += p[i] != 0xFF;
    }
    // A drawing whose spaces hold entities draws something.
    const OdDbObjectId space = db->header().tilemode ? db->modelSpaceId() : db->paperSpaceId();
    const auto* block = db->objectAs<OdDbBlockTableRecord>(space);
    // A missing or empty space may render blank without failing.
    if (block && !block->entities.empty()) {
      EXPECT_GT(inked, 0u) << "blank page";
    }
    ++rendered;
  }
  // Guards against a run where too few samples were read to test anything.
  EXPECT_GT(rendered, 10);
}

}  // namespace
