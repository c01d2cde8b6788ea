// The graphics module "WinOpenGL.gs": makes the off-screen bitmap devices that render the
// pages.
#pragma once

#include "drawingkit/core/OdGsModule.h"
#include "drawingkit/render/OdGsDevice.h"

class WinOpenGLModule : public OdGsModule {
  ODRX_INLINE_MEMBERS(WinOpenGLModule, OdGsModule, L"WinOpenGLModule")

 public:
  // A new ExGsOpenGLBitmapVectorizeDevice.
  OdGsDevicePtr newBitmapDevice() override;
};
