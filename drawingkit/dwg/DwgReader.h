#pragma once
// DWG reader: R13, R14 and 2000 drawings (AC1012, AC1014, AC1015) into the drawing
// database. Later versions are recognised and refused with eUnsupportedVersion.

#include <cstddef>

#include "drawingkit/db/OdDbDatabase.h"

// True when the data starts with a DWG version magic (AC1012 ... AC1032).
bool isDwgData(const char* data, size_t size);

// Reads DWG data into `db`, which must be empty (OdDbDatabase::createEmpty), as the
// file gives it; the database's finishing pass (OdDbDatabase::completeAfterReading)
// makes it whole. Throws OdError: eNotADrawing for data that is no DWG,
// eUnsupportedVersion for DWG versions after 2000, eBadDwgHeader / eDwgSectionCorrupt
// when the file structure cannot be read. An object whose data cannot be decoded is
// skipped and counted in the database's read statistics; a link that points at nothing
// falls to its default and is counted as a repair; CRC mismatches are reported on the
// progress line of the database's host services and do not stop the reading.
void parseDwgData(OdDbDatabase& db, const char* data, size_t size);

// parseDwgData, then the finishing pass: a complete drawing, or OdError
// (eDwgObjectImproperlyRead also for a block that inserts itself).
void readDwgData(OdDbDatabase& db, const char* data, size_t size);

// Registers the DWG reader with the drawing kit's reader registry.
void registerDwgReader();
