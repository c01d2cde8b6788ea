// The converter's services object: the kit's system services and host application
// services in one object, through which the drawing kit reaches the system.
#pragma once

#include "drawingkit/core/ExHostAppServices.h"
#include "drawingkit/core/ExSystemServices.h"

// Offers three faces to the kit: system services (ExSystemServices), host application
// services (ExHostAppServices) and the host's progress meter. Adds nothing of its own;
// reference counting is left to the wrapper, so it is always made as
// OdStaticRxObject<ConverterServices>, a local object of the run mode that owns it.
class ConverterServices : public ExSystemServices, public ExHostAppServices {
 public:
  ConverterServices() = default;
  ~ConverterServices() override;
};
