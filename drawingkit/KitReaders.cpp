// The drawing kit's readers, registered with the database's reader registry: DWG first
// (recognised by its version magic), then DXF (by content).
#include <mutex>

#include "drawingkit/db/DbReaders.h"
#include "drawingkit/dwg/DwgReader.h"
#include "drawingkit/dxf/DxfReader.h"

void odDbRegisterAllReaders() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerDwgReader();
    registerDxfReader();
  });
}
