/*
 * Reads a DWF file into memory, decides whether it holds a zipped package or a single W2D stream,
 * builds one sheet per selected 2D section from its graphics streams, and then replaces the
 * database's paper layouts with one layout per sheet. The importer's properties are served through
 * a dictionary whose getters and setters read and write the member fields directly. importData
 * keeps three budgets for one whole import: expanded bytes (from expansionLimit), entities and
 * vertices, and decoded pixels. The package reader, readW2d and every SheetBuilder draw these down
 * and throw when one runs out. Layouts and paper-space blocks are changed only by commitSheets,
 * after every sheet has been read.
 */
#include "drawingkit/dwf/DwfImporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "drawingkit/core/ExHostAppServices.h"
#include "drawingkit/dwf/Dwf7ImportModule.h"
#include "drawingkit/dwf/DwfPackage.h"
#include "drawingkit/dwf/W2dReader.h"

ODRX_DEFINE_MEMBERS(DwfImporter, OdDwfImport, L"DwfImporter")

OdDwfImportPtr Dwf7ImportModule::createImporter() {
  return OdDwfImportPtr(OdRxObjectImpl<DwfImporter>::createObject());
}

namespace dwf {

// The test against kCeiling / kRatio keeps fileSize * kRatio from overflowing. A 1 MB file gives
// 64 MB; a 100 KB file gives 6.4 MB, raised to the 32 MB floor; any file over 4 MB gets the 256 MB
// ceiling.
size_t expansionLimit(size_t fileSize) {
  constexpr size_t kFloor = size_t(32) << 20, kCeiling = size_t(256) << 20, kRatio = 64;
  const size_t relative = fileSize > kCeiling / kRatio ? kCeiling : fileSize * kRatio;
  return std::min(kCeiling, std::max(kFloor, relative));
}

}  // namespace dwf

