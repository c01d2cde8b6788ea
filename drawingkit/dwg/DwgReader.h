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

// How the objects of a 2004-or-later file are found. By default, by following the
// references from the header variables, as a CAD program opens a drawing: the objects
// nothing leads to are never read, and are counted as one figure ("DWG object the
// drawing does not use") instead of by type. When the references do not hold together,
// and for earlier versions, every object of the object map is looked at (WholeMap).
enum class DwgObjectSearch { ByReferences, WholeMap };
void parseDwgData(OdDbDatabase& db, const char* data, size_t size, DwgObjectSearch search);

// parseDwgData, then the finishing pass: a complete drawing, or OdError
// (eDwgObjectImproperlyRead also for a block that inserts itself).
void readDwgData(OdDbDatabase& db, const char* data, size_t size);

// Registers the DWG reader with the drawing kit's reader registry.
void registerDwgReader();
