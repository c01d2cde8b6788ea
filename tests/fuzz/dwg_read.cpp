// Feeds arbitrary bytes to the DWG reader: it reads them into a database or throws
// OdError, and never reads out of bounds, hangs or exhausts memory.
#include <cstddef>
#include <cstdint>

#include "drawingkit/core/OdError.h"
#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/dwg/DwgReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OdDbDatabasePtr db = OdDbDatabase::createEmpty();
  try {
    readDwgData(*db, reinterpret_cast<const char*>(data), size);
  } catch (const OdError&) {
  }
  return 0;
}
