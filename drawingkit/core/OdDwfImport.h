// DWF import: the importer interface, the module kind that makes importers, and the kit
// operation that finds the import module and asks it for an importer.
#pragma once

#include "drawingkit/core/OdRxModule.h"
#include "drawingkit/core/OdRxVariant.h"

// Imports one DWF file into a database, under its properties ("Database", "DwfPath",
// "Password", "PaperWidth", "PaperHeight", "PreserveColorIndices", "LayoutNumber",
// "ImportW3d").
class OdDwfImport : public OdRxObject {
  ODRX_DECLARE_MEMBERS(OdDwfImport);

 public:
  enum ImportResult { success = 0, fail = 1, bad_password = 2, bad_file = 3, bad_database = 4 };

  // The importer's property dictionary (the same dictionary on every call).
  virtual OdRxDictionaryPtr importerProperties() = 0;
  // Imports the file named by "DwfPath" into the database named by "Database"; errors of
  // the import are raised as OdError, a file that is not understood gives a failure code.
  virtual ImportResult runImport() = 0;
};
using OdDwfImportPtr = OdSmartPtr<OdDwfImport>;

class OdDwfImportModule : public OdRxModule {
  ODRX_DECLARE_MEMBERS(OdDwfImportModule);

 public:
  // A new importer; a module that has none throws OdError(eNotImplementedYet).
  virtual OdDwfImportPtr createImporter();
};
using OdDwfImportModulePtr = OdSmartPtr<OdDwfImportModule>;

// Looks up the module "DD_Dwf7Import" by application name, silently; views it as a
// module (OdError_NotThatKindOfClass for an object of another class), lets it create an
// importer and drops the module reference. No importer when the module is missing.
OdDwfImportPtr newDwfImporter();
