/*
 * File streams and modules for the kit. openFileStream checks the path and the share code, then
 * picks a writer for any write access and a reader for read access with an opening disposition.
 * Modules come only from the registered static table.
 */
#include "drawingkit/core/ExSystemServices.h"

ODRX_DEFINE_MEMBERS(ExSystemServices, OdRxSystemServices, L"ExSystemServices")

ExSystemServices::ExSystemServices() : m_systemCodePage(CP_UNDEFINED) {}

ExSystemServices::~ExSystemServices() = default;

OdStreamBufPtr ExSystemServices::openFileStream(const OdString& path, std::uint32_t access,
                                                std::uint32_t share, std::uint32_t disposition) {
  if (path.isEmpty()) throw OdError(eNoFileName);
  // The share code must be a multiple of 0x10 within the range from kShareDenyReadWrite to
  // kShareDenyNo.
  if (share < FileMode::kShareDenyReadWrite || share > FileMode::kShareDenyNo || share % 0x10 != 0)
    throw OdError(eInvalidInput, OdString(L"unknown share code"));
  // When both access bits are set, write wins and the disposition goes straight to the writer.
  if (access & FileMode::kFileWrite) return OdWrFileBuf::open(path, disposition);
  if (access & FileMode::kFileRead) {
    if (disposition != FileMode::kOpenExisting && disposition != FileMode::kOpenAlways)
      throw OdError(eInvalidInput, OdString(L"a read stream opens an existing file"));
    return OdRdFileBuf::open(path);
  }
  throw OdError(eInvalidInput, OdString(L"unknown access code"));
}

OdRxModulePtr ExSystemServices::loadModuleByFileName(const OdString& fileName, bool silent) {
  const OdStaticModuleDesc* row = findStaticModule(registeredStaticModules(), fileName);
  // A name that is not in the table gives an empty pointer when silent, and throws otherwise.
  if (!row) {
    if (silent) return OdRxModulePtr();
    throw OdError_FileNotFound(fileName);
  }
  // The entry's object is attached without taking an extra reference.
  return OdRxModulePtr(row->entry(fileName), kOdRxObjAttach);
}
