/*
 * Gives graphics modules a default that refuses to make bitmap devices.
 */
#include "drawingkit/core/OdGsModule.h"

ODRX_DEFINE_MEMBERS(OdGsModule, OdRxModule, L"OdGsModule")

OdGsDevicePtr OdGsModule::newBitmapDevice() {
  throw OdError(eNotApplicable, moduleName() + OdString(L" makes no bitmap device"));
}
