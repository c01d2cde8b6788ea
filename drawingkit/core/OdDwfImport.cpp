/*
 * Defines the descriptors of the DWF importer classes, a default module that refuses to make
 * importers, and the lookup that fetches the import module and asks it for an importer.
 */
#include "drawingkit/core/OdDwfImport.h"

ODRX_DEFINE_MEMBERS(OdDwfImport, OdRxObject, L"OdDwfImport")
ODRX_DEFINE_MEMBERS(OdDwfImportModule, OdRxModule, L"OdDwfImportModule")

OdDwfImportPtr OdDwfImportModule::createImporter() {
  // The default for modules that make no importer; the error detail is the module's requested name
  // followed by " has no importer".
  throw OdError(eNotImplementedYet, moduleName() + OdString(L" has no importer"));
}

OdDwfImportPtr newDwfImporter() {
  OdRxModulePtr found = rxDynamicLinker()->moduleByAppName(OdString(L"DD_Dwf7Import"), true);
  if (found.isNull()) return OdDwfImportPtr();
  // Throws OdError_NotThatKindOfClass when the module loaded under that name is not an
  // OdDwfImportModule.
  OdDwfImportModulePtr module = OdDwfImportModule::cast(found.get());
  // Drops the generic reference; `module` still holds its own, so the module stays alive while it
  // creates the importer.
  found = nullptr;
  OdDwfImportPtr importer = module->createImporter();
  return importer;
}
