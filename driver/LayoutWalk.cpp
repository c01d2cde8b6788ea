/*
 * Builds a drawing's names from its path, opens the drawing, and walks the layouts that
 * g_settings.layoutMode selects, handing each one to a page action. walkLayouts either hands over
 * the active layout as a single page or dispatches to one of three walkers. Each walker turns a
 * layout's name into a file name with makeLayoutFileName and a temporary BMP name with
 * layoutBmpName, and skips the page when either one refuses. makeDrawingNames must run before
 * openDrawing, because openDrawing upper-cases names.ext in place while the walks still read
 * names.title.
 */
#include "driver/LayoutWalk.h"

#include "drawingkit/db/OdDbDictionary.h"
#include "drawingkit/db/OdDbLayout.h"
#include "drawingkit/db/OdDbSymbolTables.h"
#include "driver/ConverterServices.h"
#include "driver/DwfImport.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <cstring>
#include <string>

bool makeDrawingNames(const char* path, DrawingNames& names) {
  // All three buffers are emptied before any step can refuse.
  names.title[0] = names.ext[0] = names.activeBmp[0] = '\0';
  if (path == nullptr) return false;
  if (!splitPath(path, names.title, sizeof names.title, names.ext, sizeof names.ext)) return false;
  return formatText(names.activeBmp, sizeof names.activeBmp, "%s%s.bmp", g_settings.tempFolder,
                    names.title);
}

OdDbDatabasePtr openDrawing(ConverterServices& services, const char* path, char* ext) {
  ExHostAppServices& host = services;
  // The extension is upper-cased in place, so ".Dwf" becomes ".DWF" and matches; the caller's
  // extension stays upper-cased afterwards.
  for (char* c = ext; *c != '\0'; ++c)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  if (std::strcmp(ext, ".DWF") == 0) {
    OdDbDatabasePtr database = host.newDatabase(true, 0);
    importDwf(database.get(), path);
    return database;
  }
  const OdString kitPath = kitStringFromNarrow(path, CP_THREAD_ANSI);
  const OdString password;
  return host.readDrawingFile(kitPath, false, false, 0x40, password);
}

