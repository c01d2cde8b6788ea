// Start and stop of the drawing kit, and the table of modules that the converter makes
// available to it.
#pragma once

#include "drawingkit/core/OdRxModule.h"
#include "driver/ConverterServices.h"

// The kit's modules by name, ended by a row with a null name. The kit keeps the table's
// address and answers every module request from it; no module file is ever loaded.
extern const OdStaticModuleDesc staticModules[];

// Sets the locale (the user's default, with "C" numbers), registers staticModules and
// starts the kit with `services` as its system services. The caller keeps `services`
// alive until after stopDrawingKit.
void startDrawingKit(OdStaticRxObject<ConverterServices>& services);

// Stops the kit. The caller has dropped every kit object it held.
void stopDrawingKit();