namespace {

using namespace dwf;

// What one import may make in all: entities and the vertices of polylines, fills and
// curves, together (some 2 GB at the most), and the pixels of decoded pictures (256 MB).
constexpr size_t kMaxEntities = size_t(16) << 20;
// What one sheet (its paper layout and block) costs of that, in entities' worth: a
// package of empty sheets may make no more than 65,536 of them.
constexpr size_t kSheetCost = 256;
constexpr size_t kMaxPixels = size_t(64) << 20;

template <class T>
OdSmartPtr<T> make() {
  return OdRxObjectImpl<T>::createObject();
}

// Serves the property `name` from `field`: read as a new value object made by `make`, set
// from a value object through `get` (a value of another kind throws; any other object
// is ignored).
template <class T, class Make, class Get>
void serveValue(OdRxDictionary& d, const wchar_t* name, T& field, Make make, Get get) {
  // Both lambdas capture `field` by reference to a member of the importer, so the dictionary's
  // accessors stay valid only while the importer lives.
  d.addProperty(
      OdString(name), [&field, make] { return OdRxObjectPtr(make(field).get()); },
      [&field, get](const OdRxObjectPtr& v) {
        if (const auto* x = v.isNull() ? nullptr : dynamic_cast<const OdRxVariant*>(v.get()))
          field = (x->*get)();
      });
}

// One graphics stream of a sheet, with its placement on the paper.
struct Stream {
  // Collects the stream's entities in the stream's own logical coordinates until commit places
  // them. It is held by unique_ptr so that a Stream can be moved into the vector.
  std::unique_ptr<SheetBuilder> builder;
  Affine toPaper;  // not valid: fitted onto the paper
};

struct Sheet {
  std::string title;
  std::vector<Stream> streams;
};

// The 16 numbers come row by row. The translation is taken from the last column (m[3], m[7]) when
// that column holds it and m[12], m[13] are zero; otherwise it is taken from the bottom row, as
// for row vectors. For example, an identity with m[12] = 10 and m[13] = 20 gives tx = 10 and ty =
// 20.
Affine affineOf(const PackageResource& r) {
  Affine a;
  // Zero xx and yy make the determinant zero, so Affine::valid() fails and SheetBuilder::commit
  // fits the stream onto the paper instead.
  a.xx = 0;  // not valid unless given
  a.yy = 0;
  if (!r.hasTransform) return a;
  const double* m = r.transform;
  const bool columnTranslation = (m[3] != 0 || m[7] != 0) && m[12] == 0 && m[13] == 0;
  if (columnTranslation) {
    a.xx = m[0], a.xy = m[1], a.tx = m[3];
    a.yx = m[4], a.yy = m[5], a.ty = m[7];
  } else {
    a.xx = m[0], a.xy = m[4], a.tx = m[12];
    a.yx = m[1], a.yy = m[5], a.ty = m[13];
  }
  return a;
}

// Starting and at once stopping the meter shows the text as a single message line. Without host
// services nothing is shown.
void progressLine(OdDbDatabase& db, const std::string& text) {
  ExHostAppServices* services = db.appServices();
  if (!services) return;
  OdDbHostAppProgressMeter* meter = services->progressMeter();
  meter->start(OdString::fromUtf8(text));
  meter->stop();
}

// A layout name the layout dictionary does not hold yet: the name, else the name with the
// first free number " (2)", " (3)"... `nextNumber` keeps, by name, the number to try next,
// so that many sheets of one title take linear time rather than quadratic.
std::string uniqueLayoutName(OdDbDictionary& dict, std::string name,
                             std::map<std::string, int>& nextNumber) {
  // An empty title becomes "Sheet" and a long one is cut to 200 bytes before uniqueness is
  // checked.
  if (name.empty()) name = "Sheet";
  if (name.size() > 200) name.resize(200);
  // A name whose key is "model" is never used as it stands, even when the dictionary lacks it, so
  // a sheet cannot take the model layout's name.
  if (!dict.has(name) && odDbNameKey(name) != "model") return name;
  // The counter starts at 2 and is shared by every name with the same key. With three sheets
  // titled "Plan", the first gets "Plan", the second tries "Plan (2)", and the third starts
  // directly at "Plan (3)".
  int& i = nextNumber.try_emplace(odDbNameKey(name), 2).first->second;
  for (;; ++i) {
    std::string n = name + " (" + std::to_string(i) + ")";
    if (!dict.has(n)) {
      // The returned name is now about to be taken, so the next sheet of this name starts one
      // number further on.
      ++i;
      return n;
    }
  }
}

// Replaces the default paper layouts by one paper layout per sheet, the first active.
void commitSheets(OdDbDatabase& db, std::vector<Sheet>& sheets) {
  OdDbDictionary* dict = db.objectAs<OdDbDictionary>(db.layoutDictionaryId(true));
  if (!dict) throw OdError(eWrongObjectType);
  // The model-space block's layout is the only layout kept.
  const OdDbObjectId modelLayout =
      db.objectAs<OdDbBlockTableRecord>(db.modelSpaceId())
          ? db.objectAs<OdDbBlockTableRecord>(db.modelSpaceId())->blockLayoutId()
          : OdDbObjectId();
  // The entries are copied first because the loop removes them from the dictionary it walks.
  const std::vector<OdDbDictionary::Entry> entries = dict->entries();
  for (const auto& e : entries) {
    if (e.id == modelLayout) continue;
    if (auto* old = db.objectAs<OdDbLayout>(e.id)) {
      // The block is unlinked before its layout is erased, so the block is left pointing at no
      // layout rather than at an erased one.
      if (auto* block = db.objectAs<OdDbBlockTableRecord>(old->getBlockTableRecordId()))
        block->setLayoutId(OdDbObjectId());
      dict->remove(e.key);
      db.eraseObject(e.id);
    }
  }
  std::map<std::string, int> nextNumber;
  for (size_t i = 0; i < sheets.size(); ++i) {
    // The first sheet uses "*Paper_Space"; later sheets get numbered blocks, so i = 2 gives
    // "*Paper_Space1". An existing block of that name is reused and emptied.
    const std::string blockName = i == 0 ? "*Paper_Space" : "*Paper_Space" + std::to_string(i - 1);
    OdDbBlockTableRecord* block = db.findBlock(blockName);
    if (!block) {
      auto b = make<OdDbBlockTableRecord>();
      b->setName(blockName);
      block = db.objectAs<OdDbBlockTableRecord>(db.addRecord(b));
    }
    block->entities.clear();
    auto layout = make<OdDbLayout>();
    layout->name = uniqueLayoutName(*dict, sheets[i].title, nextNumber);
    layout->tabOrder = static_cast<int>(i) + 1;
    // Every stream of the sheet commits into the same block and layout. Each commit rewrites the
    // layout's paper, so the last stream's paper is the one that remains.
    for (Stream& s : sheets[i].streams) s.builder->commit(*block, *layout, s.toPaper);
    db.addLayout(layout, block->objectIdOf());
  }
  // Turns the drawing to paper space, so a paper layout rather than the model is what shows.
  db.header().tilemode = 0;
}

bool startsWith(const uint8_t* data, size_t size, const char* text) {
  const size_t n = std::strlen(text);
  return size >= n && std::memcmp(data, text, n) == 0;
}

// "(DWF Vnn.nn)" or "(W2D Vnn.nn)": the major version, or -1.
int headerVersion(const uint8_t* data, size_t size) {
  // The header is exactly 12 bytes, "(DWF V" plus "nn.nn)". For example, "(DWF V06.00)" gives 6,
  // while any other shape of header gives -1.
  if (size < 12 || !(startsWith(data, size, "(DWF V") || startsWith(data, size, "(W2D V")))
    return -1;
  const uint8_t* v = data + 6;
  auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
  if (!digit(v[0]) || !digit(v[1]) || v[2] != '.' || !digit(v[3]) || !digit(v[4]) || v[5] != ')')
    return -1;
  return (v[0] - '0') * 10 + (v[1] - '0');
}

}  // namespace

