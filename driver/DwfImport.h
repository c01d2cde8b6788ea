// Importing a DWF file into a database through the drawing kit's DWF import module.
#pragma once

#include "drawingkit/db/OdDbDatabase.h"

#include <cstdint>

// Fills `database` from the DWF file at `path` (8-bit text in the system code page):
// makes an importer of the module "DD_Dwf7Import", sets its eight properties in order
// ("Database", "DwfPath", "Password", "PaperWidth", "PaperHeight",
// "PreserveColorIndices", "LayoutNumber", "ImportW3d"), each through the importer's
// property dictionary fetched anew, and runs it; the import's result code is not looked
// at. Returns 0. Throws OdError_FileNotFound when the module is missing, and whatever the
// kit raises while the importer is made, a property is set or the file is imported.
std::int32_t importDwf(OdDbDatabase* database, const char* path);