namespace {

// Replaces the path parts "." and ".." that follow a '/' by "_" and "__".
void neutraliseDotParts(char* name) {
  // Each part that follows a '/' is checked on its own. "a/../b" becomes "a/__/b" and "a/./b"
  // becomes "a/_/b", while "a/.../b" (three dots) is left as it is.
  for (char* slash = std::strchr(name, '/'); slash != nullptr;
       slash = std::strchr(slash + 1, '/')) {
    char* part = slash + 1;
    const std::size_t len = std::strcspn(part, "/");
    if ((len == 1 && part[0] == '.') || (len == 2 && part[0] == '.' && part[1] == '.'))
      std::memset(part, '_', len);
  }
}

// Builds the temporary BMP name "%s%s_%s.bmp" of a layout page.
bool layoutBmpName(const DrawingNames& names, const char* layoutFileName, char* out) {
  return formatText(out, kPathBufferSize, "%s%s_%s.bmp", g_settings.tempFolder, names.title,
                    layoutFileName);
}

OdSmartPtr<OdDbLayout> openModelLayout(const OdDbDatabasePtr& database) {
  OdSmartPtr<OdDbBlockTableRecord> record =
      OdDbBlockTableRecord::cast(database->modelSpaceId().openObjectOrThrow(OdDb::kForRead).get());
  const OdDbObjectId layoutId = record->blockLayoutId();
  // The block record is dropped before the layout is opened, so only one of the two objects is
  // held at a time.
  record = nullptr;
  return OdDbLayout::cast(layoutId.openObjectOrThrow(OdDb::kForRead).get());
}

// The layout of the iterator's current entry; an entry that cannot be opened ends the
// drawing like an entry that is not a layout.
OdSmartPtr<OdDbLayout> openEntryLayout(const OdDbDictionaryIteratorPtr& it) {
  OdDbObjectPtr entry = it->iteratorOpenEntry(OdDb::kForRead);
  if (entry.isNull()) throw OdError_NotThatKindOfClass(nullptr, OdDbLayout::desc());
  return OdDbLayout::cast(entry.get());
}

void walkModel(const OdDbDatabasePtr& database, const DrawingNames& names,
               const PageAction& action) {
  OdSmartPtr<OdDbLayout> layout = openModelLayout(database);
  char layoutName[kLayoutNameSize];
  char bmp[kPathBufferSize];
  // A model layout name that is refused ends the walk with no page.
  if (!makeLayoutFileName(layout->layoutName(), true, layoutName) ||
      !layoutBmpName(names, layoutName, bmp))
    return;
  action(Page{database.get(), layout->objectIdOf(), layoutName, bmp});
}

void walkPaper(const OdDbDatabasePtr& database, const DrawingNames& names,
               const PageAction& action) {
  OdSmartPtr<OdDbLayout> model = openModelLayout(database);
  const OdDbObjectId modelId = model->objectIdOf();
  OdSmartPtr<OdDbDictionary> dictionary = OdDbDictionary::cast(
      database->layoutDictionaryId(true).openObjectOrThrow(OdDb::kForRead).get());
  OdDbDictionaryIteratorPtr it = dictionary->newDictionaryIterator(OdDbDictionary::kSortedOrder);
  for (; !it->iteratorDone(); it->iteratorNext()) {
    // The model layout is recognised by its id rather than by its name, so only the paper layouts
    // remain.
    if (it->iteratorEntryId().sameObjectId(modelId)) continue;
    char layoutName[kLayoutNameSize];
    char bmp[kPathBufferSize];
    // Here the file name comes from the dictionary key, not from layoutName(). The entry is still
    // opened when the name was refused, so an entry that cannot be opened ends the walk even for a
    // skipped page.
    const bool named = makeLayoutFileName(it->iteratorEntryName(), true, layoutName) &&
                       layoutBmpName(names, layoutName, bmp);
    OdSmartPtr<OdDbLayout> layout = openEntryLayout(it);
    if (named) action(Page{database.get(), layout->objectIdOf(), layoutName, bmp});
  }
}

void walkAll(const OdDbDatabasePtr& database, const DrawingNames& names, const PageAction& action) {
  OdSmartPtr<OdDbDictionary> dictionary = OdDbDictionary::cast(
      database->layoutDictionaryId(true).openObjectOrThrow(OdDb::kForRead).get());
  OdDbDictionaryIteratorPtr it = dictionary->newDictionaryIterator(OdDbDictionary::kSortedOrder);
  for (; !it->iteratorDone(); it->iteratorNext()) {
    // This walk opens each entry first and takes the layout's own name, without the round trip
    // through 8-bit text.
    OdSmartPtr<OdDbLayout> layout = openEntryLayout(it);
    char layoutName[kLayoutNameSize];
    char bmp[kPathBufferSize];
    if (makeLayoutFileName(layout->layoutName(), false, layoutName) &&
        layoutBmpName(names, layoutName, bmp))
      action(Page{database.get(), layout->objectIdOf(), layoutName, bmp});
  }
}

}  // namespace

bool makeLayoutFileName(const OdString& name, bool throughNarrow, char* out) {
  out[0] = '\0';
  OdString text = name;
  if (throughNarrow) {
    const std::string narrow = kitStringNarrow(name, CP_THREAD_ANSI);
    text = kitStringFromNarrow(narrow.c_str(), CP_THREAD_ANSI);
  }
  if (text.holdsOnlyNarrow()) kitStringSyncWide(text);
  // With a length of -1, the terminating zero is converted too, so at most 255 bytes of name fit
  // in the 256-byte buffer. The call returns 0 when the text does not fit or cannot be converted.
  if (WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out, static_cast<int>(kLayoutNameSize),
                          nullptr, nullptr) == 0) {
    // The buffer is emptied again so that a refused name never leaves part of its text behind.
    out[0] = '\0';
    return false;
  }
  neutraliseDotParts(out);
  return true;
}

void walkLayouts(const OdDbDatabasePtr& database, const DrawingNames& names,
                 const PageAction& action) {
  // Any mode value other than the three named cases walks every layout.
  switch (g_settings.layoutMode) {
    case kLayoutActive:
      // The active page carries a null id and a null file name; its BMP is names.activeBmp.
      action(Page{database.get(), OdDbObjectId(), nullptr, names.activeBmp});
      break;
    case kLayoutModel: walkModel(database, names, action); break;
    case kLayoutsPaper: walkPaper(database, names, action); break;
    default: walkAll(database, names, action); break;
  }
}
