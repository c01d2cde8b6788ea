// The kit's system services on POSIX: file streams, module loading from the registered
// module table, the ".drx" module suffix and the system code page.
#pragma once

#include "drawingkit/core/OdRxModule.h"

class ExSystemServices : public OdRxSystemServices {
  ODRX_DECLARE_MEMBERS(ExSystemServices);

 public:
  // Records the system code page: the system's 8-bit code page is UTF-8, which has no
  // named kit code page, so the undefined code page (the thread locale's conversion).
  ExSystemServices();
  ~ExSystemServices() override;

  // Write access gives an OdWrFileBuf (dispositions 1 to 5 as CreateFile has them; 4 opens
  // or creates without truncating), read access an OdRdFileBuf (the file must exist).
  // Errors: OdError(eNoFileName) for an empty path, OdError(eInvalidInput) for unknown
  // codes, OdError_FileNotFound for a missing file opened for reading,
  // OdError_FileException(eCantOpenFile) for anything else that cannot be opened.
  // Share codes are accepted but not enforced: POSIX has no mandatory sharing.
  OdStreamBufPtr openFileStream(const OdString& path, std::uint32_t access, std::uint32_t share,
                                std::uint32_t disposition) override;
  // Answers from the registered module table (findStaticModule); never loads a file.
  OdRxModulePtr loadModuleByFileName(const OdString& fileName, bool silent) override;
  OdString moduleFileSuffix() const override { return OdString(L".drx"); }
  OdCodePageId systemCodePage() const override { return m_systemCodePage; }

 private:
  OdCodePageId m_systemCodePage;
};
