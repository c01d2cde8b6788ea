// The DWF import module "DD_Dwf7Import.drx" and its importer.
#pragma once

#include "drawingkit/core/OdDwfImport.h"

class Dwf7ImportModule : public OdDwfImportModule {
  ODRX_INLINE_MEMBERS(Dwf7ImportModule, OdDwfImportModule, L"Dwf7ImportModule")
 public:
  // A new DwfImporter.
  OdDwfImportPtr createImporter() override;
};
