// The raster services module "RxRasterServices.drx": loads the raster images that
// drawings reference.
#pragma once

#include "drawingkit/core/KitModules.h"

class ExRasterModule : public OdRxRasterServices {
  ODRX_INLINE_MEMBERS(ExRasterModule, OdRxRasterServices, L"ExRasterModule")
};
