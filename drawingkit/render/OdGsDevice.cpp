/*
 * Connects the kit's device and layout-helper objects to the renderer. A bitmap device keeps a
 * palette, a view (database context and layout id) and a shared State that holds the latest
 * raster. renderUpdate draws the chosen layout into a display list, rasterises it into a BGR
 * raster, and publishes the result as a RenderedRaster that the RasterImage property returns. The
 * setup functions wrap the device in a model or paper helper and set its view. Callers set up the
 * device, then call renderUpdate, then read RasterImage.
 */
#include "drawingkit/render/OdGsDevice.h"

#include <cstring>
#include <string>
#include <utility>

#include "drawingkit/core/ExHostAppServices.h"
#include "drawingkit/render/BgrRaster.h"
#include "drawingkit/render/CairoBackend.h"
#include "drawingkit/render/LayoutRender.h"
#include "drawingkit/render/StandardPalettes.h"
#include "drawingkit/render/WinOpenGLModule.h"

ODRX_DEFINE_MEMBERS(OdGiContextForDbDatabase, OdRxObject, L"OdGiContextForDbDatabase")
ODRX_DEFINE_MEMBERS(OdGsDevice, OdRxObject, L"OdGsDevice")
ODRX_DEFINE_MEMBERS(ExGsOpenGLBitmapVectorizeDevice, OdGsDevice, L"ExGsOpenGLBitmapVectorizeDevice")
ODRX_DEFINE_MEMBERS(OdGsLayoutHelper, OdGsDevice, L"OdGsLayoutHelper")
ODRX_DEFINE_MEMBERS(OdGsModelLayoutHelperImpl, OdGsLayoutHelper, L"OdGsModelLayoutHelperImpl")
ODRX_DEFINE_MEMBERS(OdGsPaperLayoutHelperImpl, OdGsLayoutHelper, L"OdGsPaperLayoutHelperImpl")

namespace {

// The rendered page as a kit raster: 24 bits per pixel, no colour table, resolution
// unknown (0.0), rows bottom first in one block.
class RenderedRaster : public OdGiRasterImage {
 public:
  // Takes the raster by move, so the image owns its pixels.
  explicit RenderedRaster(render::BgrRaster raster) : m_raster(std::move(raster)) {}

  OdRxClass* isA() const override { return OdGiRasterImage::desc(); }
  std::uint32_t rasterWidth() const override {
    return static_cast<std::uint32_t>(m_raster.width());
  }
  std::uint32_t rasterHeight() const override {
    return static_cast<std::uint32_t>(m_raster.height());
  }
  void rasterDefaultResolution(double& x, double& y) const override { x = y = 0.0; }
  std::uint32_t rasterColorDepth() const override { return 24; }
  std::uint32_t rasterPaletteSize() const override { return 0; }
  void rasterPaletteData(std::uint8_t*) const override {}
  std::uint32_t rasterScanlineSize() const override { return m_raster.scanline(); }
  const std::uint8_t* rasterBits() const override { return m_raster.bits(); }
  void rasterScanlines(std::uint8_t* buffer, std::uint32_t firstRow,
                       std::uint32_t numRows) const override {
    // The sum is taken in 64 bits so that firstRow + numRows cannot wrap. The check comes before
    // the zero-row return, so a first row past the end still throws.
    const std::uint64_t end = std::uint64_t{firstRow} + numRows;
    if (end > static_cast<std::uint64_t>(m_raster.height()))
      throw OdError(eInvalidIndex, OdString(L"raster rows out of range"));
    if (numRows == 0) return;
    // Rows lie in one block, so a single copy fills numRows rows; the buffer must hold numRows *
    // scanline bytes.
    std::memcpy(buffer, m_raster.row(static_cast<int>(firstRow)),
                static_cast<size_t>(numRows) * m_raster.scanline());
  }

 private:
  render::BgrRaster m_raster;
};

}  // namespace

namespace render {

// A message containing "memory" becomes eOutOfMemory; any other message becomes eRasterTooLarge.
void raiseRasterError(const char* why) {
  const std::string text(why);
  const OdResult code = text.find("memory") != std::string::npos ? eOutOfMemory : eRasterTooLarge;
  throw OdError(code, OdString::fromUtf8(text));
}

}  // namespace render

