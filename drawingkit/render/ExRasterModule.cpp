#include "drawingkit/render/ExRasterModule.h"

#include <atomic>

namespace {
// Two decoder pointers are held in process-wide atomics, so setting and reading them from
// different threads is no data race. The static loaders read a pointer once and turn a missing
// decoder, empty input or a thrown std::exception into null.
std::atomic<ExRasterModule::PictureDecoder> g_decoder{nullptr};
std::atomic<ExRasterModule::PictureBytesDecoder> g_bytesDecoder{nullptr};
}  // namespace

void ExRasterModule::setPictureDecoder(PictureDecoder decoder) { g_decoder = decoder; }

std::shared_ptr<const DbRasterPixels> ExRasterModule::loadPicture(const std::string& path) {
  // Loading once into a local makes the null check and the call use the same pointer.
  const PictureDecoder decoder = g_decoder.load();
  if (!decoder || path.empty()) return nullptr;
  try {
    return decoder(path);
  } catch (const std::exception&) {
    return nullptr;  // a picture that cannot be had leaves its frame
  }
}

void ExRasterModule::setPictureBytesDecoder(PictureBytesDecoder decoder) {
  g_bytesDecoder = decoder;
}

std::shared_ptr<const DbRasterPixels> ExRasterModule::decodePicture(const uint8_t* data,
                                                                    size_t size) {
  const PictureBytesDecoder decoder = g_bytesDecoder.load();
  // Null data or zero size returns null without calling the decoder.
  if (!decoder || !data || size == 0) return nullptr;
  try {
    return decoder(data, size);
  } catch (const std::exception&) {
    return nullptr;
  }
}
