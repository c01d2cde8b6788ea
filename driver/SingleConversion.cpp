/*
 * Converts one drawing into an image file per page. convertDrawing starts the kit, opens the
 * drawing and walks its layouts. For each page it renders a temporary BMP, builds the output name
 * into a buffer that is reused from page to page, and lets writeImageFile convert the BMP and
 * delete it. applyRunSettings copies the run's settings into an ImageWriter, and merged conversion
 * uses it too.
 */
#include "driver/SingleConversion.h"

#include "driver/ConversionSettings.h"
#include "driver/ConverterServices.h"
#include "driver/KitLifetime.h"
#include "driver/LayoutWalk.h"
#include "driver/RenderLayout.h"
#include "imageout/ImageWriter.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <memory>
#include <new>

namespace {

// The extension of each output format code; any other code writes a BMP.
const char* extensionOf(std::int32_t format) {
  static const char* const kExtensions[] = {"bmp", "bmp", "jpg", "tif", "png",
                                            "gif", "pcx", "emf", "wmf"};
  // Codes 0 and 1 both give "bmp", 3 gives "tif", and -1 or 9 fall back to "bmp".
  return (format >= 0 && format <= 8) ? kExtensions[format] : "bmp";
}

}  // namespace

std::int32_t makeOutputName(char** buffer, const char* path, const char* layoutFileName) {
  char* out = *buffer;
  out[0] = '\0';
  char title[kTitleSize];
  char ext[kExtSize];
  // When the path cannot be split, the name stays empty, so the page is not written.
  if (!splitPath(path, title, sizeof title, ext, sizeof ext)) return 0;
  const char* extension = extensionOf(g_settings.outputFormat);
  // For example, folder "C:/out/", title "plan", layout "Layout1" and format 4 give
  // "C:/out/plan_Layout1.png".
  if (g_settings.layoutMode == kLayoutActive)
    formatText(out, kPathBufferSize, "%s%s.%s", g_settings.outputFolder, title, extension);
  else
    formatText(out, kPathBufferSize, "%s%s_%s.%s", g_settings.outputFolder, title,
               layoutFileName != nullptr ? layoutFileName : "", extension);
  return 0;
}

void applyRunSettings(ImageWriter& writer) {
  writer.setXDpi(g_settings.xDpi);
  writer.setYDpi(g_settings.yDpi);
  writer.setBitsPerPixel(g_settings.bitsPerPixel);
  writer.setGrayscale(g_settings.grayscale);
  writer.setQuality(g_settings.quality);
  writer.setCompression(static_cast<std::uint32_t>(g_settings.compression));
  writer.setBackground(g_settings.background);
}

std::int32_t writeImageFile(const char* tempBmpName, const char* outputName) {
  if (outputName != nullptr && outputName[0] != '\0') {
    std::unique_ptr<ImageWriter> writer(new ImageWriter());
    // When the source does not open as 1, nothing is written, but the BMP is still deleted.
    if (writer->openSource(tempBmpName) == 1) {
      applyRunSettings(*writer);
      writer->writeFile(outputName);
    }
    DeleteFileA(tempBmpName);
    return 0;  // the writer is destroyed after the deletion
  }
  DeleteFileA(tempBmpName);
  return 0;
}

std::int32_t convertDrawing(const char* path) {
  std::int32_t result = 0;
  // A failed allocation returns -3 before the kit is started.
  std::unique_ptr<char[]> outputName(new (std::nothrow) char[kPathBufferSize]);
  if (!outputName) return kDrawingFailed;
  outputName[0] = '\0';

  DrawingNames names;
  // Names are built before the kit starts, so a refused name never starts it.
  if (!makeDrawingNames(path, names)) return kDrawingFailed;

  OdStaticRxObject<ConverterServices> services;
  startDrawingKit(services);
  try {
    OdDbDatabasePtr database = openDrawing(services, path, names.ext);
    char* buffer = outputName.get();
    walkLayouts(database, names, [&](const Page& page) {
      renderLayoutToBmp(page.database, page.layoutId, page.tempBmpName);
      // The buffer is emptied on each call, so a refused name cannot reuse the previous page's
      // name.
      makeOutputName(&buffer, path, page.layoutFileName);
      writeImageFile(page.tempBmpName, buffer);
    });
  } catch (const OdError&) {
    result = kDrawingFailed;
  } catch (...) {
    result = kDrawingFailed;
  }
  // The database is released when the try block ends, so the kit is stopped only after its objects
  // are dropped, on success and on failure alike.
  stopDrawingKit();
  return result;
}