OdGiContextForDbDatabasePtr newDbRenderContext() {
  return OdRxObjectImpl<OdGiContextForDbDatabase>::createObject();
}

ExGsOpenGLBitmapVectorizeDevice::ExGsOpenGLBitmapVectorizeDevice()
    : m_state(std::make_shared<State>()),
      m_palette(render::lightPalette(), render::lightPalette() + 256) {}

OdRxDictionaryPtr ExGsOpenGLBitmapVectorizeDevice::deviceProperties() {
  // The dictionary is built on the first call and reused afterwards.
  if (m_properties.isNull()) {
    m_properties = newPropertyDictionary();
    // Each lambda holds its own shared_ptr, so the State lives as long as any property that still
    // refers to it.
    std::shared_ptr<State> state = m_state;
    m_properties->addProperty(
        OdString(L"BitPerPixel"),
        [state]() -> OdRxObjectPtr {
          return OdRxObjectPtr(newVariantInt32(state->bitsPerPixel).get());
        },
        [state](const OdRxObjectPtr& value) {
          OdRxVariantPtr v = OdRxVariant::cast(value.get());
          if (v.isNull()) throw OdError(eInvalidInput, OdString(L"BitPerPixel needs a value"));
          const std::int32_t bpp = v->variantGetInt32();
          // Only 24 is accepted; any other value throws and leaves the state unchanged.
          if (bpp != 24)
            throw OdError(eNotApplicable, OdString(L"the device renders 24 bits per pixel"));
          state->bitsPerPixel = bpp;
        });
    m_properties->addProperty(
        OdString(L"RasterImage"),
        // The value object is the raster itself.
        [state]() -> OdRxObjectPtr { return OdRxObjectPtr(state->raster.get()); }, nullptr);
  }
  return m_properties;
}

void ExGsOpenGLBitmapVectorizeDevice::setDevicePalette(const std::uint32_t* colours, int count) {
  if (!colours || count <= 0 || count > 256)
    throw OdError(eInvalidInput, OdString(L"a palette holds 1 to 256 colours"));
  // Entries past count fall back to the light palette. With count 8, only entries 0 to 7 are
  // replaced, and the top byte of each is masked off.
  m_palette.assign(render::lightPalette(), render::lightPalette() + 256);
  for (int i = 0; i < count; ++i) m_palette[i] = colours[i] & 0xFFFFFF;
}

void ExGsOpenGLBitmapVectorizeDevice::setView(const OdGiContextForDbDatabasePtr& context,
                                              OdDbObjectId layoutId) {
  // Only stores the view; nothing is drawn until renderUpdate.
  m_context = context;
  m_layoutId = layoutId;
}

void ExGsOpenGLBitmapVectorizeDevice::renderUpdate(const OdGsDCRect*) {
  // Width and height are checked in 64 bits against the int range before they are narrowed.
  const std::int64_t w = m_rect.width(), h = m_rect.height();
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX ||
      !render::BgrRaster::sizeAllowed(static_cast<int>(w), static_cast<int>(h)))
    throw OdError(eRasterTooLarge, OdString(L"no bitmap of that size"));
  m_state->raster = nullptr;  // the previous page's memory goes before the next is taken
  render::BgrRaster raster;
  raster.allocate(static_cast<int>(w), static_cast<int>(h));

  render::DisplayList page(static_cast<int>(w), static_cast<int>(h));
  // Without a context or a database, the page stays empty and is still rendered with the
  // background.
  OdDbDatabase* db = m_context.isNull() ? nullptr : m_context->database();
  if (db) {
    const OdDbLayout* layout = nullptr;
    // A null id leaves layout null, and drawLayoutPage then draws model space.
    if (!m_layoutId.isNull()) layout = db->objectAs<OdDbLayout>(m_layoutId);
    size_t shapesNotDrawn = 0;
    try {
      shapesNotDrawn = render::drawLayoutPage(*db, layout, page, m_palette.data());
    } catch (const std::bad_alloc&) {
      throw OdError(eOutOfMemory, OdString(L"drawing the page"));
    }
    // Shapes whose shape file or shape is missing go out on a progress line, as repairs do.
    if (shapesNotDrawn && db->appServices()) {
      // A start and stop pair shows the message once, with the count of missing shapes.
      db->appServices()->start(
          OdString::fromUtf8("Not drawn: shape whose shape file or shape is missing (" +
                             std::to_string(shapesNotDrawn) + ")"));
      db->appServices()->stop();
    }
  }
  // The band height comes from m_bandRows.
  render::renderDisplayList(page, m_background, raster, render::BandOptions{m_bandRows});
  m_state->raster = OdRxObjectImpl<RenderedRaster>::createObject(std::move(raster));
}

