#pragma once
// DWG reader: R13, R14 and 2000 drawings (AC1012, AC1014, AC1015) into the drawing
// database. Later versions are recognised and refused with eUnsupportedVersion.

#include <cstddef>

#include "drawingkit/db/OdDbDatabase.h"

// True when the data starts with a DWG version magic (AC1012 ... AC1032).
bool isDwgData(const char* data, size_t size);

// Reads DWG data into `db`, which must be empty (OdDbDatabase::createEmpty). Throws
// OdError: eNotADrawing for data that is no DWG, eUnsupportedVersion for DWG versions
// after 2000, eBadDwgHeader / eDwgSectionCorrupt when the file structure cannot be read.
// An object whose data cannot be decoded is skipped and counted in the database's read
// statistics; CRC mismatches are reported on the progress line of the database's host
// services and do not stop the reading.
void readDwgData(OdDbDatabase& db, const char* data, size_t size);
