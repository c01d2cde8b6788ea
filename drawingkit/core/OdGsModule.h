// Graphics modules: modules that make rendering devices.
#pragma once

#include "drawingkit/core/OdRxModule.h"

class OdGsDevice;  // the rendering device, drawingkit/render
using OdGsDevicePtr = OdSmartPtr<OdGsDevice>;

class OdGsModule : public OdRxModule {
  ODRX_DECLARE_MEMBERS(OdGsModule);

 public:
  // A new off-screen device that renders into a bitmap in memory. Graphics modules that
  // make no such device throw OdError(eNotApplicable).
  virtual OdGsDevicePtr newBitmapDevice();
};
using OdGsModulePtr = OdSmartPtr<OdGsModule>;
