#pragma once
// The registry of drawing readers. Each format's reader registers how it recognises its
// data and how it reads it into an empty database; reading a drawing asks the readers in
// the order they registered, runs the first that recognises the data, then the
// database's one finishing pass. The database knows no reader.

#include <cstddef>

#include "drawingkit/core/OdError.h"

class OdDbDatabase;

struct DbReaderEntry {
  const char* name;  // "DXF", "DWG"...
  // True when the bytes are this reader's format (by content, never by file name).
  bool (*identify)(const char* data, size_t size);
  // Reads the data into an empty database as the file gives it; throws OdError.
  void (*read)(OdDbDatabase& db, const char* data, size_t size);
  // The code of the error for a drawing that the finishing pass refuses (a block that
  // inserts itself, a dictionary owner loop).
  OdResult corruptCode;
  // True when the reader reads the data in places (following the offsets the format
  // gives) rather than from end to end: the file is then better left where it is, its
  // pages brought in as they are read, than copied whole.
  bool readsInPlaces = false;
};

// Adds a reader; a second entry of the same name replaces the first.
void odDbRegisterReader(const DbReaderEntry& entry);
// The reader that recognises the data, or null.
const DbReaderEntry* odDbFindReader(const char* data, size_t size);
// The longest start of a file that the readers need to recognise it by
// odDbReadsInPlaces.
constexpr size_t kDbReaderHeadBytes = 32;
// True when the reader that recognises a file by its first bytes (`head`, up to
// kDbReaderHeadBytes of them) reads it in places.
bool odDbReadsInPlaces(const char* head, size_t size);
// Reads the data with the reader that recognises it into `db` (empty, from
// OdDbDatabase::createEmpty), runs the finishing pass and reports its repairs on the
// progress lines of the database's host services. OdError eNotADrawing when no reader
// recognises the data.
void odDbReadDrawingData(OdDbDatabase& db, const char* data, size_t size);

// Registers every reader that the build holds, once (later calls do nothing). Defined
// by the kit above the database and the readers, so that the database knows none.
void odDbRegisterAllReaders();
