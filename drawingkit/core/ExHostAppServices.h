// Host application services of the kit: opening and creating databases, the search for
// support files (fonts, shapes, images) and the progress meter with its progress lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "drawingkit/core/OdRxObject.h"

class OdDbDatabase;
using OdDbDatabasePtr = OdSmartPtr<OdDbDatabase>;

// What kind of support file is looked for; font kinds also search the system's fonts.
enum OdFindFileHint {
  kDefault = 0,
  kFontFile = 1,           // an SHX or TrueType font, by file name
  kCompiledShapeFile = 2,  // an SHX shape file
  kTrueTypeFontFile = 3,
  kEmbeddedImageFile = 4,
  kXRefDrawing = 5,
  kPatternFile = 6,
};

// Progress reporting for long kit operations (reading a drawing, rendering a page).
class OdDbHostAppProgressMeter {
 public:
  virtual ~OdDbHostAppProgressMeter() = default;
  virtual void start(const OdString& displayString = OdString()) = 0;
  virtual void stop() = 0;
  virtual void meterProgress() = 0;
  virtual void setLimit(int max) = 0;
};

class OdDbBaseHostAppServices : public OdRxObject {
  ODRX_DECLARE_MEMBERS(OdDbBaseHostAppServices);

 public:
  // The full path of a support file, or the empty string when it is nowhere to be found.
  // `drawingPath` is the path of the drawing that asks (its folder is searched).
  virtual OdString findFile(const OdString& fileName, const OdString& drawingPath = OdString(),
                            OdFindFileHint hint = kDefault) = 0;
  // The progress meter of these services.
  virtual OdDbHostAppProgressMeter* progressMeter() = 0;
};

class OdDbHostAppServices : public OdDbBaseHostAppServices {
  ODRX_DECLARE_MEMBERS(OdDbHostAppServices);
};

class OdDbHostAppServices2 : public OdDbHostAppServices {
  ODRX_DECLARE_MEMBERS(OdDbHostAppServices2);
};

struct _FcConfig;  // fontconfig's configuration

class ExHostAppServices : public OdDbHostAppServices2, public OdDbHostAppProgressMeter {
  ODRX_DECLARE_MEMBERS(ExHostAppServices);

 public:
  ExHostAppServices();
  ~ExHostAppServices() override;

  // Reads a DWG or DXF drawing (recognised by content) into a new database that uses
  // these services; throws OdError when the file cannot be opened or read as a drawing.
  // Defined with the database.
  OdDbDatabasePtr readDrawingFile(const OdString& path, bool allowCPConversion = false,
                                  bool partialLoad = false, std::uint32_t shareMode = 0x40,
                                  const OdString& password = OdString());
  // A new database that uses these services, with the default content when
  // `createDefault` is set; `measurement` is passed on to the default-content set-up
  // (0 imperial, 1 metric). Defined with the database.
  OdDbDatabasePtr newDatabase(bool createDefault = true, int measurement = 0);

  // Search order: the name itself when it names an existing file, then its file name in
  // the current folder, in each folder of the ACAD environment variable (separated by
  // ':' or ';'), in the drawing's folder, and for font hints among the system's fonts
  // (fontconfig). Within a folder an exact name is preferred, then the same name in
  // other letter case, as drawings made on Windows name files without regard to case.
  // A Windows path ("C:\fonts\romans.shx") is searched by its last component.
  OdString findFile(const OdString& fileName, const OdString& drawingPath = OdString(),
                    OdFindFileHint hint = kDefault) override;
  OdDbHostAppProgressMeter* progressMeter() override { return this; }

  // Progress lines: "<text>" at start, "<text> NN%" at each further tenth of the limit.
  // They go to standard output only when it is not a terminal (logs of batch runs).
  void start(const OdString& displayString = OdString()) override;
  void stop() override;
  void meterProgress() override;
  void setLimit(int max) override;
  // Sends progress lines to `out` instead (nullptr: none); a terminal gets none.
  void setProgressOutput(std::FILE* out);

  // The system's font configuration (fontconfig), loaded on first use and kept for the
  // process: loading it parses the system's configuration files, which costs more than
  // reading a small drawing. Null when it cannot be loaded.
  static _FcConfig* systemFontConfig();

 private:
  // The system's font files, listed once per process: a batch run starts the kit for
  // every drawing, and the installed fonts do not change meanwhile.
  static const std::vector<std::string>& systemFontFiles();

  std::FILE* m_progressOut = nullptr;
  std::string m_progressText;
  long m_limit = 100;
  long m_count = 0;
  int m_lastTenth = 0;
};