// Each property is bound to a member field, so setting a property changes what the next import
// uses.
DwfImporter::DwfImporter() : m_properties(newPropertyDictionary()) {
  OdRxDictionary& d = *m_properties;
  // The setter stores whatever OdDbDatabase::cast yields for the given object.
  d.addProperty(
      OdString(L"Database"), [this] { return OdRxObjectPtr(m_database.get()); },
      [this](const OdRxObjectPtr& v) { m_database = OdDbDatabase::cast(v.get()); });
  serveValue(d, L"DwfPath", m_path, newVariantString, &OdRxVariant::variantGetString);
  serveValue(d, L"Password", m_password, newVariantString, &OdRxVariant::variantGetString);
  serveValue(d, L"PaperWidth", m_paperWidth, newVariantDouble, &OdRxVariant::variantGetDouble);
  serveValue(d, L"PaperHeight", m_paperHeight, newVariantDouble, &OdRxVariant::variantGetDouble);
  serveValue(d, L"PreserveColorIndices", m_preserveColorIndices, newVariantBool,
             &OdRxVariant::variantGetBool);
  serveValue(d, L"LayoutNumber", m_layoutNumber, newVariantInt32, &OdRxVariant::variantGetInt32);
  serveValue(d, L"ImportW3d", m_importW3d, newVariantBool, &OdRxVariant::variantGetBool);
}

OdDwfImport::ImportResult DwfImporter::runImport() {
  if (m_database.isNull()) return bad_database;
  const std::string name = m_path.toNarrow(CP_THREAD_ANSI);
  if (name.empty()) throw OdError_FileException(eNoFileName, m_path);
  // Only a regular file is accepted, so st_size below is the length to read.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw OdError_FileException(eCantOpenFile, m_path);
  std::vector<uint8_t> data;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw OdError_FileException(eCantOpenFile, m_path);
  }
  // A size too large to allocate surfaces as bad_alloc and is reported as eFileTooLarge.
  try {
    data.resize(static_cast<size_t>(st.st_size));
  } catch (...) {
    ::close(fd);
    throw OdError_FileException(eFileTooLarge, m_path);
  }
  size_t got = 0;
  // read may return fewer bytes than asked, so it loops. EINTR is retried, and 0 means the file
  // ended early; the buffer is then cut to what was read.
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw OdError_FileException(eFileReadError, m_path);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(got);
  // The sheet of a classic file is named after the file.
  std::string title = name;
  if (const size_t slash = title.find_last_of('/'); slash != std::string::npos)
    title.erase(0, slash + 1);
  if (const size_t dot = title.find_last_of('.'); dot != std::string::npos && dot > 0)
    title.erase(dot);
  return importData(data.data(), data.size(), title);
}

