// The metafile writers: the source image recorded into an enhanced metafile (EMF) or a
// Windows metafile (WMF). Each metafile holds two drawing operations over the image's
// area in pixels: a rectangle outlined and filled in the background colour, then the
// image copied over it at its own size and depth.
#include "imageout/ImageWriter.h"

#include "imagekit/CxImage.h"
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Application name, then an empty picture title: the text, a zero and a second zero
// (the literal's own terminator).
constexpr char kEmfDescription[] = "cad2tiff\0";

int32_t toCoordinate(uint32_t pixels) {
  return static_cast<int32_t>(
      std::min<uint32_t>(pixels, static_cast<uint32_t>(std::numeric_limits<int32_t>::max())));
}

// pixels * millimetres * 100 / device pixels, truncated toward zero: the picture's extent
// in 0.01 mm when one pixel is one pixel of the reference device.
int32_t frameExtent(int32_t pixels, int32_t millimetres, int32_t devicePixels) {
  if (devicePixels <= 0) return 0;
  const int64_t product = static_cast<int64_t>(pixels) * millimetres;
  const double extent = static_cast<double>(product) * 100.0 / devicePixels;
  return static_cast<int32_t>(std::clamp<double>(extent, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));
}

// Pen and brush in the background colour around one Rectangle over the image's area,
// then the previous pen and brush selected back and both objects deleted.
void drawBackground(HDC dc, uint32_t background, int32_t width, int32_t height) {
  HPEN pen = CreatePen(PS_SOLID, 1, background);
  HGDIOBJ previousPen = SelectObject(dc, pen);
  HBRUSH brush = CreateSolidBrush(background);
  HGDIOBJ previousBrush = SelectObject(dc, brush);
  Rectangle(dc, 0, 0, width, height);
  SelectObject(dc, previousPen);
  SelectObject(dc, previousBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

}  // namespace

int32_t ImageWriter::writeEmf(const char* path) {
  if (!sourceImage) return 1;
  const int32_t width = toCoordinate(sourceImage->imageWidth());
  const int32_t height = toCoordinate(sourceImage->imageHeight());

  HDC reference = GetDC(nullptr);
  const int32_t horzSize = GetDeviceCaps(reference, HORZSIZE);
  const int32_t vertSize = GetDeviceCaps(reference, VERTSIZE);
  const int32_t horzRes = GetDeviceCaps(reference, HORZRES);
  const int32_t vertRes = GetDeviceCaps(reference, VERTRES);

  const GdiRect frame{0, 0, frameExtent(width, horzSize, horzRes),
                      frameExtent(height, vertSize, vertRes)};
  HDC dc = CreateEnhMetaFileA(reference, path, &frame, kEmfDescription);

  drawBackground(dc, background, width, height);
  // The image keeps the resolution it was loaded with.
  sourceImage->stretchToDC(dc, 0, 0, width, height, SRCCOPY);

  HENHMETAFILE metafile = CloseEnhMetaFile(dc);
  DeleteEnhMetaFile(metafile);
  ReleaseDC(nullptr, reference);
  return 1;
}

int32_t ImageWriter::writeWmf(const char* path) {
  if (!sourceImage) return 1;
  const int32_t width = toCoordinate(sourceImage->imageWidth());
  const int32_t height = toCoordinate(sourceImage->imageHeight());

  HDC dc = CreateMetaFileA(path);
  drawBackground(dc, background, width, height);

  // The recorded bitmap header carries the writer's resolution.
  sourceImage->setXResolution(xDpi);
  sourceImage->setYResolution(yDpi);
  sourceImage->stretchToDC(dc, 0, 0, width, height, SRCCOPY);

  HMETAFILE metafile = CloseMetaFile(dc);
  DeleteMetaFile(metafile);
  return 1;
}
