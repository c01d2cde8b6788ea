#include "driver/MergedConversion.h"

#include "driver/ConversionSettings.h"
#include "driver/ConverterServices.h"
#include "driver/InputList.h"
#include "driver/KitLifetime.h"
#include "driver/LayoutWalk.h"
#include "driver/RenderLayout.h"
#include "driver/SingleConversion.h"
#include "imageout/ImageWriter.h"
#include "platform/files.h"
#include "platform/text.h"

#include <memory>

namespace {

// A writer with the run's settings, its pages going to `pagesFile`.
std::unique_ptr<ImageWriter> makePagesWriter(const char* pagesFile) {
  std::unique_ptr<ImageWriter> writer(new ImageWriter());
  applyRunSettings(*writer);
  writer->setPagesFile(pagesFile);
  return writer;
}

// Renders the page, appends its BMP to the writer's file and deletes the BMP.
void appendPage(ImageWriter& writer, const Page& page) {
  renderLayoutToBmp(page.database, page.layoutId, page.tempBmpName);
  writer.addPage(page.tempBmpName);
  DeleteFileA(page.tempBmpName);
}

// Copies entry `index` of the input list into `path` and builds its names; false when
// they do not fit their buffers.
bool takeEntry(std::int32_t index, char* path, DrawingNames& names) {
  const char* entry = static_cast<std::size_t>(index) < g_inputList.size()
                          ? g_inputList[static_cast<std::size_t>(index)].c_str()
                          : "";
  return copyText(path, kPathBufferSize, entry) && makeDrawingNames(path, names);
}

}  // namespace

std::int32_t convertMergedPerDrawing(std::int32_t count) {
  OdStaticRxObject<ConverterServices> services;
  startDrawingKit(services);
  std::int32_t result = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    char path[kPathBufferSize];
    DrawingNames names;
    char pagesFile[kPathBufferSize];
    if (!takeEntry(i, path, names) || !formatText(pagesFile, sizeof pagesFile, "%s%s.tif",
                                                  g_settings.outputFolder, names.title)) {
      result = kDrawingFailed;
      continue;
    }
    std::unique_ptr<ImageWriter> writer = makePagesWriter(pagesFile);
    try {
      OdDbDatabasePtr database = openDrawing(services, path, names.ext);
      walkLayouts(database, names, [&](const Page& page) { appendPage(*writer, page); });
      writer->closePages();
    } catch (...) {
      result = kDrawingFailed;
      writer->closePages();
    }
  }
  stopDrawingKit();
  return result;
}

std::int32_t convertMergedAll(std::int32_t count) {
  OdStaticRxObject<ConverterServices> services;
  startDrawingKit(services);
  std::int32_t result = 0;
  char pagesFile[kPathBufferSize];
  // A merge name that does not fit with the output folder is refused: no page would
  // have a file to go to, so nothing is rendered.
  if (!formatText(pagesFile, sizeof pagesFile, "%s%s", g_settings.outputFolder,
                  g_settings.mergeName)) {
    stopDrawingKit();
    return kDrawingFailed;
  }
  std::unique_ptr<ImageWriter> writer = makePagesWriter(pagesFile);
  for (std::int32_t i = 0; i < count; ++i) {
    char path[kPathBufferSize];
    DrawingNames names;
    if (!takeEntry(i, path, names)) {
      result = kDrawingFailed;
      continue;
    }
    try {
      OdDbDatabasePtr database = openDrawing(services, path, names.ext);
      walkLayouts(database, names, [&](const Page& page) { appendPage(*writer, page); });
    } catch (...) {
      result = kDrawingFailed;
    }
  }
  writer->closePages();
  writer.reset();
  stopDrawingKit();
  return result;
}