OdDwfImport::ImportResult DwfImporter::importData(const uint8_t* data, size_t size,
                                                  const std::string& title) {
  // The counts are reset before anything else, so they describe this import even when it returns
  // at once.
  m_counts = W2dCounts{};
  if (m_database.isNull()) return bad_database;
  OdDbDatabase& db = *m_database;
  size_t budget = expansionLimit(size);
  size_t entityBudget = kMaxEntities, pixelBudget = kMaxPixels;
  W2dOptions options;
  // readW2d receives pointers to the local budgets, so all streams of this import draw on the same
  // totals.
  options.pixelBudget = &pixelBudget;
  options.preserveColorIndices = m_preserveColorIndices;
  options.expansionBudget = &budget;
  options.counts = &m_counts;
  Paper fallback;
  fallback.inches = false;
  // When no paper size is set, or it is not positive and finite, the paper falls back to 297 x 210
  // mm.
  fallback.width = m_paperWidth > 0 && std::isfinite(m_paperWidth) ? m_paperWidth : 297.0;
  fallback.height = m_paperHeight > 0 && std::isfinite(m_paperHeight) ? m_paperHeight : 210.0;

  const int version = headerVersion(data, size);
  // A zip signature right after the 12-byte header marks a package; a file that starts with the
  // signature is an archive without a header.
  const bool zipped = size >= 16 && std::memcmp(data + 12, "PK\x03\x04", 4) == 0;
  const bool bareZip = startsWith(data, size, "PK\x03\x04");
  std::vector<Sheet> sheets;

  // Any other file that still has a readable header is read below as a single W2D stream.
  if ((version >= 6 && zipped) || bareZip) {
    std::unique_ptr<Package> pkg;
    // The whole buffer, header included, is tried first. If that fails and a header is present,
    // the archive is opened again from just after the header. A bare archive that fails rethrows.
    try {
      pkg = std::make_unique<Package>(data, size);
    } catch (const OdError&) {
      if (!zipped) throw;
      pkg = std::make_unique<Package>(data + 12, size - 12);
    }
    pkg->setPassword(m_password.toUtf8());
    const std::vector<PackageSection> sections = parseManifest(pkg->read("manifest.xml", &budget));
    // Only 2D sections are numbered, so LayoutNumber counts sheets regardless of 3D sections. For
    // sections [eModel, ePlot, ePlot] with LayoutNumber 1, the second ePlot is imported.
    int index2d = 0;
    for (const PackageSection& section : sections) {
      if (section.is3d()) {
        progressLine(db, "DWF: 3D section \"" +
                             (section.title.empty() ? section.name : section.title) + "\" skipped");
        continue;
      }
      if (!section.is2d()) continue;
      const int number = index2d++;
      if (m_layoutNumber >= 0 && number != m_layoutNumber) continue;
      // Each sheet costs kSheetCost even when it draws nothing, so a package of empty sheets still
      // runs out, at 65,536 sheets.
      if (entityBudget < kSheetCost)
        throw OdError(eOutOfMemory,
                      OdString(L"DWF package holds more sheets than an import may make"));
      entityBudget -= kSheetCost;
      PageDescriptor page;
      // The descriptor's graphic resources come first. Only when it lists none are the manifest's
      // W2D resources of the section used.
      if (const PackageResource* d = section.descriptor())
        page = parseDescriptor(pkg->read(d->href, &budget));
      if (page.graphics.empty())
        for (const PackageResource& r : section.toc)
          if (r.mime == "application/x-w2d" || r.role == "2d streaming graphics")
            page.graphics.push_back(r);
      Sheet sheet;
      // The sheet's title comes from the section title, else the page name, else its number
      // counted from 1.
      sheet.title = !section.title.empty() ? section.title
                    : !page.name.empty()   ? page.name
                                           : "Sheet " + std::to_string(number + 1);
      const Paper paper = page.hasPaper ? page.paper : fallback;
      for (const PackageResource& r : page.graphics) {
        const std::vector<uint8_t> w2d = pkg->read(r.href, &budget);
        Stream s;
        s.builder = std::make_unique<SheetBuilder>(db, paper, &entityBudget);
        // A stream's own transform is used only when the descriptor gave the paper. Otherwise an
        // invalid transform makes commit fit the stream onto the fallback paper.
        s.toPaper = page.hasPaper ? affineOf(r) : affineOf(PackageResource{});
        readW2d(w2d.data(), w2d.size(), *s.builder, options);
        sheet.streams.push_back(std::move(s));
      }
      sheets.push_back(std::move(sheet));
    }
  } else if (version >= 0) {
    // A single-stream file has exactly one sheet, numbered 0, so any higher LayoutNumber selects
    // nothing.
    if (m_layoutNumber > 0) return fail;
    Sheet sheet;
    sheet.title = title.empty() ? "Sheet 1" : title;
    Stream s;
    s.builder = std::make_unique<SheetBuilder>(db, fallback, &entityBudget);
    s.toPaper = affineOf(PackageResource{});
    readW2d(data, size, *s.builder, options);
    sheet.streams.push_back(std::move(s));
    sheets.push_back(std::move(sheet));
  } else {
    // The database is left untouched.
    return bad_file;
  }

  // When no 2D section was selected, the layouts are left as they were.
  if (sheets.empty()) return fail;
  // Each kind of skipped opcode is reported once, with how many times it occurred.
  for (const auto& kv : m_counts.skipped)
    progressLine(db,
                 "DWF: " + std::to_string(kv.second) + " W2D opcode(s) " + kv.first + " skipped");
  commitSheets(db, sheets);
  return success;
}
