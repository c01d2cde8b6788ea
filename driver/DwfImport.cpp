/*
 * Builds a DWF importer and sets its properties one by one through small helpers. Each helper
 * fetches the importer's property dictionary anew. The import then runs into the caller's
 * database.
 */
#include "driver/DwfImport.h"

#include "drawingkit/core/OdDwfImport.h"
#include "drawingkit/core/OdRxVariant.h"
#include "driver/ConversionSettings.h"

namespace {

// Sets one property through a freshly fetched property dictionary; the previous value
// that the set gives back is dropped at once.
void setImporterProperty(const OdDwfImportPtr& importer, const wchar_t* name,
                         const OdRxObjectPtr& value) {
  // The dictionary is fetched again for each property, so none is held between sets.
  OdRxDictionaryPtr properties = importer->importerProperties();
  properties->setPropertyByName(kitStringFromWide(name), value);
}

void setImporterValue(const OdDwfImportPtr& importer, const wchar_t* name,
                      const OdRxVariantPtr& value) {
  // The variant is passed on as a plain object pointer.
  setImporterProperty(importer, name, OdRxObjectPtr(value.get()));
}

}  // namespace

std::int32_t importDwf(OdDbDatabase* database, const char* path) {
  OdDwfImportPtr importer = newDwfImporter();
  // A null importer is reported as the module file not being found.
  if (importer.isNull())
    throw OdError_FileNotFound(kitStringFromNarrow("DD_Dwf7Import.drx", CP_THREAD_ANSI));

  setImporterProperty(importer, L"Database", OdRxObjectPtr(database));
  setImporterValue(importer, L"DwfPath",
                   newVariantString(kitStringFromNarrow(path, CP_THREAD_ANSI)));
  setImporterValue(importer, L"Password", newVariantString(OdString()));
  // The paper size is taken from the page pixel dimensions, converted to double.
  setImporterValue(importer, L"PaperWidth",
                   newVariantDouble(static_cast<double>(g_settings.width)));
  setImporterValue(importer, L"PaperHeight",
                   newVariantDouble(static_cast<double>(g_settings.height)));
  setImporterValue(importer, L"PreserveColorIndices", newVariantBool(true));
  setImporterValue(importer, L"LayoutNumber", newVariantInt32(-1));
  setImporterValue(importer, L"ImportW3d", newVariantBool(true));

  // The import's own result is discarded; failures reach the caller only as exceptions, and 0 is
  // returned otherwise.
  importer->runImport();
  return 0;
}
