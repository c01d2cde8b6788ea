#pragma once
// DXF reader: ASCII and binary DXF of releases R12 to 2018 into the drawing database.

#include <cstddef>

#include "drawingkit/db/OdDbDatabase.h"

// True when the bytes look like a DXF file (binary sentinel, or ASCII whose first group
// is 0 SECTION).
bool isDxfData(const char* data, size_t size);

// Reads DXF data into `db`, which must be empty (OdDbDatabase::createEmpty), as the
// file gives it; the database's finishing pass (OdDbDatabase::completeAfterReading)
// makes it whole. What can be repaired is repaired and counted in the database's read
// statistics: values that do not parse, handles that point at nothing, data broken after
// complete sections (reading ends there). Throws OdError for data that is no readable
// drawing: eNotADrawing when it is no DXF at all, eUnexpectedEndOfData,
// eBadDxfValue or eBadDxfSequence for data broken before any section is complete, and
// eBadDxfValue for counts that the data cannot hold. Time is linear in the size of the
// data.
void parseDxfData(OdDbDatabase& db, const char* data, size_t size);

// parseDxfData, then the finishing pass: a complete drawing, or OdError (eBadDxfSequence
// also for a block that inserts itself or a dictionary owner loop).
void readDxfData(OdDbDatabase& db, const char* data, size_t size);

// Registers the DXF reader with the drawing kit's reader registry.
void registerDxfReader();
