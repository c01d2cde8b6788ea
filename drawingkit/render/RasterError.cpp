/*
 * Turns a raster failure into a std::runtime_error that carries the given reason.
 */
#include <stdexcept>

#include "drawingkit/render/BgrRaster.h"

namespace render {

void raiseRasterError(const char* why) { throw std::runtime_error(why); }

}  // namespace render
