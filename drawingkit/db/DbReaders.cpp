// The registry of drawing readers.
#include "drawingkit/db/DbReaders.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "drawingkit/db/OdDbDatabase.h"

namespace {

// Every function below takes this mutex for its whole search or update, so registering and finding
// readers may run on different threads.
struct Registry {
  std::mutex mutex;
  std::vector<DbReaderEntry> readers;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: readings may run at exit
  return *r;
}

}  // namespace

// A name already present is replaced where it stands and keeps its place in the search order; a
// new name goes last. Names are compared with strcmp, so both must be non-null.
void odDbRegisterReader(const DbReaderEntry& entry) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (DbReaderEntry& e : r.readers) {
    if (std::strcmp(e.name, entry.name) == 0) {
      e = entry;
      return;
    }
  }
  r.readers.push_back(entry);
}

const DbReaderEntry* odDbFindReader(const char* data, size_t size) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // The first reader in registration order whose identify accepts the bytes wins, even if a later
  // one would also accept them.
  for (const DbReaderEntry& e : r.readers)
    if (e.identify(data, size)) return &e;  // entries are only ever replaced in place
  return nullptr;
}

bool odDbReadsInPlaces(const char* head, size_t size) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Unlike odDbFindReader, this does not stop at the first reader that recognises the head: any
  // reader flagged readsInPlaces that recognises it gives true. Readers without the flag are never
  // asked to identify.
  for (const DbReaderEntry& e : r.readers)
    if (e.readsInPlaces && e.identify(head, size)) return true;
  return false;
}

void odDbReadDrawingData(OdDbDatabase& db, const char* data, size_t size) {
  // The registry lock is held only during the search; read, the finishing pass and the repair
  // report run without it. Repairs are reported only when completeAfterReading does not throw.
  const DbReaderEntry* reader = odDbFindReader(data, size);
  if (!reader) throw OdError(eNotADrawing, db.getFilename());
  reader->read(db, data, size);
  db.completeAfterReading(reader->corruptCode);
  db.reportRepairs();
}
