// Opening a drawing and walking the layouts that the run's layout mode selects. Every
// run mode treats a drawing this way; what it does with each page is its page action.
//
// Names follow the driver's buffer rule (platform/text.h): a title, temporary BMP name or
// layout file name that does not fit its buffer is refused, never cut. A refused drawing
// name fails the drawing before it is opened; a refused layout name skips that page.
#pragma once

#include "drawingkit/db/OdDbDatabase.h"
#include "drawingkit/db/OdDbObjectId.h"
#include "driver/ConversionSettings.h"

#include <cstddef>
#include <functional>

class ConverterServices;

inline constexpr std::size_t kTitleSize = 128;       // a drawing title: 127 characters
inline constexpr std::size_t kExtSize = 16;          // an extension: 15 characters
inline constexpr std::size_t kLayoutNameSize = 256;  // a layout file name: 255 bytes

// The names of one drawing, built from its path before it is opened.
struct DrawingNames {
  char title[kTitleSize];
  char ext[kExtSize];
  char activeBmp[kPathBufferSize];  // temporary BMP of the active layout: "%s%s.bmp"
};

// Splits `path` into title and extension and builds the active layout's temporary BMP
// name in the temporary folder. False when a name does not fit its buffer.
bool makeDrawingNames(const char* path, DrawingNames& names);

// One selected layout, as the walk hands it to the page action.
struct Page {
  OdDbDatabase* database;
  OdDbObjectId layoutId;       // the null id for the active layout
  const char* layoutFileName;  // null for the active layout
  const char* tempBmpName;
};
using PageAction = std::function<void(const Page&)>;

// Reads a DWG or DXF drawing through the services, or, for a ".dwf" extension (any
// case; `ext` is upper-cased in place), makes a new database with the default content
// and imports the DWF file into it (importDwf). Throws what the kit throws; catches
// nothing.
OdDbDatabasePtr openDrawing(ConverterServices& services, const char* path, char* ext);

// Calls `action` for each layout that the layout mode selects, in walk order: the active
// layout (one page), the model layout, every layout but the model layout, or every
// layout, the last two in the order of the layout dictionary's sorted keys. Catches
// nothing: an exception ends the walk at once.
void walkLayouts(const OdDbDatabasePtr& database, const DrawingNames& names,
                 const PageAction& action);

// The name under which a layout enters file names: its wide text in the system code page
// (255 bytes at most), made safe for use inside the temporary and output folders: a path
// part "." or ".." that follows a '/' becomes "_" or "__", so that the name can point into
// a sub-folder but never out of the folder. `throughNarrow` first passes the name through
// the kit's 8-bit text and back. False, with `out` empty, when the text does not fit.
bool makeLayoutFileName(const OdString& name, bool throughNarrow, char* out);
