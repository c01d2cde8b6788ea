// The DXF reader on arbitrary bytes: it either fills the database or throws OdError;
// it never crashes, never reads out of bounds and never hangs. A database that was
// read is walked once to touch every entity and its references.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/dxf/DxfReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  OdDbDatabasePtr db = OdDbDatabase::createEmpty();
  try {
    readDxfData(*db, reinterpret_cast<const char*>(data), size);
  } catch (const OdError&) {
    return 0;
  }
  for (OdDbObjectId id : db->blockTable()->recordIds()) {
    auto* block = db->objectAs<OdDbBlockTableRecord>(id);
    if (!block) std::abort();
    for (const auto& e : block->entities) {
      if (!e->layer || !e->linetype) std::abort();
      if (e->type == DbEntityType::Insert && !static_cast<const DbInsert&>(*e).block) std::abort();
    }
  }
  // Every layout of the walk opens as a layout.
  auto* dict = db->objectAs<OdDbDictionary>(db->layoutDictionaryId(true));
  if (!dict) std::abort();
  for (auto it = dict->newDictionaryIterator(1); !it->iteratorDone(); it->iteratorNext()) {
    if (it->iteratorOpenEntry().isNull()) std::abort();
  }
  if (db->modelSpaceId().isNull()) std::abort();
  return 0;
}
