#include "driver/RenderLayout.h"

#include "drawingkit/core/OdGiRasterImage.h"
#include "drawingkit/core/OdGsModule.h"
#include "drawingkit/core/OdRxModule.h"
#include "drawingkit/core/OdRxVariant.h"
#include "drawingkit/render/OdGsDevice.h"
#include "driver/ConversionSettings.h"
#include "driver/TempBmp.h"
#include "platform/files.h"

#include <memory>

void makePagePalette(std::uint32_t background, std::uint32_t* palette) {
  const std::uint32_t* standard = standardPaletteFor(background);
  for (int i = 0; i < 256; ++i) palette[i] = standard[i];
  palette[0] = background;
}

std::int32_t renderLayoutToBmp(OdDbDatabase* database, OdDbObjectId layoutId, const char* path) {
  const OdString moduleName = kitStringFromWide(L"WinOpenGL.gs");
  OdRxDynamicLinkerPtr linker = rxDynamicLinker();
  OdGsModulePtr module = OdGsModule::cast(linker->moduleByName(moduleName, false).get());

  OdGsDevicePtr device = module->newBitmapDevice();
  OdGiContextForDbDatabasePtr context = newDbRenderContext();
  context->attachDatabase(database);

  // The layout set-up gives the device that shows the page; it holds the bitmap device.
  if (g_settings.layoutMode == kLayoutActive)
    device = setupActiveLayoutDevice(device.get(), context.get());
  else
    device = setupLayoutDevice(layoutId, device.get(), context.get());

  OdRxDictionaryPtr properties = device->deviceProperties();
  {
    OdRxVariantPtr depth = newVariant();
    depth->variantSetInt32(24);
    properties->setPropertyByName(kitStringFromWide(L"BitPerPixel"), OdRxObjectPtr(depth.get()));
  }

  const std::uint32_t background = g_settings.background & 0xFFFFFF;
  device->setDeviceBackground(background);
  context->setContextPaletteBackground(background);

  auto palette = std::make_unique<std::uint32_t[]>(256);
  makePagePalette(background, palette.get());
  device->setDevicePalette(palette.get(), 256);

  device->resizeOutput(OdGsDCRect(0, g_settings.height, g_settings.width, 0));
  device->renderUpdate(nullptr);

  {
    // The run's temporary folder is its own (WinMain) and the BMP is created new in
    // it: a file that a page which failed earlier in the run left under this name is
    // removed first.
    DeleteFileA(path);
    const OdString kitPath = kitStringFromNarrow(path, CP_THREAD_ANSI);
    OdRxObjectPtr value = properties->propertyByName(kitStringFromWide(L"RasterImage"));
    OdGiRasterImagePtr raster = OdGiRasterImage::cast(value.get());
    writeRasterAsBmp(raster, kitPath);
  }

  // Declined while this function holds the module: it stays loaded for the next page.
  linker->releaseModuleByName(moduleName);
  return 0;
}
