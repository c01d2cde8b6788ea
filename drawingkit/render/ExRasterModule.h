// The raster services module "RxRasterServices.drx": loads the raster images that
// drawings reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "drawingkit/core/KitModules.h"
#include "drawingkit/db/DbEntities.h"

class ExRasterModule : public OdRxRasterServices {
  ODRX_INLINE_MEMBERS(ExRasterModule, OdRxRasterServices, L"ExRasterModule")

 public:
  // Decodes a picture file into pixels; null when the file is not a picture it reads.
  using PictureDecoder = std::shared_ptr<const DbRasterPixels> (*)(const std::string& path);

  // The decoder of the image kit, set by the host that links it before pages are drawn.
  // Without one, pictures are not loaded and images draw their frames.
  static void setPictureDecoder(PictureDecoder decoder);
  // The picture in that file, or null.
  static std::shared_ptr<const DbRasterPixels> loadPicture(const std::string& path);

  // Decodes a picture file held in memory (JPEG, PNG, TIFF... inside a drawing).
  using PictureBytesDecoder = std::shared_ptr<const DbRasterPixels> (*)(const uint8_t* data,
                                                                        size_t size);
  static void setPictureBytesDecoder(PictureBytesDecoder decoder);
  // The picture in those bytes, or null (also without a decoder).
  static std::shared_ptr<const DbRasterPixels> decodePicture(const uint8_t* data, size_t size);
};
