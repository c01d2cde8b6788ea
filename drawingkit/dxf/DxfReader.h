#pragma once
// DXF reader: ASCII and binary DXF of releases R12 to 2018 into the drawing database.

#include <cstddef>

#include "drawingkit/db/OdDbDatabase.h"

// True when the bytes look like a DXF file (binary sentinel, or ASCII whose first group
// is 0 SECTION).
bool isDxfData(const char* data, size_t size);

// Reads DXF data into `db`, which must be empty (OdDbDatabase::createEmpty). Throws
// OdError for data that is not a readable drawing: eNotADrawing when it is no DXF at
// all, eUnexpectedEndOfData for data cut short, eBadDxfValue / eInvalidDxfGroupCode /
// eBadDxfSequence for malformed groups, eUnknownHandle for a layout link that points
// nowhere, eBadDxfSequence for owner or block-reference loops. Time is linear in the
// size of the data.
void readDxfData(OdDbDatabase& db, const char* data, size_t size);
