// The DWF importer on arbitrary bytes (packages and classic files): it imports, gives a
// failure result or throws OdError; it never crashes, never reads out of bounds and never
// hangs. The layouts it leaves all open as layouts, the model layout among them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/dwf/DwfImporter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  OdSmartPtr<DwfImporter> importer = OdRxObjectImpl<DwfImporter>::createObject();
  importer->importerProperties()->setPropertyByName(OdString(L"Database"), OdRxObjectPtr(db.get()));
  try {
    importer->importData(data, size, "fuzz");
  } catch (const OdError&) {
  }
  auto* dict = db->objectAs<OdDbDictionary>(db->layoutDictionaryId(true));
  if (!dict || dict->numEntries() < 2) std::abort();
  for (auto it = dict->newDictionaryIterator(1); !it->iteratorDone(); it->iteratorNext())
    if (it->iteratorOpenEntry().isNull()) std::abort();
  if (db->activeLayoutId().isNull()) std::abort();
  return 0;
}