namespace {

// Helpers are unwrapped recursively down to their underlying device. A device that is neither a
// helper nor a bitmap device throws.
ExGsOpenGLBitmapVectorizeDevice* bitmapDeviceOf(OdGsDevice* device) {
  if (!device) throw OdError(eNullPtr, OdString(L"no device"));
  if (auto* helper = dynamic_cast<OdGsLayoutHelper*>(device))
    return bitmapDeviceOf(helper->underlyingDevice().get());
  if (!device->isKindOf(ExGsOpenGLBitmapVectorizeDevice::desc()))
    throw OdError_NotThatKindOfClass(device->isA(), ExGsOpenGLBitmapVectorizeDevice::desc());
  return static_cast<ExGsOpenGLBitmapVectorizeDevice*>(device);
}

}  // namespace

OdGsDevicePtr setupLayoutDevice(OdDbObjectId layoutId, OdGsDevice* device,
                                OdGiContextForDbDatabase* context) {
  if (!context || !context->database()) throw OdError(eNullPtr, OdString(L"no database to show"));
  ExGsOpenGLBitmapVectorizeDevice* bitmap = bitmapDeviceOf(device);
  OdDbDatabase* db = context->database();
  // The id must open as a layout of this database.
  OdDbObjectPtr object = layoutId.openObjectOrThrow();
  OdSmartPtr<OdDbLayout> layout = OdDbLayout::cast(object.get());
  if (layoutId.database() != db)
    throw OdError(eWrongDatabase, OdString(L"layout of another drawing"));
  // The same model test that drawLayoutPage applies.
  const bool model =
      layout->getBlockTableRecordId() == db->modelSpaceId() || layout->isModelLayout();
  OdSmartPtr<OdGsLayoutHelper> helper;
  if (model)
    helper = OdRxObjectImpl<OdGsModelLayoutHelperImpl>::createObject();
  else
    helper = OdRxObjectImpl<OdGsPaperLayoutHelperImpl>::createObject();
  helper->m_device = bitmap;
  helper->m_layoutId = layoutId;
  // Model layouts get a null id, so renderUpdate fits the page to model space instead of drawing a
  // layout object.
  bitmap->setView(context, model ? OdDbObjectId() : layoutId);
  return OdGsDevicePtr(helper.get());
}

OdGsDevicePtr setupActiveLayoutDevice(OdGsDevice* device, OdGiContextForDbDatabase* context) {
  if (!context || !context->database()) throw OdError(eNullPtr, OdString(L"no database to show"));
  OdDbDatabase* db = context->database();
  OdDbObjectId id = db->activeLayoutId();
  if (!id.isNull()) return setupLayoutDevice(id, device, context);
  // A drawing without layout objects: its model space when TILEMODE is set, else the
  // paper space drawn as a paper layout would be (nothing to lay out: the model).
  ExGsOpenGLBitmapVectorizeDevice* bitmap = bitmapDeviceOf(device);
  // Without an active layout id, the helper is always the model one and the view id is null, so
  // renderUpdate draws model space.
  OdSmartPtr<OdGsLayoutHelper> helper = OdRxObjectImpl<OdGsModelLayoutHelperImpl>::createObject();
  helper->m_device = bitmap;
  bitmap->setView(context, OdDbObjectId());
  return OdGsDevicePtr(helper.get());
}

// Each call creates a new device with its own State and palette.
OdGsDevicePtr WinOpenGLModule::newBitmapDevice() {
  return OdGsDevicePtr(OdRxObjectImpl<ExGsOpenGLBitmapVectorizeDevice>::createObject().get());
}
