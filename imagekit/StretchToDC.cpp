// Drawing an image into a device context: the image's packed DIB goes to StretchDIBits.
#include "imagekit/CxImage.h"
#include "platform/gdi/Gdi.h"

#include <limits>

bool CxImage::stretchToDC(GdiDeviceContext* dc, int32_t x, int32_t y, int32_t width, int32_t height,
                          uint32_t rasterOperation) const {
  const uint8_t* dib = packedDib();
  if (!dib || !dc) return false;
  constexpr uint32_t most = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
  if (m_dib.width > most || m_dib.height > most)
    return false;  // not expressible as a source rectangle
  SetStretchBltMode(dc, COLORONCOLOR);
  // The header and palette lead the block; the rows follow them.
  StretchDIBits(dc, x, y, width, height, 0, 0, static_cast<int>(m_dib.width),
                static_cast<int>(m_dib.height), m_dib.bits(), dib, DIB_RGB_COLORS, rasterOperation);
  return true;
}
