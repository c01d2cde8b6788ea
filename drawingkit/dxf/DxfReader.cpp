// DXF reader: sections, tables, blocks, entities and objects into the drawing database.
//
// The reader makes one pass over the groups. Names and handles that point forward
// (block names of inserts, image definitions, layout block records, dictionary
// entries) are kept and resolved once the whole file is read. Every count in the file
// is checked against the data that is left before it drives a loop.
#include "drawingkit/dxf/DxfReader.h"

#include <cmath>
#include <limits>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "drawingkit/core/OdDrawingText.h"
#include "drawingkit/db/DbDescriptions.h"
#include "drawingkit/db/DbReaders.h"
#include "drawingkit/dxf/DxfTokenizer.h"

namespace {

// DXF stores angles in degrees and the database keeps radians. For example, a group value of 90
// becomes 90 × π/180 ≈ 1.5708. angle(), the hatch pattern lines and the R12 viewport twist all use
// this factor.
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

template <class T>
OdSmartPtr<T> make() {
  // Creates a reference-counted database object through OdRxObjectImpl. The smart pointer it
  // returns is the form that addRecord and addObject take.
  return OdRxObjectImpl<T>::createObject();
}

// Converts the UTF-8 detail text of a reader error into the OdString that OdError carries.
OdString detailText(const std::string& s) { return OdString::fromUtf8(s); }

[[noreturn]] void fail(OdResult code, const std::string& what) {
  // Every structural failure leaves through here. read() keeps the sections already read only for
  // eUnexpectedEndOfData and eBadDxfSequence, and readEntity recovers only from eBadDxfSequence.
  // Any other code ends the whole read.
  throw OdError(code, detailText(what));
}

int16_t colorIndex(int64_t v) {
  // A negative index carries the layer's off state (readLayer reads the sign), so only its
  // magnitude is the colour. For example, -5 gives 5, and 300 is out of range and gives kByLayer.
  if (v < 0) v = -v;
  if (v > 256) return OdCmColor::kByLayer;
  return static_cast<int16_t>(v);
}

// Colour of the form the MULTILEADER and some objects store: method in the top byte.
OdCmColor colorFromRaw(int64_t raw) {
  uint32_t v = static_cast<uint32_t>(raw);
  // The top byte chooses the colour method and the low bits carry the value. For example,
  // 0xC2FF8000 gives the RGB value 0xFF8000, and 0xC3000005 gives index 5. Any top byte not listed
  // falls back to ByLayer.
  switch (v >> 24) {
    case 0xC0: return OdCmColor::byIndex(OdCmColor::kByLayer);
    case 0xC1: return OdCmColor::byIndex(OdCmColor::kByBlock);
    case 0xC2: return OdCmColor::byRgb(static_cast<int32_t>(v & 0xFFFFFF));
    case 0xC3: return OdCmColor::byIndex(colorIndex(v & 0xFF));
    default: return OdCmColor::byIndex(OdCmColor::kByLayer);
  }
}

uint8_t transparencyFromRaw(int64_t raw) {
  uint32_t v = static_cast<uint32_t>(raw);
  // Without bit 0x02000000 the value gives 0. Otherwise the low byte is inverted: 0x020000FF gives
  // 0 and 0x02000000 gives 255.
  if ((v & 0x02000000u) == 0) return 0;  // ByLayer or ByBlock: not kept
  return static_cast<uint8_t>(255 - (v & 0xFF));
}

// Holds what an entity's groups say about where it goes without being stored in the entity itself:
// the paper-space flag (group 67) and the first owner handle (group 330). place() reads it once
// the entity is complete.
struct EntityContext {
  bool paperSpace = false;
  bool ownerSeen = false;
  uint64_t owner = 0;
};

// One reader serves one parse. It holds the tokenizer, the text decoder, the map from file handles
// to database ids, and the lists of links that point forward. read() drives everything:
// readSections, then ensureDefaults, then finish, which resolves the lists.
class DxfReader {
 public:
  // The data size is kept so that checkedCount and the lightweight-polyline reserve can bound the
  // counts the file gives.
  DxfReader(OdDbDatabase& db, const char* data, size_t size)
      : m_db(db), m_t(data, size), m_size(size) {}

  void read();
  void readSections();

 private:
  // --- group access ---
  void need() {
    // Each group that must exist is read through here. Running out of data raises
    // eUnexpectedEndOfData, which read() turns into a repair once at least one section is
    // complete.
    if (!m_t.next()) fail(eUnexpectedEndOfData, "drawing data ends early");
  }
  int code() const { return m_t.code(); }
  double real() const { return m_t.real(); }
  int64_t integer() const { return m_t.integer(); }
  // Some writers put unsigned or wider values in 16-bit groups: kept within range.
  int16_t int16() const {
    // The value is clamped rather than wrapped. For example, 40000 becomes 32767 and -70000
    // becomes -32768.
    int64_t v = m_t.integer();
    return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
  }
  // The current group's degrees converted to radians.
  double angle() const { return m_t.real() * kDegToRad; }
  // The next group, which must have this code.
  double expectReal(int c) {
    // Used where DXF fixes the order of groups: hatch pattern lines and spline edges. Any other
    // code here throws eBadDxfSequence, and readEntity then drops the whole entity.
    need();
    if (code() != c) fail(eBadDxfSequence, "group " + std::to_string(c) + " expected");
    return real();
  }
  int64_t expectInt(int c) {
    need();
    if (code() != c) fail(eBadDxfSequence, "group " + std::to_string(c) + " expected");
    return integer();
  }
  // Decodes with the settings applyCodePage last gave the decoder. A string read before $ACADVER
  // or $DWGCODEPAGE is therefore decoded with whatever the decoder held then.
  std::string text() const { return m_dec.decode(m_t.str()); }
  // Checks a count from the file against what the data can still hold.
  size_t checkedCount(int64_t n) const {
    // A count must not be negative and must not exceed half the data size. For 1000 bytes of data,
    // counts up to 500 pass. The eBadDxfValue this throws is not one that read() or readEntity
    // recovers from, so it ends the read.
    if (n < 0 || static_cast<uint64_t>(n) > m_size / 2) fail(eBadDxfValue, "absurd count");
    return static_cast<size_t>(n);
  }
  // Reads groups up to the next code 0 and leaves it to be read again.
  void skipToNextZero() {
    // Leaves the next group 0 as the current one, put back, so the caller's loop sees it as the
    // start of the next entry.
    for (;;) {
      need();
      if (code() == 0) {
        m_t.pushBack();
        return;
      }
    }
  }
  void skip102Group();

  // --- sections ---
  void readHeader();
  void readTables();
  void readTable(std::string_view tableName);
  void readBlocks();
  void readEntitiesSection();
  void readObjects();
  void skipSection();
  void applyCodePage();

  // --- tables ---
  void readLayer();
  void readLinetype();
  void readStyle();
  void readVport();
  void readDimStyle();
  void readBlockRecord();
  void ensureDefaults();

  // --- entities ---
  // The current group is "0 <type>". Reads the entity (with its vertices or
  // attributes) and stores it in `block`, or in the space that the entity names when
  // `block` is null (ENTITIES section).
  void readEntity(OdDbBlockTableRecord* block);
  void readEntityOfType(OdDbBlockTableRecord* block);
  bool common(DbEntity& e, EntityContext& ctx);
  // Reads an entity's next group for its own cases; false at the next entity, whose
  // group 0 is put back. Groups of the common properties, and while `use` holds those
  // that the description `d` gives a field, are taken here.
  bool nextOwnGroup(DbEntity& e, EntityContext& ctx, const DbEntityDescription* d = nullptr,
                    bool use = false);
  void initEntity(DbEntity& e);
  void place(std::unique_ptr<DbEntity> e, const EntityContext& ctx, OdDbBlockTableRecord* block);
  // A plain entity kind, by its description.
  std::unique_ptr<DbEntity> readDescribed(const DbEntityDescription& d, EntityContext& ctx);
  // Sets a described field from the current group; `k` is the component of a point.
  template <class T>
  void apply(const DbFieldOf<T>& f, T& target, int k) {
    switch (f.type) {
      case DbFieldType::Angle: f.setReal(target, 0, angle()); break;
      case DbFieldType::Int16:
      case DbFieldType::Int32: f.setInt(target, integer()); break;
      default: f.setReal(target, k, real()); break;
    }
  }
  std::unique_ptr<DbEntity> readLwPolyline(EntityContext& ctx);
  std::unique_ptr<DbEntity> readPolyline(EntityContext& ctx);
  std::unique_ptr<DbEntity> readSpline(EntityContext& ctx);
  std::unique_ptr<DbEntity> readSolid(DbEntityType type, EntityContext& ctx);
  std::unique_ptr<DbText> readText(DbEntityType type, EntityContext& ctx);
  std::unique_ptr<DbEntity> readMText(EntityContext& ctx);
  std::unique_ptr<DbEntity> readInsert(EntityContext& ctx);
  std::unique_ptr<DbDimension> readDimension(EntityContext& ctx);
  std::unique_ptr<DbEntity> readLeader(EntityContext& ctx);
  std::unique_ptr<DbEntity> readMLeader(EntityContext& ctx);
  std::unique_ptr<DbEntity> readHatch(EntityContext& ctx);
  void readHatchLoop(DbHatch& h);
  void readHatchEdge(DbHatchLoop& loop, int edgeType);
  std::unique_ptr<DbEntity> readImage(DbEntityType type, EntityContext& ctx);
  std::unique_ptr<DbProxy> readProxy(std::string_view type, EntityContext& ctx);
  std::unique_ptr<DbInsert> readTable(EntityContext& ctx);
  std::unique_ptr<DbEntity> readMLine(EntityContext& ctx);
  std::unique_ptr<DbEntity> readTolerance(EntityContext& ctx);
  std::unique_ptr<DbEntity> readShape(EntityContext& ctx);
  std::unique_ptr<DbEntity> readOle2Frame(EntityContext& ctx);
  void readMLineStyle();
  std::unique_ptr<DbEntity> readViewport(EntityContext& ctx);

  // --- objects ---
  void readDictionary();
  void readLayout();
  void readImageDef();

  // --- resolution ---
  OdDbLayerTableRecord* layerByName(std::string_view raw);
  OdDbLinetypeTableRecord* linetypeByName(std::string_view raw);
  OdDbTextStyleTableRecord* styleByName(std::string_view raw);
  OdDbBlockTableRecord* blockByName(const std::string& name, bool create);
  template <class T>
  T* byHandle(uint64_t h) const {
    // Yields null both when the file handle was never remembered and when objectAs gives nothing
    // for the id. Only table records, dictionaries and layouts are remembered, never entities.
    auto it = m_handles.find(h);
    return it == m_handles.end() ? nullptr : m_db.objectAs<T>(it->second);
  }
  void remember(uint64_t fileHandle, OdDbObjectId id) {
    // Handle 0 means the file gave no handle, so nothing is entered. When a handle comes twice
    // with different ids, emplace keeps the first mapping and a repair is counted.
    if (fileHandle == 0) return;
    auto [it, added] = m_handles.emplace(fileHandle, id);
    if (!added && it->second != id) m_db.readStats().repaired(DbRepair::kDuplicateHandle);
  }
  void finish();
  // A handle the file gives for a link, as a handle of the database: the object it
  // names, kDbDanglingHandle when it names nothing, 0 for no link.
  uint64_t dbHandle(uint64_t fileHandle) const {
    // For example, a file handle that was remembered gives that object's database handle. A handle
    // that was never remembered gives kDbDanglingHandle, and 0 stays 0.
    if (!fileHandle) return 0;
    auto it = m_handles.find(fileHandle);
    return it == m_handles.end() ? kDbDanglingHandle : it->second.handle();
  }
  // Counts a link that names nothing or an object of the wrong kind (the caller falls
  // back to the default).
  void danglingLink() { ++m_danglingLinks; }

  // The database is filled in place. Records and objects go in as they are read, while entities go
  // into block records through place().
  OdDbDatabase& m_db;
  DxfTokenizer m_t;
  size_t m_size;
  OdDrawingTextDecoder m_dec;
  bool m_defaultsMade = false;
  // Counts sections that were read through to ENDSEC. read() keeps the data it has when a break
  // comes only if this is at least 1.
  size_t m_sectionsDone = 0;
  // Repairs that may come once per entity, counted here and added to the read
  // statistics once at the end.
  size_t m_danglingLinks = 0, m_missingOwners = 0, m_missingLinetypes = 0, m_missingStyles = 0;

  // Maps a file handle to the database id of a remembered record or object. finish uses it for
  // dictionary entries and the various handle links. Only the first id given for a handle counts.
  std::unordered_map<uint64_t, OdDbObjectId> m_handles;
  // Block records whose group 340 names a layout. The link is converted to a database handle in
  // finish().
  std::vector<std::pair<OdDbBlockTableRecord*, uint64_t>>
      m_blockRecordLayouts;  // file's layout link

  // A dictionary's entries as key and file handle, kept in file order. A 3 group sets the key and
  // each following 350 or 360 pairs with it. Entries can name objects that come later, so they are
  // set in finish().
  struct PendingDict {
    OdDbDictionary* dict;
    uint64_t handle;
    std::vector<std::pair<std::string, uint64_t>> entries;
  };
  std::vector<PendingDict> m_dicts;
  bool m_sawRootDictionary = false;
  // A layout and the file handle of its block record. The handle becomes a database handle only in
  // finish().
  struct PendingLayout {
    OdDbLayout* layout;
    uint64_t blockHandle;
    uint64_t ownerHandle;
  };
  std::vector<PendingLayout> m_layouts;
  // Inserts, tables and dimensions name their blocks. The BLOCKS section may come after the
  // entities that use them, so the names are resolved in finish().
  std::vector<std::pair<DbInsert*, std::string>> m_pendingInserts;
  std::vector<std::pair<DbInsert*, std::string>> m_pendingTables;
  std::vector<std::pair<DbDimension*, std::string>> m_pendingDims;
  std::vector<std::pair<DbMLeader*, uint64_t>> m_pendingMLeaderBlocks;
  std::vector<std::pair<DbImage*, uint64_t>> m_pendingImages;
  // MTEXT columns before R2018: the first column's entity names the entities of the
  // others, which know nothing of the column layout themselves.
  std::vector<std::pair<DbMText*, std::vector<uint64_t>>> m_pendingColumns;
  // MTEXT entities by their own group 5 handle. The first column's 1005 handles are matched
  // against this map. The map is capped at 2^24 entries.
  std::unordered_map<uint64_t, DbMText*> m_mtexts;
  // Text styles that linetype dashes and dimension styles name by handle: the STYLE
  // table may come after them, so they are found once the file is read.
  std::vector<std::pair<OdDbLinetypeTableRecord*, std::pair<size_t, uint64_t>>> m_pendingDashStyles;
  std::vector<std::pair<OdDbDimStyleTableRecord*, uint64_t>> m_pendingDimStyleText;
  // The file path of each IMAGEDEF by its handle. finish() gives it to the images that link there.
  std::unordered_map<uint64_t, std::string> m_imageDefs;
  // Multiline styles by handle, and the multilines waiting for theirs (by handle or name).
  struct MLineStyle {
    std::string name;
    int16_t flags = 0;
    OdCmColor fill;
    std::vector<DbMLine::Element> elements;
  };
  std::unordered_map<uint64_t, MLineStyle> m_mlineStyles;
  struct PendingMLine {
    DbMLine* mline;
    uint64_t style;
    std::string name;
  };
  std::vector<PendingMLine> m_pendingMLines;

  // Set by ensureDefaults. initEntity, place, styleByName and linetypeByName fall back to these
  // records.
  OdDbLayerTableRecord* m_layer0 = nullptr;
  OdDbLinetypeTableRecord* m_ltByLayer = nullptr;
  OdDbLinetypeTableRecord* m_ltContinuous = nullptr;
  OdDbTextStyleTableRecord* m_standardStyle = nullptr;
  // A one-entry cache. Runs of entities on the same layer compare raw, undecoded bytes and skip
  // decoding and lookup.
  std::string m_lastLayerRaw;
  OdDbLayerTableRecord* m_lastLayer = nullptr;
  std::string m_lastLinetypeRaw;
  OdDbLinetypeTableRecord* m_lastLinetype = nullptr;
  OdDbBlockTableRecord* m_modelSpace = nullptr;
  OdDbBlockTableRecord* m_paperSpace = nullptr;
};

// ---------------------------------------------------------------------------------
// Top level

void DxfReader::read() {
  // A file that does not name its version is read as R12 text in ANSI_1252.
  m_db.header().acadver = "AC1009";
  try {
    // DxfFormatError comes from the tokenizer. When no section was complete, it propagates and
    // parseDxfData turns it into eBadDxfValue.
    readSections();
  } catch (const DxfFormatError&) {
    // Data broken after complete sections: reading ends there, keeping what was read.
    if (m_sectionsDone == 0) throw;
    m_db.readStats().repaired(
        "drawing data broken or cut short: reading ended there, what was read before kept");
  } catch (const OdError& e) {
    // Only a cut-off file or groups out of order after a complete section are recovered. For
    // example, data ending in the middle of ENTITIES after HEADER and TABLES keeps both. Other
    // codes, such as eBadDxfValue, still propagate.
    if (m_sectionsDone == 0 || (e.code() != eUnexpectedEndOfData && e.code() != eBadDxfSequence))
      throw;
    m_db.readStats().repaired(
        "drawing data broken or cut short: reading ended there, what was read before kept");
  }
  // Makes the default records for files that have none of the sections that create them, since the
  // flag makes a later call do nothing. finish() comes last because its links may point at
  // anything in the file.
  ensureDefaults();
  finish();
}

void DxfReader::readSections() {
  bool sectionOpen = false;
  // Each pass starts at a group 0 that opens a section or ends the file. Data that ends between
  // two sections ends the loop and keeps everything read.
  while (m_t.next()) {
    if (code() != 0) fail(eBadDxfSequence, "group outside a section");
    // Anything after EOF is not read.
    if (m_t.is("EOF")) break;
    if (!m_t.is("SECTION")) fail(eBadDxfSequence, "expected SECTION");
    need();
    if (code() != 2) fail(eBadDxfSequence, "section without a name");
    // The name is only compared before the section's reader moves the tokenizer on.
    std::string_view name = m_t.str();
    sectionOpen = true;
    if (name == "HEADER") {
      // HEADER is read without defaults. Its $HANDSEED must be known before ensureDefaults runs
      // for the first time.
      readHeader();
    } else if (name == "TABLES") {
      readTables();
    } else if (name == "BLOCKS") {
      // Layer 0, the ByLayer linetype, Standard and the two spaces must exist before entities take
      // them in initEntity and place.
      ensureDefaults();
      readBlocks();
    } else if (name == "ENTITIES") {
      ensureDefaults();
      readEntitiesSection();
    } else if (name == "OBJECTS") {
      ensureDefaults();
      readObjects();
    } else {
      skipSection();  // CLASSES, THUMBNAILIMAGE, ACDSDATA...
    }
    sectionOpen = false;
    // Counted only after the section's reader returned normally, so a section cut short does not
    // count.
    ++m_sectionsDone;
  }
  // A file whose last section is complete but lacks EOF is read as it is.
  if (sectionOpen) fail(eUnexpectedEndOfData, "drawing data ends inside a section");
}

void DxfReader::skipSection() {
  for (;;) {
    need();
    // The skipped section ends at its ENDSEC. An EOF inside it fails, as does data running out
    // through need().
    if (code() == 0 && m_t.is("ENDSEC")) return;
    if (code() == 0 && m_t.is("EOF")) fail(eUnexpectedEndOfData, "section without ENDSEC");
  }
}

void DxfReader::skip102Group() {
  // "{NAME" opens an application group that runs to "}"; anything else is one group.
  if (m_t.str().empty() || m_t.str()[0] != '{') return;
  for (;;) {
    need();
    if (code() == 0) {
      m_t.pushBack();
      return;
    }
    if (code() == 102) return;
  }
}

// ---------------------------------------------------------------------------------
// HEADER

void DxfReader::readHeader() {
  // Each variable begins with a 9 group naming it, and the groups up to the next 9 or 0 are its
  // values. Variables the header description knows are set through it; a few are taken by hand and
  // the rest are dropped.
  DbHeaderVars& h = m_db.header();
  std::string var;
  const DbHeaderDescription* described = nullptr;
  need();
  for (;;) {
    if (code() == 0) {
      if (m_t.is("ENDSEC")) break;
      fail(eBadDxfSequence, "unexpected group in HEADER");
    }
    if (code() == 9) {
      var.assign(m_t.str());
      // Null for a variable the description does not list. Its values then reach only the named
      // checks below.
      described = dbDescribedHeaderVariable(var);
      need();
      continue;
    }
    const int c = code();
    if (described) {
      const DbHeaderField& f = described->field;
      // The component index of a point comes from the group code's distance from the field's first
      // code, in steps of 10. With a first code of 10, code 20 gives k=1 and code 30 gives k=2.
      const int k = (c - f.dxfCode) / 10;
      const bool point = f.type == DbFieldType::Point2 || f.type == DbFieldType::Point3;
      // A field that is not a point takes whatever group follows its 9. A point takes only codes
      // 10 apart: for a 2D field, code 30 (k=2) and code 15 are both dropped.
      if (!point)
        apply(f, h, 0);
      else if (c >= f.dxfCode && (c - f.dxfCode) % 10 == 0 &&
               k < (f.type == DbFieldType::Point3 ? 3 : 2))
        apply(f, h, k);
    } else if (var == "$ACADVER" && c == 1) {
      // Both variables feed the decoder and may come in either order, so it is rebuilt from both
      // each time either arrives.
      h.acadver = std::string(m_t.str());
      applyCodePage();
    } else if (var == "$DWGCODEPAGE" && c == 3) {
      h.dwgCodePage = std::string(m_t.str());
      applyCodePage();
    } else if (var == "$TEXTSTYLE") {
      // These names are decoded with the code page known at this point in the header.
      h.textstyle = text();
    } else if (var == "$CLAYER") {
      h.clayer = text();
    } else if (var == "$DIMSTYLE") {
      h.dimstyle = text();
    } else if (var == "$HANDSEED") {
      // The next free handle of the file. ensureDefaults starts the records it makes from there.
      h.handseed = m_t.handle();
    }
    // The loop always holds a current group, and the 9 branch reads its own next group.
    need();
  }
}

void DxfReader::applyCodePage() {
  const std::string& ver = m_db.header().acadver;
  // AC1021 (2007) and later store UTF-8.
  m_dec.utf8 = ver.size() == 6 && ver.compare(0, 2, "AC") == 0 && ver >= "AC1021";
  // A code page name that maps to CP_UNDEFINED falls back to ANSI_1252.
  OdCodePageId cp = odCodePageFromName(m_db.header().dwgCodePage);
  m_dec.codePage = cp == CP_UNDEFINED ? CP_ANSI_1252 : cp;
}

// ---------------------------------------------------------------------------------
// TABLES

void DxfReader::readTables() {
  // Groups between tables are passed over. Each TABLE is named by its 2 group, which chooses the
  // reader for its entries.
  for (;;) {
    need();
    if (code() != 0) continue;
    if (m_t.is("ENDSEC")) break;
    if (m_t.is("TABLE")) {
      need();
      if (code() != 2) fail(eBadDxfSequence, "table without a name");
      std::string name(m_t.str());
      readTable(name);
      continue;
    }
    fail(eBadDxfSequence, "unexpected entry in TABLES");
  }
  // Runs after the file's own records, so only the defaults the tables lack are made.
  ensureDefaults();
}

void DxfReader::readTable(std::string_view tableName) {
  // Table header groups, then entries, then ENDTAB.
  skipToNextZero();
  for (;;) {
    // Each entry reader puts the 0 group that ends it back, so this reads that 0 again. An entry
    // of another type than its table is skipped.
    need();  // "0 <entry type>" or "0 ENDTAB"
    if (m_t.is("ENDTAB")) return;
    if (m_t.is("ENDSEC") || m_t.is("EOF")) fail(eBadDxfSequence, "table without ENDTAB");
    if (tableName == "LAYER" && m_t.is("LAYER")) {
      readLayer();
    } else if (tableName == "LTYPE" && m_t.is("LTYPE")) {
      readLinetype();
    } else if (tableName == "STYLE" && m_t.is("STYLE")) {
      readStyle();
    } else if (tableName == "VPORT" && m_t.is("VPORT")) {
      readVport();
    } else if (tableName == "DIMSTYLE" && m_t.is("DIMSTYLE")) {
      readDimStyle();
    } else if (tableName == "BLOCK_RECORD" && m_t.is("BLOCK_RECORD")) {
      readBlockRecord();
    } else {
      skipToNextZero();  // VIEW, UCS, APPID, and anything unknown
    }
  }
}

void DxfReader::readLayer() {
  auto rec = make<OdDbLayerTableRecord>();
  uint64_t handle = 0;
  std::string linetype;
  bool trueColor = false;
  for (;;) {
    need();
    switch (code()) {
      // The 0 group that begins the next entry is put back for readTable.
      case 0: m_t.pushBack(); goto done;
      case 5: handle = m_t.handle(); break;
      case 2: rec->setName(text()); break;
      case 70: rec->flags = int16(); break;
      case 62: {
        // A negative index turns the layer off. ByBlock (0) and ByLayer (256) have no meaning as a
        // layer's own colour and become 7. For example, -256 gives an off layer coloured 7.
        int64_t v = integer();
        rec->isOff = v < 0;
        int16_t idx = colorIndex(v);
        if (idx == 0 || idx == 256) idx = 7;
        rec->color.index = idx;
        break;
      }
      case 420:
        // A true colour keeps only the low 24 bits.
        rec->color.rgb = static_cast<int32_t>(integer() & 0xFFFFFF);
        trueColor = true;
        break;
      case 6: linetype = text(); break;
      case 290: rec->isPlottable = integer() != 0; break;
      case 370: rec->lineweight = int16(); break;
      case 102: skip102Group(); break;
      default: break;
    }
  }
done:
  (void)trueColor;
  // Bit 1 of the flags freezes the layer and bit 4 locks it.
  rec->isFrozen = (rec->flags & 1) != 0;
  rec->isLocked = (rec->flags & 4) != 0;
  // A layer without a name is dropped and its handle is not remembered.
  if (rec->name().empty()) return;
  // The linetype is looked up now, so it is found only when its LTYPE entry came earlier in the
  // file.
  OdDbLinetypeTableRecord* lt = linetype.empty() ? nullptr : m_db.findLinetype(linetype);
  rec->linetype = lt;  // filled with Continuous by ensureDefaults when missing
  remember(handle, m_db.addRecord(rec, handle));
}

void DxfReader::readLinetype() {
  auto rec = make<OdDbLinetypeTableRecord>();
  uint64_t handle = 0;
  size_t expected = 0;
  std::vector<std::pair<size_t, uint64_t>> dashStyles;  // dash, style handle
  for (;;) {
    need();
    switch (code()) {
      case 0: m_t.pushBack(); goto done;
      case 5: handle = m_t.handle(); break;
      case 2: rec->setName(text()); break;
      case 70: rec->flags = int16(); break;
      case 3: rec->description = text(); break;
      // The count is only checked against the data size. The dashes are built from the 49 groups
      // themselves.
      case 73: expected = checkedCount(integer()); break;
      case 40: rec->patternLength = real(); break;
      case 49:
        // Each 49 group begins a new dash. The groups that follow describe the last dash, and they
        // are ignored before any dash exists.
        rec->dashes.emplace_back();
        rec->dashes.back().length = real();
        break;
      case 74:
        if (!rec->dashes.empty()) rec->dashes.back().complexType = int16();
        break;
      case 75:
        if (!rec->dashes.empty()) rec->dashes.back().shapeNumber = int16();
        break;
      case 340:
        // A dash's text style is kept as the dash index and a file handle. STYLE may come after
        // LTYPE, so finish() resolves it.
        if (!rec->dashes.empty()) dashStyles.emplace_back(rec->dashes.size() - 1, m_t.handle());
        break;
      case 46:
        if (!rec->dashes.empty()) rec->dashes.back().scale = real();
        break;
      case 50:
        if (!rec->dashes.empty()) rec->dashes.back().rotation = angle();
        break;
      case 44:
        if (!rec->dashes.empty()) rec->dashes.back().offset.x = real();
        break;
      case 45:
        if (!rec->dashes.empty()) rec->dashes.back().offset.y = real();
        break;
      case 9:
        if (!rec->dashes.empty()) rec->dashes.back().text = text();
        break;
      case 102: skip102Group(); break;
      default: break;
    }
  }
done:
  (void)expected;
  // Without a positive total length, the absolute dash lengths are summed. For example, dashes 0.5
  // and -0.25 give 0.75.
  if (rec->patternLength <= 0.0) {
    double sum = 0.0;
    for (const auto& d : rec->dashes) sum += std::fabs(d.length);
    rec->patternLength = sum;
  }
  if (rec->name().empty()) return;
  const OdDbObjectId id = m_db.addRecord(rec, handle);
  remember(handle, id);
  // The dash styles are queued only when the id addRecord gave back resolves to this very record,
  // since their indices refer to this record's dashes.
  if (m_db.objectAs<OdDbLinetypeTableRecord>(id) == rec.get()) {
    for (const auto& ds : dashStyles)
      if (ds.second) m_pendingDashStyles.emplace_back(rec.get(), ds);
  }
}

void DxfReader::readStyle() {
  auto rec = make<OdDbTextStyleTableRecord>();
  uint64_t handle = 0;
  bool inAcadXData = false;
  for (;;) {
    need();
    switch (code()) {
      case 0: m_t.pushBack(); goto done;
      case 5: handle = m_t.handle(); break;
      case 2: rec->setName(text()); break;
      case 70: rec->flags = int16(); break;
      case 40: rec->textHeight = real(); break;
      case 41: rec->widthFactor = real(); break;
      case 50: rec->obliqueAngle = angle(); break;
      case 71: rec->generation = int16(); break;
      case 42: rec->lastHeight = real(); break;
      case 3: rec->fontFile = text(); break;
      case 4: rec->bigFontFile = text(); break;
      // Each 1001 starts the extended data of one application. Only inside ACAD does the first
      // 1000 string become the font family.
      case 1001: inAcadXData = m_t.is("ACAD"); break;
      case 1000:
        if (inAcadXData && rec->fontFamily.empty()) rec->fontFamily = text();
        break;
      case 102: skip102Group(); break;
      default: break;
    }
  }
done:
  // A width factor that is not positive would make the text vanish or mirror, so it becomes 1.
  if (rec->widthFactor <= 0.0) rec->widthFactor = 1.0;
  // Shape files (flag 1) have no name that entities use; keep them under a name of
  // their own so that linetypes can still refer to them by handle.
  if (rec->name().empty()) {
    // A shape file needs a handle to be kept. For example, handle 0x2A gives the name "*shape 42",
    // since the handle is written in decimal.
    if (!rec->isShapeFile() || handle == 0) return;
    rec->setName("*shape " + std::to_string(handle));
  }
  remember(handle, m_db.addRecord(rec, handle));
}

void DxfReader::readVport() {
  auto rec = make<OdDbViewportTableRecord>();
  uint64_t handle = 0;
  bool height45 = false;
  for (;;) {
    need();
    switch (code()) {
      case 0: m_t.pushBack(); goto done;
      case 5: handle = m_t.handle(); break;
      case 2: rec->setName(text()); break;
      case 70: rec->flags = int16(); break;
      case 10: rec->lowerLeft.x = real(); break;
      case 20: rec->lowerLeft.y = real(); break;
      case 11: rec->upperRight.x = real(); break;
      case 21: rec->upperRight.y = real(); break;
      case 12: rec->center.x = real(); break;
      case 22: rec->center.y = real(); break;
      case 16: rec->viewDirection.x = real(); break;
      case 26: rec->viewDirection.y = real(); break;
      case 36: rec->viewDirection.z = real(); break;
      case 17: rec->target.x = real(); break;
      case 27: rec->target.y = real(); break;
      case 37: rec->target.z = real(); break;
      case 40:
        // Group 45 wins over 40 in either order. A 40 after a 45 is ignored, and a 40 before one
        // is overwritten.
        if (!height45) rec->height = real();
        break;
      case 45:
        rec->height = real();
        height45 = true;
        break;
      case 41: rec->aspectRatio = real(); break;
      case 51: rec->twistAngle = angle(); break;
      case 102: skip102Group(); break;
      default: break;
    }
  }
done:
  if (rec->name().empty()) return;
  // Several "*Active" entries describe a split screen; the first is the current one.
  remember(handle, m_db.addRecord(rec, handle));
}

void DxfReader::readDimStyle() {
  auto rec = make<OdDbDimStyleTableRecord>();
  uint64_t handle = 0;
  uint64_t textStyleHandle = 0;
  for (;;) {
    need();
    switch (code()) {
      case 0: m_t.pushBack(); goto done;
      case 105: handle = m_t.handle(); break;  // DIMSTYLE keeps group 5 for DIMBLK
      case 2: rec->setName(text()); break;
      case 70: rec->flags = int16(); break;
      case 40: rec->dimscale = real(); break;
      case 41: rec->dimasz = real(); break;
      case 42: rec->dimexo = real(); break;
      case 44: rec->dimexe = real(); break;
      case 140: rec->dimtxt = real(); break;
      case 141: rec->dimcen = real(); break;
      case 142: rec->dimtsz = real(); break;
      case 144: rec->dimlfac = real(); break;
      case 147: rec->dimgap = real(); break;
      case 77: rec->dimtad = int16(); break;
      case 73: rec->dimtih = int16() != 0; break;
      case 74: rec->dimtoh = int16() != 0; break;
      case 90: rec->dimarcsym = int16(); break;
      case 271: rec->dimdec = int16(); break;
      // The dimension line, extension line and text colours are all kept as indexes.
      case 176: rec->dimclrd = OdCmColor::byIndex(colorIndex(integer())); break;
      case 177: rec->dimclre = OdCmColor::byIndex(colorIndex(integer())); break;
      case 178: rec->dimclrt = OdCmColor::byIndex(colorIndex(integer())); break;
      // In DIMSTYLE, group 5 carries the arrow block's name, which is why the handle comes from
      // 105.
      case 5: rec->dimblk = text(); break;
      case 340: textStyleHandle = m_t.handle(); break;
      case 102: skip102Group(); break;
      default: break;
    }
  }
done:
  if (rec->name().empty()) return;
  const OdDbObjectId id = m_db.addRecord(rec, handle);
  remember(handle, id);
  // Queued for finish() only when this record was the one stored, since the STYLE table may come
  // later.
  if (textStyleHandle && m_db.objectAs<OdDbDimStyleTableRecord>(id) == rec.get())
    m_pendingDimStyleText.emplace_back(rec.get(), textStyleHandle);
}

void DxfReader::readBlockRecord() {
  auto rec = make<OdDbBlockTableRecord>();
  uint64_t handle = 0, layoutHandle = 0;
  for (;;) {
    need();
    switch (code()) {
      case 0: m_t.pushBack(); goto done;
      case 5: handle = m_t.handle(); break;
      case 2: rec->setName(text()); break;
      // Group 70 of a block record is kept as its insert units.
      case 70: rec->insertUnits = int16(); break;
      case 340: layoutHandle = m_t.handle(); break;
      case 102: skip102Group(); break;
      default: break;
    }
  }
done:
  if (rec->name().empty()) return;
  OdDbObjectId id = m_db.addRecord(rec, handle);
  remember(handle, id);
  auto* stored = m_db.objectAs<OdDbBlockTableRecord>(id);
  // The layout link is converted to a database handle in finish(), once every layout has been
  // read.
  if (stored == rec.get() && layoutHandle) m_blockRecordLayouts.emplace_back(stored, layoutHandle);
}

void DxfReader::ensureDefaults() {
  if (m_defaultsMade) return;
  m_defaultsMade = true;
  // Records the file lacks take handles from the file's next free one on, so that the
  // objects read after them keep theirs.
  const uint64_t seed = m_db.header().handseed;
  // The file's seed is taken only when it is below 2^62 and above the database's next handle. For
  // example, seed 0x20 against a next handle of 0x10 moves the database on to 0x20.
  if (seed < (uint64_t(1) << 62) && seed > m_db.nextHandle()) m_db.takeHandle(seed);
  // Gives the default records, whether found in the tables or made now.
  const DbDefaultRecords d = m_db.ensureDefaultRecords();
  m_ltByLayer = d.byLayer;
  m_ltContinuous = d.continuous;
  m_layer0 = d.layer0;
  m_standardStyle = d.standardStyle;
  m_modelSpace = d.modelSpace;
  m_paperSpace = d.paperSpace;
}

// ---------------------------------------------------------------------------------
// Name resolution

OdDbLayerTableRecord* DxfReader::layerByName(std::string_view raw) {
  // The cache compares undecoded bytes, so the same name spelt the same way skips decoding and
  // lookup.
  if (m_lastLayer && raw == m_lastLayerRaw) return m_lastLayer;
  std::string name = m_dec.decode(raw);
  // An entity with an empty layer name goes on layer 0.
  OdDbLayerTableRecord* l = name.empty() ? m_layer0 : m_db.findLayer(name);
  // A layer is made only once. The next lookup of the same name finds the new record, so the
  // repair counts each layer once.
  if (!l) {
    // A layer that the tables do not list: made with default properties, as CAD
    // programs do when they audit such a file.
    auto rec = make<OdDbLayerTableRecord>();
    rec->setName(name);
    rec->linetype = m_ltContinuous;
    m_db.addRecord(rec);
    l = rec.get();
    m_db.readStats().repaired("layer missing from the layer table made with default properties");
  }
  m_lastLayerRaw.assign(raw);
  m_lastLayer = l;
  return l;
}

OdDbLinetypeTableRecord* DxfReader::linetypeByName(std::string_view raw) {
  // The cache also covers misses. Consecutive entities with the same unknown linetype count once,
  // while alternating unknown names count each time.
  if (m_lastLinetype && raw == m_lastLinetypeRaw) return m_lastLinetype;
  OdDbLinetypeTableRecord* lt = m_db.findLinetype(m_dec.decode(raw));
  if (!lt) {
    lt = m_ltByLayer;  // unknown linetype: drawn as the layer says
    ++m_missingLinetypes;
  }
  m_lastLinetypeRaw.assign(raw);
  m_lastLinetype = lt;
  return lt;
}

OdDbTextStyleTableRecord* DxfReader::styleByName(std::string_view raw) {
  // Uncached, so each entity naming an unknown style adds one to the count.
  OdDbTextStyleTableRecord* s = m_db.findTextStyle(m_dec.decode(raw));
  if (s) return s;
  ++m_missingStyles;
  return m_standardStyle;
}

OdDbBlockTableRecord* DxfReader::blockByName(const std::string& name, bool create) {
  // The key of the name is compared with the two R12 space names. Any other name is looked up as
  // the file spells it.
  std::string key = odDbNameKey(name);
  // Files written for R12 by later programs name the spaces $MODEL_SPACE, $PAPER_SPACE.
  std::string real = key == "$MODEL_SPACE"   ? "*Model_Space"
                     : key == "$PAPER_SPACE" ? "*Paper_Space"
                                             : name;
  if (auto* b = m_db.findBlock(real)) return b;
  // With create set, a missing block gets an empty record, so an insert of a block the file lacks
  // still has a target.
  if (!create) return nullptr;
  auto rec = make<OdDbBlockTableRecord>();
  rec->setName(real);
  m_db.addRecord(rec);
  return rec.get();
}

// ---------------------------------------------------------------------------------
// BLOCKS and ENTITIES

void DxfReader::readBlocks() {
  // Each pass handles one BLOCK header, its entities and ENDBLK. A missing ENDBLK throws
  // eBadDxfSequence outside readEntity, so read() handles it.
  for (;;) {
    need();
    if (code() != 0) fail(eBadDxfSequence, "unexpected group in BLOCKS");
    if (m_t.is("ENDSEC")) return;
    if (!m_t.is("BLOCK")) fail(eBadDxfSequence, "expected BLOCK");
    std::string name, xref, description;
    OdGePoint3d origin;
    int16_t flags = 0;
    for (;;) {
      need();
      bool stop = false;
      switch (code()) {
        case 0:
          m_t.pushBack();
          stop = true;
          break;
        case 2: name = text(); break;
        // Group 3 names the block only when no group 2 came first.
        case 3:
          if (name.empty()) name = text();
          break;
        case 70: flags = int16(); break;
        case 10: origin.x = real(); break;
        case 20: origin.y = real(); break;
        case 30: origin.z = real(); break;
        case 1: xref = text(); break;
        case 4: description = text(); break;
        case 102: skip102Group(); break;
        default: break;
      }
      if (stop) break;
    }
    // Takes the record that BLOCK_RECORD already made, or makes one. The BLOCK header's values are
    // then set on that record.
    OdDbBlockTableRecord* block = blockByName(name.empty() ? std::string("*Unnamed") : name, true);
    block->origin = origin;
    block->blockFlags = flags;
    if (!xref.empty()) block->xrefPath = xref;
    if (!description.empty()) block->description = description;
    // Entities up to ENDBLK.
    for (;;) {
      need();
      if (code() != 0) fail(eBadDxfSequence, "unexpected group in a block");
      if (m_t.is("ENDBLK")) {
        // Passes over ENDBLK's own groups.
        skipToNextZero();
        break;
      }
      if (m_t.is("ENDSEC") || m_t.is("BLOCK") || m_t.is("EOF"))
        fail(eBadDxfSequence, "block without ENDBLK");
      readEntity(block);
    }
  }
}

void DxfReader::readEntitiesSection() {
  // Each entity goes to the space that place() picks for it, since no block is given.
  for (;;) {
    need();
    if (code() != 0) fail(eBadDxfSequence, "unexpected group in ENTITIES");
    if (m_t.is("ENDSEC")) return;
    if (m_t.is("EOF") || m_t.is("SECTION")) fail(eUnexpectedEndOfData, "ENTITIES without ENDSEC");
    readEntity(nullptr);
  }
}

void DxfReader::initEntity(DbEntity& e) {
  // Set before any group is read, so an entity without 8 or 6 groups keeps layer 0 and ByLayer.
  e.layer = m_layer0;
  e.linetype = m_ltByLayer;
}

bool DxfReader::common(DbEntity& e, EntityContext& ctx) {
  // True means the group was taken here. A false result hands the group to the entity's own cases.
  switch (code()) {
    // Kept as the file gives it. Entity handles are not entered in m_handles.
    case 5: e.handle = m_t.handle(); return true;
    // Only the first 330 is the owner. Later 330 groups are taken and ignored.
    case 330:
      if (!ctx.ownerSeen) {
        ctx.owner = m_t.handle();
        ctx.ownerSeen = true;
      }
      return true;
    case 8: e.layer = layerByName(m_t.str()); return true;
    case 6: e.linetype = linetypeByName(m_t.str()); return true;
    case 62: e.color.index = colorIndex(integer()); return true;
    case 420: e.color.rgb = static_cast<int32_t>(integer() & 0xFFFFFF); return true;
    case 370: e.lineweight = int16(); return true;
    case 48: e.linetypeScale = real(); return true;
    // Group 60 is 0 for visible. Any other value hides the entity.
    case 60: e.visible = integer() == 0; return true;
    case 67: ctx.paperSpace = integer() != 0; return true;
    case 39: e.thickness = real(); return true;
    case 210: e.extrusion.x = real(); return true;
    case 220: e.extrusion.y = real(); return true;
    case 230: e.extrusion.z = real(); return true;
    case 440: e.transparency = transparencyFromRaw(integer()); return true;
    case 102: skip102Group(); return true;
    // Subclass markers carry no value of their own.
    case 100: return true;
    // Extended data groups (1000 and above) are taken and dropped. Every other code returns false
    // to the caller.
    default: return code() >= 1000;  // extended data: not kept
  }
}

void DxfReader::place(std::unique_ptr<DbEntity> e, const EntityContext& ctx,
                      OdDbBlockTableRecord* block) {
  // Entity readers that give nothing leave nothing to place.
  if (!e) return;
  if (!block) {
    // The ENTITIES section holds model space and the active paper space only, so an owner
    // link to any other block record (some writers give model space a mangled record
    // name such as "*U") does not move an entity out of its space.
    block = nullptr;
    // A null or missing owner leaves the choice to the group 67 flag. An owner handle that is not
    // in m_handles is counted as a missing owner.
    if (ctx.ownerSeen && ctx.owner) {
      auto it = m_handles.find(ctx.owner);
      // A handle that names something other than a block record gives null here, and the entity
      // falls back to group 67.
      if (it != m_handles.end())
        block = m_db.objectAs<OdDbBlockTableRecord>(it->second);
      else
        ++m_missingOwners;
    }
    // The owner is kept only when it is one of the two spaces or a record for which isLayout()
    // holds. An entity owned by an ordinary block record such as "B1" goes to the space that group
    // 67 names.
    if (block && block != m_modelSpace && block != m_paperSpace && !block->isLayout())
      block = nullptr;
    if (!block) block = ctx.paperSpace ? m_paperSpace : m_modelSpace;
  }
  block->entities.push_back(std::move(e));
}

bool DxfReader::nextOwnGroup(DbEntity& e, EntityContext& ctx, const DbEntityDescription* d,
                             bool use) {
  for (;;) {
    need();
    if (code() == 0) {
      m_t.pushBack();
      return false;
    }
    // A described field is tried before the common properties, so a code listed in both goes to
    // the description.
    if (int k = 0; d && use) {
      if (const DbField* f = d->byDxfCode(code(), k)) {
        apply(*f, e, k);
        continue;
      }
    }
    // Common groups are taken inside this loop. The caller's switch sees only the groups left
    // over.
    if (!common(e, ctx)) return true;
  }
}

// The group loop of an entity: its own groups go to the cases of the switch that follows.
#define ENTITY_LOOP(e, ctx) \
  while (nextOwnGroup(*(e), ctx)) switch (code())
// The same for an entity whose description gives some of its fields: a described field is
// set from its group while `use` holds, the others go to the hand-written cases.
#define DESCRIBED_ENTITY_LOOP(e, ctx, d, use) \
  while (nextOwnGroup(*(e), ctx, &(d), (use))) switch (code())

namespace {
// Entities that the reader knows and leaves out.
const std::unordered_set<std::string_view> kKnownSkipped = {
    "REGION",        "3DSOLID",
    "BODY",          "SURFACE",
    "PLANESURFACE",  "EXTRUDEDSURFACE",
    "LOFTEDSURFACE", "REVOLVEDSURFACE",
    "SWEPTSURFACE",  "NURBSURFACE",
    "MESH",          "SEQEND",
    "VERTEX",        "OLEFRAME",
    "LIGHT",         "HELIX",
    "SECTION",       "UNDERLAY",
    "PDFUNDERLAY",   "DWFUNDERLAY",
    "DGNUNDERLAY",   "SUN",
    "POINTCLOUD",
};

int hexDigit(char c) {
  // Gives -1 for any character that is not hexadecimal, which ends the conversion of that group.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// The proxy graphics of an entity: group 92 gives their size, the 310 groups right after
// it their bytes (hexadecimal in ASCII files). Other 310 groups (an ACAD_PROXY_ENTITY's
// own data, after 93) are not graphics.
std::unique_ptr<DbProxy> DxfReader::readProxy(std::string_view type, EntityContext& ctx) {
  auto e = std::make_unique<DbProxy>();
  initEntity(*e);
  e->className = std::string(type);
  bool inGraphics = false;
  int64_t declared = -1;
  ENTITY_LOOP(e, ctx) {
    case 92:
      // A positive size starts collecting only while no graphics are held. A later 92 cannot start
      // a second run.
      declared = integer();
      inGraphics = declared > 0 && e->graphics.empty();
      break;
    case 310:
      if (!inGraphics) break;
      // Binary DXF gives the bytes as they are.
      if (m_t.binary()) {
        const std::string_view v = m_t.str();
        e->graphics.insert(e->graphics.end(), v.begin(), v.end());
      } else {
        const std::string_view v = m_t.str();
        // Two digits make one byte. For example, "1A2" gives the byte 0x1A and drops the lone
        // digit, and a character that is not hexadecimal ends the group there.
        for (size_t i = 0; i + 1 < v.size(); i += 2) {
          const int hi = hexDigit(v[i]), lo = hexDigit(v[i + 1]);
          if (hi < 0 || lo < 0) break;
          e->graphics.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
      }
      // Once the declared size is reached, further 310 groups are not graphics.
      if (declared >= 0 && e->graphics.size() >= static_cast<uint64_t>(declared))
        inGraphics = false;
      break;
    // Any other group of the entity's own ends the run, so the 310 groups of its data after 93 are
    // not taken. Common groups never reach here.
    default: inGraphics = false; break;
  }
  // The graphics are trimmed to the declared size. With 5 declared and 6 bytes collected, 5 are
  // kept.
  if (declared >= 0 && e->graphics.size() > static_cast<uint64_t>(declared))
    e->graphics.resize(static_cast<size_t>(declared));
  return e;
}

void DxfReader::readEntity(OdDbBlockTableRecord* block) {
  try {
    readEntityOfType(block);
  } catch (const OdError& e) {
    // An entity whose groups come in an order that cannot be read (a hatch boundary
    // short of its counts...) is dropped; reading goes on at the next entity.
    if (e.code() != eBadDxfSequence) throw;
    m_db.readStats().repaired("entity with groups out of order dropped");
    // If the failed read stopped on a 0 group, that group begins the next entity and is put back.
    // Otherwise the rest of this entity is passed over. The partly read entity is discarded in
    // either case.
    if (code() == 0)
      m_t.pushBack();
    else
      skipToNextZero();
  }
}

void DxfReader::readEntityOfType(OdDbBlockTableRecord* block) {
  EntityContext ctx;
  std::unique_ptr<DbEntity> e;
  std::string_view type = m_t.str();
  const DbEntityDescription* d = dbDescribedEntity(type);
  // A plain kind that the description covers goes through readDescribed before any of the named
  // checks.
  if (d && d->plain)
    e = readDescribed(*d, ctx);
  else if (type == "LWPOLYLINE")
    e = readLwPolyline(ctx);
  else if (type == "TEXT")
    e = readText(DbEntityType::Text, ctx);
  else if (type == "INSERT" || type == "MINSERT")
    e = readInsert(ctx);
  else if (type == "POLYLINE")
    e = readPolyline(ctx);
  else if (type == "MTEXT")
    e = readMText(ctx);
  else if (type == "SPLINE")
    e = readSpline(ctx);
  else if (type == "SOLID")
    e = readSolid(DbEntityType::Solid, ctx);
  else if (type == "TRACE")
    e = readSolid(DbEntityType::Trace, ctx);
  else if (type == "3DFACE")
    e = readSolid(DbEntityType::Face3d, ctx);
  else if (type == "ATTDEF")
    e = readText(DbEntityType::AttDef, ctx);
  else if (type == "ATTRIB")
    e = readText(DbEntityType::Attrib, ctx);  // stray: kept as text
  else if (type == "DIMENSION" || type == "ARC_DIMENSION") {
    auto dim = readDimension(ctx);
    // An arc-length dimension is a dimension with its arc part marked.
    dim->arcLength = type == "ARC_DIMENSION";
    e = std::move(dim);
  } else if (type == "LEADER")
    e = readLeader(ctx);
  else if (type == "MULTILEADER" || type == "MLEADER")
    e = readMLeader(ctx);
  else if (type == "HATCH")
    e = readHatch(ctx);
  else if (type == "IMAGE")
    e = readImage(DbEntityType::Image, ctx);
  else if (type == "WIPEOUT")
    e = readImage(DbEntityType::Wipeout, ctx);
  else if (type == "VIEWPORT")
    e = readViewport(ctx);
  else if (type == "MLINE")
    e = readMLine(ctx);
  else if (type == "TOLERANCE")
    e = readTolerance(ctx);
  else if (type == "SHAPE")
    e = readShape(ctx);
  else if (type == "OLE2FRAME")
    e = readOle2Frame(ctx);
  else if (type == "ACAD_TABLE") {
    // A table shows its anonymous block, placed like a block reference.
    auto table = readTable(ctx);
    // A table with neither a block name nor usable cells counts as skipped.
    if (!table) {
      m_db.readStats().skippedByType[std::string(type)]++;
      return;
    }
    e = std::move(table);
  } else if (type == "ACAD_PROXY_ENTITY" || !kKnownSkipped.count(type)) {
    // Kept for the graphics that stand for it; an unknown class without any is dropped.
    if (type != "ACAD_PROXY_ENTITY") m_db.readStats().unknownEntities++;
    auto proxy = readProxy(type, ctx);
    if (proxy->graphics.empty()) {
      m_db.readStats().skippedByType[std::string(type)]++;
      return;
    }
    e = std::move(proxy);
  } else {
    // Known kinds the model does not hold are counted by type and their groups are passed over.
    m_db.readStats().skippedByType[std::string(type)]++;
    skipToNextZero();
    return;
  }
  // Places the entity in `block`, or in the space that its groups name.
  place(std::move(e), ctx, block);
}

std::unique_ptr<DbEntity> DxfReader::readDescribed(const DbEntityDescription& d,
                                                   EntityContext& ctx) {
  std::unique_ptr<DbEntity> e = d.make(d.type);
  initEntity(*e);
  for (;;) {
    need();
    if (code() == 0) {
      m_t.pushBack();
      break;
    }
    int k = 0;
    // A described field wins over the common properties. A group that neither takes is dropped.
    if (const DbField* f = d.byDxfCode(code(), k))
      apply(*f, *e, k);
    else
      common(*e, ctx);
  }
  return e;
}

std::unique_ptr<DbEntity> DxfReader::readLwPolyline(EntityContext& ctx) {
  auto e = std::make_unique<DbPolyline>();
  e->kind = DbPolyline::Kind::Lightweight;
  initEntity(*e);
  ENTITY_LOOP(e, ctx) {
    case 90: {
      // The count only sizes the reserve, which is capped at one vertex per 64 bytes. A 6400-byte
      // file reserves at most 100, whatever count it gives.
      size_t n = checkedCount(integer());
      e->vertices.reserve(std::min<size_t>(n, m_size / 64));
      break;
    }
    case 70:
      e->flags = int16();
      e->closed = (e->flags & 1) != 0;
      break;
    case 43: e->constantWidth = real(); break;
    case 38: e->elevation = real(); break;
    // Each 10 group begins a vertex. The groups 20, 40, 41 and 42 set the last vertex, and they
    // are ignored before the first one.
    case 10:
      e->vertices.emplace_back();
      e->vertices.back().point.x = real();
      break;
    case 20:
      if (!e->vertices.empty()) e->vertices.back().point.y = real();
      break;
    case 40:
      if (!e->vertices.empty()) e->vertices.back().startWidth = real();
      break;
    case 41:
      if (!e->vertices.empty()) e->vertices.back().endWidth = real();
      break;
    case 42:
      if (!e->vertices.empty()) e->vertices.back().bulge = real();
      break;
    default: break;
  }
  // Lightweight vertices are 2D, so the polyline's elevation becomes their Z.
  for (auto& v : e->vertices) v.point.z = e->elevation;
  return e;
}

std::unique_ptr<DbEntity> DxfReader::readPolyline(EntityContext& ctx) {
  auto e = std::make_unique<DbPolyline>();
  initEntity(*e);
  ENTITY_LOOP(e, ctx) {
    case 30: e->elevation = real(); break;
    case 70: e->flags = int16(); break;
    case 40: e->defaultStartWidth = real(); break;
    case 41: e->defaultEndWidth = real(); break;
    case 71: e->meshM = static_cast<int>(checkedCount(integer())); break;
    case 72: e->meshN = static_cast<int>(checkedCount(integer())); break;
    case 75: e->curveType = int16(); break;
    default: break;
  }
  const int16_t f = e->flags;
  // The flags are tested in order: 64 gives a polyface mesh, 16 a polygon mesh and 8 a 3D
  // polyline. For example, flags 72 (64|8) give a polyface mesh.
  if (f & 64)
    e->kind = DbPolyline::Kind::PolyfaceMesh;
  else if (f & 16)
    e->kind = DbPolyline::Kind::PolygonMesh;
  else if (f & 8)
    e->kind = DbPolyline::Kind::Poly3d;
  else
    e->kind = DbPolyline::Kind::Simple2d;
  e->closed = (f & 1) != 0;
  e->closedN = (f & 32) != 0;
  // Vertices up to SEQEND.
  for (;;) {
    need();
    // After a POLYLINE's own groups, only group 0 records (VERTEX or SEQEND) may follow.
    if (code() != 0) fail(eBadDxfSequence, "unexpected group after POLYLINE");
    if (m_t.is("SEQEND")) {
      skipToNextZero();
      break;
    }
    if (!m_t.is("VERTEX")) {
      m_t.pushBack();  // a polyline without SEQEND ends at the next entity
      break;
    }
    DbPolylineVertex v;
    // A vertex starts with the polyline's default widths, so its own 40 and 41 override them only
    // when present.
    v.startWidth = e->defaultStartWidth;
    v.endWidth = e->defaultEndWidth;
    std::array<int32_t, 4> face{0, 0, 0, 0};
    EntityContext vctx;
    // A vertex's common groups (layer, handle, owner) are read into the scratch entity and its
    // context, and then dropped.
    DbLine scratch;  // takes the vertex's own common properties
    ENTITY_LOOP(&scratch, vctx) {
      case 10: v.point.x = real(); break;
      case 20: v.point.y = real(); break;
      case 30: v.point.z = real(); break;
      case 40: v.startWidth = real(); break;
      case 41: v.endWidth = real(); break;
      case 42: v.bulge = real(); break;
      case 70: v.flags = int16(); break;
      case 71: face[0] = static_cast<int32_t>(integer()); break;
      case 72: face[1] = static_cast<int32_t>(integer()); break;
      case 73: face[2] = static_cast<int32_t>(integer()); break;
      case 74: face[3] = static_cast<int32_t>(integer()); break;
      default: break;
    }
    // In a polyface mesh, flag 128 without 64 marks a face record with 71–74 indices. Flag 16
    // vertices are dropped and all others are kept. For example, flags 192 give a vertex and flags
    // 128 give a face.
    if (e->kind == DbPolyline::Kind::PolyfaceMesh && (v.flags & 128) && !(v.flags & 64)) {
      e->faces.push_back(face);
    } else if (!(v.flags & 16)) {
      // A 2D polyline's vertices take the polyline's elevation as Z.
      if (e->kind == DbPolyline::Kind::Simple2d) v.point.z = e->elevation;
      e->vertices.push_back(v);
    }
  }
  return e;
}

std::unique_ptr<DbEntity> DxfReader::readSpline(EntityContext& ctx) {
  auto e = std::make_unique<DbSpline>();
  initEntity(*e);
  ENTITY_LOOP(e, ctx) {
    case 70: e->flags = int16(); break;
    case 71: e->degree = int16(); break;
    // The knot, control and fit counts are only checked. The lists are built from the groups
    // themselves.
    case 72: checkedCount(integer()); break;
    case 73: checkedCount(integer()); break;
    case 74: checkedCount(integer()); break;
    case 42: e->knotTolerance = real(); break;
    case 43: e->controlTolerance = real(); break;
    case 44: e->fitTolerance = real(); break;
    case 12: e->startTangent.x = real(); break;
    case 22: e->startTangent.y = real(); break;
    case 32: e->startTangent.z = real(); break;
    case 13: e->endTangent.x = real(); break;
    case 23: e->endTangent.y = real(); break;
    case 33: e->endTangent.z = real(); break;
    case 40: e->knots.push_back(real()); break;
    case 41: e->weights.push_back(real()); break;
    case 10:
      e->controlPoints.emplace_back();
      e->controlPoints.back().x = real();
      break;
    case 20:
      if (!e->controlPoints.empty()) e->controlPoints.back().y = real();
      break;
    case 30:
      if (!e->controlPoints.empty()) e->controlPoints.back().z = real();
      break;
    case 11:
      e->fitPoints.emplace_back();
      e->fitPoints.back().x = real();
      break;
    case 21:
      if (!e->fitPoints.empty()) e->fitPoints.back().y = real();
      break;
    case 31:
      if (!e->fitPoints.empty()) e->fitPoints.back().z = real();
      break;
    default: break;
  }
  // The 210–230 groups that common() stores as the extrusion are the spline's normal. The
  // extrusion is reset to Z.
  e->normal = e->extrusion;
  e->extrusion = OdGeVector3d::kZAxis();
  // A degree outside 1–25 becomes 3.
  if (e->degree < 1 || e->degree > 25) e->degree = 3;
  // Weights are kept only when there is one per control point.
  if (!e->weights.empty() && e->weights.size() != e->controlPoints.size()) e->weights.clear();
  return e;
}

std::unique_ptr<DbEntity> DxfReader::readSolid(DbEntityType type, EntityContext& ctx) {
  auto e = std::make_unique<DbSolid>(type);
  initEntity(*e);
  bool has4 = false;
  ENTITY_LOOP(e, ctx) {
    case 10: e->corners[0].x = real(); break;
    case 20: e->corners[0].y = real(); break;
    case 30: e->corners[0].z = real(); break;
    case 11: e->corners[1].x = real(); break;
    case 21: e->corners[1].y = real(); break;
    case 31: e->corners[1].z = real(); break;
    case 12: e->corners[2].x = real(); break;
    case 22: e->corners[2].y = real(); break;
    case 32: e->corners[2].z = real(); break;
    case 13:
      e->corners[3].x = real();
      has4 = true;
      break;
    case 23:
      e->corners[3].y = real();
      has4 = true;
      break;
    case 33: e->corners[3].z = real(); break;
    case 70: e->invisibleEdges = int16(); break;
    default: break;
  }
  // With only three corners given (neither 13 nor 23 seen), the fourth repeats the third, as for a
  // triangle.
  if (!has4) e->corners[3] = e->corners[2];
  return e;
}

std::unique_ptr<DbText> DxfReader::readText(DbEntityType type, EntityContext& ctx) {
  auto e = std::make_unique<DbText>(type);
  initEntity(*e);
  e->style = m_standardStyle;
  const bool attribute = type != DbEntityType::Text;
  bool embedded = false;
  // The description is looked up once and shared by every later call.
  static const DbEntityDescription& d = *dbDescribedEntity(DbEntityType::Text);
  // After group 101, the embedded multiline text's groups reach neither the described fields nor
  // the cases below.
  DESCRIBED_ENTITY_LOOP(e, ctx, d, !embedded) {
    case 101: embedded = true; break;  // embedded multiline text follows: not kept
    case 1:
      if (!embedded) e->text = text();
      break;
    case 10:
      if (!embedded) e->position.x = real();
      break;
    case 20:
      if (!embedded) e->position.y = real();
      break;
    case 30:
      if (!embedded) e->position.z = real();
      break;
    case 11:
      if (!embedded) {
        e->alignPoint.x = real();
        e->hasAlignPoint = true;
      }
      break;
    case 21:
      if (!embedded) e->alignPoint.y = real();
      break;
    case 31:
      if (!embedded) e->alignPoint.z = real();
      break;
    case 7:
      if (!embedded) e->style = styleByName(m_t.str());
      break;
    case 73:
      // Plain text keeps vertical alignment in 73, while attributes and definitions keep it in 74.
      if (!embedded && !attribute) e->vAlign = int16();
      break;
    case 74:
      if (!embedded && attribute) e->vAlign = int16();
      break;
    case 2:
      if (!embedded && attribute) e->tag = text();
      break;
    case 3:
      if (!embedded && type == DbEntityType::AttDef) e->prompt = text();
      break;
    case 70:
      if (!embedded && attribute) e->attributeFlags = int16();
      break;
    default: break;
  }
  // A width factor that is not positive, whether from the file or not set, becomes 1.
  if (e->widthFactor <= 0.0) e->widthFactor = 1.0;
  return e;
}

std::unique_ptr<DbEntity> DxfReader::readMText(EntityContext& ctx) {
  auto e = std::make_unique<DbMText>();
  initEntity(*e);
  e->style = m_standardStyle;
  // The chunks are joined first and decoded once, after the last group.
  std::string raw;  // the text in chunks (3...) and its last part (1), still undecoded
  bool hasDirection = false;
  double rotation = 0.0;
  bool embedded = false;
  static const DbEntityDescription& d = *dbDescribedEntity(DbEntityType::MText);
  int xkey = 0;                  // the column property that an ACAD extended-data pair names next
  std::vector<uint64_t> linked;  // the entities of the further columns
  for (;;) {
    need();
    if (code() == 0) {
      m_t.pushBack();
      break;
    }
    // Columns before R2018: pairs of a 1070 code number and its value in the ACAD
    // extended data.
    if (code() == 1070 || code() == 1040) {
      // Pairs read as a key and then a value. For example, 1070 76 then 1070 3 sets columnCount to
      // 3. A 1070 that is not one of the listed keys is ignored while no key is pending.
      const double v = code() == 1070 ? static_cast<double>(int16()) : real();
      if (xkey == 0) {
        if (code() == 1070 && (v == 75 || v == 76 || v == 48 || v == 49 || v == 46))
          xkey = static_cast<int>(v);
      } else {
        if (xkey == 75)
          e->columnType = static_cast<int16_t>(v);
        else if (xkey == 76)
          e->columnCount = static_cast<int16_t>(v);
        else if (xkey == 48)
          e->columnWidth = v;
        else if (xkey == 49)
          e->columnGutter = v;
        else
          e->columnHeight = v;
        xkey = 0;
      }
      continue;
    }
    if (code() == 1005) {
      // At most 1000 handles of further columns are kept.
      if (linked.size() < 1000) linked.push_back(m_t.handle());
      continue;
    }
    // Any other extended data group cancels a pending key.
    if (code() >= 1000) {
      xkey = 0;
      continue;
    }
    // Until group 101, the description takes its codes first. After it, the same codes belong to
    // the embedded column data.
    if (int k = 0; !embedded) {
      if (const DbField* f = d.byDxfCode(code(), k)) {
        apply(*f, static_cast<DbEntity&>(*e), k);
        continue;
      }
    }
    if (common(*e, ctx)) continue;
    switch (code()) {
      case 101: embedded = true; break;
      // Columns from R2018 on: the embedded object (before it, the description reads the
      // groups of these codes).
      case 41: e->columnHeight = real(); break;
      case 46:
        if (!embedded)
          e->columnHeight = real();
        else if (e->columnHeights.size() < 1000)
          e->columnHeights.push_back(real());
        break;
      case 71: e->columnType = int16(); break;
      case 72: e->columnCount = int16(); break;
      case 44: e->columnWidth = real(); break;
      // Before 101, group 45 is the background scale. Inside the embedded object, it is the column
      // gutter.
      case 45:
        if (embedded)
          e->columnGutter = real();
        else
          e->backgroundScale = real();
        break;
      case 3:
        if (!embedded) raw.append(m_t.str());
        break;
      case 1:
        if (!embedded) raw.append(m_t.str());
        break;
      case 11:
        if (!embedded) {
          e->xDirection.x = real();
          hasDirection = true;
        }
        break;
      case 21:
        if (!embedded) e->xDirection.y = real();
        break;
      case 31:
        if (!embedded) e->xDirection.z = real();
        break;
      case 50:
        if (!embedded) rotation = angle();
        break;
      case 7:
        if (!embedded) e->style = styleByName(m_t.str());
        break;
      case 90:
        if (!embedded) e->backgroundFlags = static_cast<int32_t>(integer());
        break;
      case 63:
        if (!embedded) e->backgroundColor.index = colorIndex(integer());
        break;
      case 421:
        if (!embedded) e->backgroundColor.rgb = static_cast<int32_t>(integer() & 0xFFFFFF);
        break;
      default: break;
    }
  }
  e->text = m_dec.decode(raw);
  if (!hasDirection) {
    // Rotation in the plane of the extrusion; for the usual Z extrusion this is the
    // world X axis turned by the angle.
    e->xDirection = {std::cos(rotation), std::sin(rotation), 0.0};
  }
  // An attachment outside 1–9 becomes 1, top left.
  if (e->attachment < 1 || e->attachment > 9) e->attachment = 1;
  // Only MTEXT with a handle can be found as a further column.
  if (e->handle && m_mtexts.size() < (size_t{1} << 24)) m_mtexts[e->handle] = e.get();
  // Handles are kept only when the ACAD data gave a column type greater than 0.
  if (!linked.empty() && e->columnType > 0)
    m_pendingColumns.emplace_back(e.get(), std::move(linked));
  return e;
}

std::unique_ptr<DbEntity> DxfReader::readInsert(EntityContext& ctx) {
  auto e = std::make_unique<DbInsert>();
  initEntity(*e);
  std::string blockName;
  static const DbEntityDescription& d = *dbDescribedEntity(DbEntityType::Insert);
  DESCRIBED_ENTITY_LOOP(e, ctx, d, true) {
    case 2: blockName = text(); break;
    case 41: e->scale.x = real(); break;
    case 42: e->scale.y = real(); break;
    case 43: e->scale.z = real(); break;
    // Column and row counts of 0 or less become 1, so a plain INSERT counts as a 1×1 array.
    case 70: e->columns = std::max<int>(1, int16()); break;
    case 71: e->rows = std::max<int>(1, int16()); break;
    default: break;
  }
  // Attributes up to SEQEND.
  need();
  if (code() == 0 && m_t.is("ATTRIB")) {
    for (;;) {
      if (code() != 0) fail(eBadDxfSequence, "unexpected group after an attribute");
      if (m_t.is("SEQEND")) {
        skipToNextZero();
        break;
      }
      // An insert without SEQEND ends at the first entity that is not an attribute.
      if (!m_t.is("ATTRIB")) {
        m_t.pushBack();
        break;
      }
      EntityContext actx;
      // An attribute's owner and space groups go to its own context. Attributes stay inside the
      // insert and are not placed.
      e->attributes.push_back(readText(DbEntityType::Attrib, actx));
      need();
    }
  } else {
    m_t.pushBack();
  }
  // The block is resolved by name in finish(), and a missing one is created empty.
  m_pendingInserts.emplace_back(e.get(), std::move(blockName));
  return e;
}

std::unique_ptr<DbInsert> DxfReader::readTable(EntityContext& ctx) {
  auto e = std::make_unique<DbInsert>();
  initEntity(*e);
  auto t = std::make_unique<DbTableLayout>();
  std::string blockName;
  // Only the first position (10/20/30) before the table part counts. A 31 group ends taking the
  // direction from 11 and 21.
  bool placed = false, turned = false, inTable = false;
  // The default direction (1, 0) gives rotation 0.
  double dx = 1, dy = 0;
  size_t rows = 0, columns = 0, wanted = 0;
  bool tableHeight = false, tableAlignment = false, tableStyle = false;
  DbTableLayout::Cell* cell = nullptr;
  std::string chunks;  // a cell's text before its last piece
  // A finite, non-negative size; anything else is 0.
  auto size = [&](double v) { return std::isfinite(v) && v > 0 && v < 1e12 ? v : 0.0; };
  for (;;) {
    need();
    if (code() == 0) {
      m_t.pushBack();
      break;
    }
    // Group 100 AcDbTable begins the table part. The group still goes on to common().
    if (code() == 100 && m_t.is("AcDbTable")) inTable = true;
    if (common(*e, ctx)) continue;
    if (code() == 171) {
      // A cell begins; cells past rows x columns are read over.
      cell = t->cells.size() < wanted ? &t->cells.emplace_back() : nullptr;
      chunks.clear();
      continue;
    }
    if (cell) {
      switch (code()) {
        case 173: cell->covered = integer() != 0; break;
        case 175:
          cell->spanColumns = static_cast<int>(std::clamp<int64_t>(integer(), 1, 1 << 16));
          break;
        case 176:
          cell->spanRows = static_cast<int>(std::clamp<int64_t>(integer(), 1, 1 << 16));
          break;
        case 2:
        case 3:
        // Text pieces in 2, 3 and 303 are joined, and a 1 or 302 adds the last piece. For example,
        // 3 "Hel" then 1 "lo" gives "Hello". Only the first finished text of a cell is kept.
        case 303: chunks += text(); break;
        case 1:
        case 302:
          if (cell->text.empty()) cell->text = chunks + text();
          chunks.clear();
          break;
        case 7: cell->textStyle = m_db.findTextStyle(text()); break;
        case 140: cell->textHeight = size(real()); break;
        case 170: cell->alignment = int16(); break;
        case 289: cell->topBorder = integer() != 0; break;
        case 285: cell->rightBorder = integer() != 0; break;
        case 286: cell->bottomBorder = integer() != 0; break;
        case 288: cell->leftBorder = integer() != 0; break;
        default: break;
      }
      continue;
    }
    if (code() == 280 || code() == 342 || code() == 343) inTable = true;
    // A count of rows or columns: a wrong one loses the cells, not the drawing.
    auto count = [&] { return static_cast<size_t>(std::clamp<int64_t>(integer(), 0, 1 << 16)); };
    switch (code()) {
      case 11:
        if (!turned) dx = real();
        break;
      case 21:
        if (!turned) dy = real();
        break;
      case 31: turned = true; break;
      case 91: rows = count(); break;
      case 92: columns = count(); break;
      case 141:
        // Heights and widths beyond the counts read so far are dropped, so the counts must come
        // before them.
        if (t->rowHeights.size() < rows) t->rowHeights.push_back(size(real()));
        break;
      case 142:
        if (t->columnWidths.size() < columns) t->columnWidths.push_back(size(real()));
        break;
      default:
        // Before the table part, group 2 is the anonymous block's name and 10/20/30 give its
        // position.
        if (!inTable) {
          switch (code()) {
            case 2: blockName = text(); break;
            case 10:
              if (!placed) e->position.x = real();
              break;
            case 20:
              if (!placed) e->position.y = real();
              break;
            case 30:
              if (!placed) e->position.z = real();
              placed = true;
              break;
            default: break;
          }
          break;
        }
        switch (code()) {
          case 70: t->flowsUp = integer() == 1; break;
          case 40: t->horizontalMargin = size(real()); break;
          case 41: t->verticalMargin = size(real()); break;
          // The table's own text values (the first of each, for its data cells).
          case 7:
            if (!tableStyle) t->textStyle = m_db.findTextStyle(text());
            tableStyle = true;
            break;
          case 140:
            // Only the first 140 of the table decides. When it is not positive, the default height
            // stays and later 140 groups are ignored.
            if (!tableHeight && size(real()) > 0) t->textHeight = size(real());
            tableHeight = true;
            break;
          case 170:
            if (!tableAlignment) t->alignment = int16();
            tableAlignment = true;
            break;
          default: break;
        }
        break;
    }
    if (code() == 91 || code() == 92)
      wanted = rows * columns <= (size_t{1} << 20) ? rows * columns : 0;
  }
  // The direction gives the rotation. For example, (0, 1) gives π/2.
  if (std::isfinite(dx) && std::isfinite(dy) && (dx != 0 || dy != 0))
    e->rotation = std::atan2(dy, dx);
  // Cells are kept only when there is one height per row and one width per column. Cells that the
  // file did not give are filled with defaults up to rows × columns.
  const bool hasCells = rows > 0 && columns > 0 && rows * columns <= (size_t{1} << 20) &&
                        t->rowHeights.size() == rows && t->columnWidths.size() == columns;
  if (hasCells) {
    t->cells.resize(rows * columns);
    e->table = std::move(t);
  }
  // With neither a block nor cells, there is nothing to draw and the caller counts the table as
  // skipped.
  if (blockName.empty() && !hasCells) return nullptr;
  // Without cells the block stands in even when missing (drawn empty); with them, a
  // missing block leaves the cells to draw the table.
  m_pendingTables.emplace_back(e.get(), std::move(blockName));
  return e;
}

std::unique_ptr<DbDimension> DxfReader::readDimension(EntityContext& ctx) {
  auto e = std::make_unique<DbDimension>();
  initEntity(*e);
  std::string blockName;
  // The style overrides in the entity's extended data: application "ACAD", the string
  // "DSTYLE", then between braces pairs of a variable's group code (1070) and its value.
  enum { None, Acad, Dstyle, Pairs } xdata = None;
  int16_t pendingVar = -1;
  bool arcPart = false;
  for (;;) {
    need();
    if (code() == 0) {
      m_t.pushBack();
      break;
    }
    if (code() >= 1000) {
      const int c = code();
      if (c == 1001) {
        xdata = m_t.is("ACAD") ? Acad : None;
      } else if (xdata == Acad && c == 1000) {
        xdata = m_t.is("DSTYLE") ? Dstyle : Acad;
      } else if (xdata == Dstyle && c == 1002 && m_t.is("{")) {
        xdata = Pairs;
        pendingVar = -1;
      } else if (xdata == Pairs) {
        if (c == 1002) {
          xdata = Acad;
        } else if (pendingVar < 0 && c == 1070) {
          // The variable's group code waits here for the value that follows it.
          pendingVar = int16();
        } else {
          if (c == 1040 || c == 1070 || c == 1071)
            e->styleOverrides.emplace_back(pendingVar, real());
          pendingVar = -1;
        }
      }
      continue;
    }
    // Each subclass marker sets or clears the arc part, so the arc meanings apply only inside
    // AcDbArcDimension.
    if (code() == 100) arcPart = m_t.is("AcDbArcDimension");
    if (common(*(e), ctx)) continue;
    if (arcPart) {
      // The arc part reuses some of the common dimension's group codes.
      switch (code()) {
        // `continue` here goes on with the group loop, so these codes do not reach the general
        // cases below.
        case 70: e->partial = int16() != 0; continue;
        case 71: e->hasLeader = int16() != 0; continue;
        case 40: e->arcStart = real(); continue;
        case 41: e->arcEnd = real(); continue;
        case 16: e->leader1.x = real(); continue;
        case 26: e->leader1.y = real(); continue;
        case 36: e->leader1.z = real(); continue;
        case 17: e->leader2.x = real(); continue;
        case 27: e->leader2.y = real(); continue;
        case 37: e->leader2.z = real(); continue;
        default: break;
      }
    }
    switch (code()) {
      case 2: blockName = text(); break;
      case 3: {
        e->dimStyle = m_db.findDimStyle(text());
        break;
      }
      case 1: e->textOverride = text(); break;
      case 70: e->dimType = int16(); break;
      case 71: e->attachment = int16(); break;
      case 42: e->measurement = real(); break;
      case 50: e->rotation = angle(); break;
      case 52: e->obliqueAngle = angle(); break;
      case 53: e->textRotation = angle(); break;
      case 10: e->definitionPoint.x = real(); break;
      case 20: e->definitionPoint.y = real(); break;
      case 30: e->definitionPoint.z = real(); break;
      case 11: e->textMidPoint.x = real(); break;
      case 21: e->textMidPoint.y = real(); break;
      case 31: e->textMidPoint.z = real(); break;
      case 12: e->insertionPoint.x = real(); break;
      case 22: e->insertionPoint.y = real(); break;
      case 32: e->insertionPoint.z = real(); break;
      case 13: e->defPoint2.x = real(); break;
      case 23: e->defPoint2.y = real(); break;
      case 33: e->defPoint2.z = real(); break;
      case 14: e->defPoint3.x = real(); break;
      case 24: e->defPoint3.y = real(); break;
      case 34: e->defPoint3.z = real(); break;
      case 15: e->defPoint4.x = real(); break;
      case 25: e->defPoint4.y = real(); break;
      case 35: e->defPoint4.z = real(); break;
      case 16: e->defPoint5.x = real(); break;
      case 26: e->defPoint5.y = real(); break;
      case 36: e->defPoint5.z = real(); break;
      default: break;
    }
  }
  // With no 3 group, or a style name that is not found, the Standard style is looked up instead.
  if (!e->dimStyle) e->dimStyle = m_db.findDimStyle("Standard");
  // Unlike an insert, a dimension whose block is missing is not given a new block in finish().
  if (!blockName.empty()) m_pendingDims.emplace_back(e.get(), std::move(blockName));
  return e;
}

std::unique_ptr<DbEntity> DxfReader::readLeader(EntityContext& ctx) {
  auto e = std::make_unique<DbLeader>();
  initEntity(*e);
  ENTITY_LOOP(e, ctx) {
    case 3: e->dimStyle = m_db.findDimStyle(text()); break;
    case 71: e->hasArrowhead = integer() != 0; break;
    case 72: e->splinePath = integer() != 0; break;
    case 73: e->annotationType = int16(); break;
    case 75: e->hasHookline = integer() != 0; break;
    case 40: e->textHeight = real(); break;
    case 41: e->textWidth = real(); break;
    case 76: checkedCount(integer()); break;
    // Each 10 group begins a vertex of the leader's path. The 20 and 30 groups that follow set the
    // last vertex.
    case 10:
      e->vertices.emplace_back();
      e->vertices.back().x = real();
      break;
    case 20:
      if (!e->vertices.empty()) e->vertices.back().y = real();
      break;
    case 30:
      if (!e->vertices.empty()) e->vertices.back().z = real();
      break;
    case 211: e->horizontalDirection.x = real(); break;
    case 221: e->horizontalDirection.y = real(); break;
    case 231: e->horizontalDirection.z = real(); break;
    default: break;
  }
  // With no 3 group, or a style name that is not found, the Standard style is looked up instead.
  if (!e->dimStyle) e->dimStyle = m_db.findDimStyle("Standard");
  return e;
}

std::unique_ptr<DbEntity> DxfReader::readMLeader(EntityContext& ctx) {
  auto e = std::make_unique<DbMLeader>();
  initEntity(*e);
  e->textStyle = m_standardStyle;
  // Nesting: 0 the entity, 1 CONTEXT_DATA, 2 LEADER, 3 LEADER_LINE.
  int depth = 0;
  uint64_t blockHandle = 0;
  for (;;) {
    need();
    const int c = code();
    if (c == 0) {
      m_t.pushBack();
      break;
    }
    // Common properties are read only at the entity level. Inside the context, codes that common()
    // also uses are read as context values.
    if (depth == 0 && common(*e, ctx)) continue;
    if (c == 300 && m_t.is("CONTEXT_DATA{")) {
      depth = 1;
      continue;
    }
    // Any 302 at the context level begins a leader. Depth 2 and 3 are reached only after a leader
    // or line has been added, so back() has an element there.
    if (c == 302 && depth == 1) {
      e->leaders.emplace_back();
      depth = 2;
      continue;
    }
    if (c == 304 && depth == 2 && m_t.is("LEADER_LINE{")) {
      e->leaders.back().lines.emplace_back();
      depth = 3;
      continue;
    }
    if (c == 305 && depth == 3) {
      depth = 2;
      continue;
    }
    if (c == 303 && depth == 2) {
      depth = 1;
      continue;
    }
    if (c == 301 && depth == 1) {
      depth = 0;
      continue;
    }
    switch (depth) {
      case 0:
        switch (c) {
          case 170: e->leaderLineType = int16(); break;
          case 91: e->lineColor = colorFromRaw(integer()); break;
          case 42:
            // Group 42 sets the arrow size only while it is still unset. A context 140 read first
            // is not overridden.
            if (e->arrowSize == 0.0) e->arrowSize = real();
            break;
          case 172: e->contentType = int16(); break;
          case 343: {
            // Resolved while reading. A handle that is not known yet leaves the style that is
            // already set.
            auto* s = byHandle<OdDbTextStyleTableRecord>(m_t.handle());
            if (s) e->textStyle = s;
            break;
          }
          case 92: e->textColor = colorFromRaw(integer()); break;
          case 344:
            // The entity-level 344 is taken only when no block handle is set. The context's 341
            // always replaces it.
            if (!blockHandle) blockHandle = m_t.handle();
            break;
          case 93: e->blockColor = colorFromRaw(integer()); break;
          default: break;
        }
        break;
      case 1:
        switch (c) {
          case 40: e->scale = real(); break;
          case 41: e->textHeight = real(); break;
          case 140: e->arrowSize = real(); break;
          case 304: e->text = text(); break;
          case 340: {
            auto* s = byHandle<OdDbTextStyleTableRecord>(m_t.handle());
            if (s) e->textStyle = s;
            break;
          }
          case 12: e->textLocation.x = real(); break;
          case 22: e->textLocation.y = real(); break;
          case 32: e->textLocation.z = real(); break;
          case 13: e->textDirection.x = real(); break;
          case 23: e->textDirection.y = real(); break;
          case 33: e->textDirection.z = real(); break;
          case 42: e->textRotation = real(); break;
          case 43: e->textWidth = real(); break;
          case 90: e->textColor = colorFromRaw(integer()); break;
          case 171: e->textAttachment = int16(); break;
          case 341: blockHandle = m_t.handle(); break;
          case 15: e->blockPosition.x = real(); break;
          case 25: e->blockPosition.y = real(); break;
          case 35: e->blockPosition.z = real(); break;
          case 16: e->blockScale.x = real(); break;
          case 26: e->blockScale.y = real(); break;
          case 36: e->blockScale.z = real(); break;
          case 46: e->blockRotation = real(); break;
          case 93: e->blockColor = colorFromRaw(integer()); break;
          default: break;
        }
        break;
      case 2: {
        DbMLeader::Leader& l = e->leaders.back();
        switch (c) {
          case 10: l.landingPoint.x = real(); break;
          case 20: l.landingPoint.y = real(); break;
          case 30: l.landingPoint.z = real(); break;
          case 11: l.doglegDirection.x = real(); break;
          case 21: l.doglegDirection.y = real(); break;
          case 31: l.doglegDirection.z = real(); break;
          case 40: l.doglegLength = real(); break;
          case 291: l.hasDogleg = integer() != 0; break;
          default: break;
        }
        break;
      }
      case 3: {
        DbMLeader::Line& line = e->leaders.back().lines.back();
        switch (c) {
          case 10:
            line.points.emplace_back();
            line.points.back().x = real();
            break;
          case 20:
            if (!line.points.empty()) line.points.back().y = real();
            break;
          case 30:
            if (!line.points.empty()) line.points.back().z = real();
            break;
          default: break;
        }
        break;
      }
      default: break;
    }
  }
  // An unclosed context throws eBadDxfSequence, so readEntity drops the multileader.
  if (depth != 0) fail(eBadDxfSequence, "MULTILEADER context not closed");
  // The block is resolved by handle in finish(), and a handle that names nothing is counted as
  // dangling.
  if (blockHandle) m_pendingMLeaderBlocks.emplace_back(e.get(), blockHandle);
  return e;
}

// HATCH: the boundary data is a sequence driven by counts, read in order.
std::unique_ptr<DbEntity> DxfReader::readHatch(EntityContext& ctx) {
  auto e = std::make_unique<DbHatch>();
  initEntity(*e);
  ENTITY_LOOP(e, ctx) {
    case 2: e->patternName = text(); break;
    case 70: e->solidFill = integer() != 0; break;
    case 30: e->elevation = real(); break;
    case 91: {
      size_t n = checkedCount(integer());
      // The loops follow their count directly, in fixed order. A group out of place throws and
      // readEntity drops the hatch.
      for (size_t i = 0; i < n; ++i) readHatchLoop(*e);
      break;
    }
    case 75: e->style = int16(); break;
    case 76: e->patternType = int16(); break;
    case 52: e->patternAngle = angle(); break;
    case 41: e->patternScale = real(); break;
    case 77: e->patternDouble = integer() != 0; break;
    case 78: {
      size_t n = checkedCount(integer());
      for (size_t i = 0; i < n; ++i) {
        DbPatternLine pl;
        // Each pattern line is 53, 43, 44, 45, 46 and 79, then one 49 per dash, in exactly that
        // order.
        pl.angle = expectReal(53) * kDegToRad;
        pl.base.x = expectReal(43);
        pl.base.y = expectReal(44);
        pl.offset.x = expectReal(45);
        pl.offset.y = expectReal(46);
        need();
        if (code() != 79) fail(eBadDxfSequence, "hatch pattern dash count expected");
        size_t dashes = checkedCount(integer());
        for (size_t d = 0; d < dashes; ++d) pl.dashes.push_back(expectReal(49));
        e->patternLines.push_back(std::move(pl));
      }
      break;
    }
    case 450: e->isGradient = integer() != 0; break;
    case 452: e->gradientOneColor = integer() != 0; break;
    case 460: e->gradientAngle = real(); break;
    case 461: e->gradientShift = real(); break;
    case 462: e->gradientTint = real(); break;
    // Each 63 adds a gradient colour. A 421 sets the RGB of the last one, making one first if
    // there are none.
    case 63: e->gradientColors.push_back(OdCmColor::byIndex(colorIndex(integer()))); break;
    case 421:
      if (e->gradientColors.empty()) e->gradientColors.emplace_back();
      e->gradientColors.back().rgb = static_cast<int32_t>(integer() & 0xFFFFFF);
      break;
    case 470: e->gradientName = text(); break;
    default: break;
  }
  return e;
}

void DxfReader::readHatchLoop(DbHatch& h) {
  DbHatchLoop loop;
  need();
  // The loop's flags decide between polyline form and edges.
  if (code() != 92) fail(eBadDxfSequence, "hatch boundary without its type");
  loop.flags = static_cast<int32_t>(integer());
  if (loop.isPolyline()) {
    bool hasBulge = false;
    size_t count = 0;
    for (;;) {
      need();
      // The 72 and 73 groups may come in either order. The loop's vertex count in 93 closes the
      // list.
      if (code() == 72)
        hasBulge = integer() != 0;
      else if (code() == 73)
        loop.closed = integer() != 0;
      else if (code() == 93) {
        count = checkedCount(integer());
        break;
      } else
        fail(eBadDxfSequence, "bad hatch polyline boundary");
    }
    for (size_t i = 0; i < count; ++i) {
      DbPolylineVertex v;
      need();
      if (code() != 10) fail(eBadDxfSequence, "hatch vertex expected");
      v.point.x = real();
      need();
      if (code() != 20) fail(eBadDxfSequence, "hatch vertex expected");
      v.point.y = real();
      // With bulges on, each vertex may have a 42. Any other group is put back for the next
      // vertex.
      if (hasBulge) {
        need();
        if (code() == 42)
          v.bulge = real();
        else
          m_t.pushBack();
      }
      loop.vertices.push_back(v);
    }
  } else {
    need();
    if (code() != 93) fail(eBadDxfSequence, "hatch edge count expected");
    size_t edges = checkedCount(integer());
    for (size_t i = 0; i < edges; ++i) {
      need();
      if (code() != 72) fail(eBadDxfSequence, "hatch edge type expected");
      readHatchEdge(loop, static_cast<int>(integer()));
    }
  }
  // Source boundary objects: a count and that many handles.
  need();
  // The count and its 330 handles are read over and not kept. Fewer 330 groups than the count stop
  // early and put back the group they found.
  if (code() == 97) {
    size_t n = checkedCount(integer());
    for (size_t i = 0; i < n; ++i) {
      need();
      if (code() != 330) {
        m_t.pushBack();
        break;
      }
    }
  } else {
    m_t.pushBack();
  }
  h.loops.push_back(std::move(loop));
}

void DxfReader::readHatchEdge(DbHatchLoop& loop, int edgeType) {
  DbHatchEdge ed;
  // Edge types other than 1–4 throw eBadDxfValue, which readEntity does not catch.
  if (edgeType < 1 || edgeType > 4) fail(eBadDxfValue, "unknown hatch edge type");
  ed.kind = static_cast<DbHatchEdge::Kind>(edgeType);
  if (ed.kind == DbHatchEdge::Kind::Spline) {
    // Spline edges are a fixed sequence driven by their counts.
    ed.degree = static_cast<int>(expectInt(94));
    ed.rational = expectInt(73) != 0;
    ed.periodic = expectInt(74) != 0;
    size_t knots = checkedCount(expectInt(95));
    size_t points = checkedCount(expectInt(96));
    for (size_t i = 0; i < knots; ++i) ed.knots.push_back(expectReal(40));
    for (size_t i = 0; i < points; ++i) {
      OdGePoint2d p;
      p.x = expectReal(10);
      p.y = expectReal(20);
      ed.controlPoints.push_back(p);
      need();
      if (code() == 42)
        ed.weights.push_back(real());
      else
        m_t.pushBack();
    }
    // Fit data follows from 2010 on; before, a 97 here is the loop's source count.
    if (m_db.header().acadver >= "AC1024") {
      need();
      if (code() == 97) {
        size_t fit = checkedCount(integer());
        for (size_t i = 0; i < fit; ++i) {
          OdGePoint2d p;
          p.x = expectReal(11);
          p.y = expectReal(21);
          ed.fitPoints.push_back(p);
        }
        for (int tangent = 0; tangent < 2; ++tangent) {
          need();
          if (code() == 12 || code() == 13) {
            // A 12 calls for its 22 and a 13 for its 23. The tangent values are read over.
            expectReal(code() + 10);
          } else {
            m_t.pushBack();
            break;
          }
        }
      } else {
        m_t.pushBack();
      }
    }
    // A degree outside 1–25 becomes 3, and weights are kept only when there is one per control
    // point.
    if (ed.degree < 1 || ed.degree > 25) ed.degree = 3;
    if (!ed.weights.empty() && ed.weights.size() != ed.controlPoints.size()) ed.weights.clear();
    loop.edges.push_back(std::move(ed));
    return;
  }
  const bool arc = ed.kind == DbHatchEdge::Kind::CircularArc;
  const bool ellipse = ed.kind == DbHatchEdge::Kind::EllipticArc;
  for (;;) {
    need();
    const int c = code();
    // A line takes its start and end. An arc takes its centre, radius, angles and direction. An
    // ellipse takes its centre, major axis, ratio, angles and direction. The first group that does
    // not fit is put back for the next edge.
    if (c == 10)
      (ed.kind == DbHatchEdge::Kind::Line ? ed.start : ed.center).x = real();
    else if (c == 20)
      (ed.kind == DbHatchEdge::Kind::Line ? ed.start : ed.center).y = real();
    else if (c == 11 && !arc)
      (ellipse ? ed.majorAxis : ed.end).x = real();
    else if (c == 21 && !arc)
      (ellipse ? ed.majorAxis : ed.end).y = real();
    else if (c == 40 && arc)
      ed.radius = real();
    else if (c == 40 && ellipse)
      ed.ratio = real();
    else if (c == 50 && (arc || ellipse))
      ed.startAngle = angle();
    else if (c == 51 && (arc || ellipse))
      ed.endAngle = angle();
    else if (c == 73 && (arc || ellipse))
      ed.ccw = integer() != 0;
    else {
      m_t.pushBack();
      break;
    }
  }
  loop.edges.push_back(std::move(ed));
}

std::unique_ptr<DbEntity> DxfReader::readImage(DbEntityType type, EntityContext& ctx) {
  auto e = std::make_unique<DbImage>(type);
  initEntity(*e);
  uint64_t defHandle = 0;
  ENTITY_LOOP(e, ctx) {
    case 10: e->origin.x = real(); break;
    case 20: e->origin.y = real(); break;
    case 30: e->origin.z = real(); break;
    case 11: e->uVector.x = real(); break;
    case 21: e->uVector.y = real(); break;
    case 31: e->uVector.z = real(); break;
    case 12: e->vVector.x = real(); break;
    case 22: e->vVector.y = real(); break;
    case 32: e->vVector.z = real(); break;
    case 13: e->sizePixels.x = real(); break;
    case 23: e->sizePixels.y = real(); break;
    // The 340 group names the IMAGEDEF by file handle. It is matched in finish(), since OBJECTS
    // comes after the entities.
    case 340: defHandle = m_t.handle(); break;
    case 70: e->displayFlags = int16(); break;
    case 280: e->clipping = integer() != 0; break;
    case 281: e->brightness = int16(); break;
    case 282: e->contrast = int16(); break;
    case 283: e->fade = int16(); break;
    case 71: e->clipType = int16(); break;
    case 91: checkedCount(integer()); break;
    case 14:
      e->clipVertices.emplace_back();
      e->clipVertices.back().x = real();
      break;
    case 24:
      if (!e->clipVertices.empty()) e->clipVertices.back().y = real();
      break;
    case 290: e->clipInverted = integer() != 0; break;
    default: break;
  }
  // Only images take a file path. A wipeout's definition link is not followed.
  if (type == DbEntityType::Image && defHandle) m_pendingImages.emplace_back(e.get(), defHandle);
  return e;
}

std::unique_ptr<DbEntity> DxfReader::readViewport(EntityContext& ctx) {
  auto e = std::make_unique<DbViewport>();
  initEntity(*e);
  // R12 keeps the view in extended data of application ACAD ("MVIEW"): target and
  // direction as 1010 points, then twist, view height and view centre as 1040 reals,
  // and the frozen layers as 1003 names.
  bool acad = false;
  int points = 0, reals = 0;
  static const DbEntityDescription& viewportFields = *dbDescribedEntity(DbEntityType::Viewport);
  for (;;) {
    need();
    const int c = code();
    if (c == 0) {
      m_t.pushBack();
      break;
    }
    if (c >= 1000) {
      if (c == 1001) {
        acad = m_t.is("ACAD");
        // Each new application restarts the counting of points and reals.
        points = reals = 0;
      } else if (acad && (c == 1010 || c == 1020 || c == 1030)) {
        // Each 1010 begins a point, and the 1020 and 1030 groups fill the current one. The first
        // point is the target and the second is the direction.
        if (c == 1010) ++points;
        double v = real();
        if (points == 1)
          (c == 1010 ? e->viewTarget.x : c == 1020 ? e->viewTarget.y : e->viewTarget.z) = v;
        if (points == 2)
          (c == 1010   ? e->viewDirection.x
           : c == 1020 ? e->viewDirection.y
                       : e->viewDirection.z) = v;
      } else if (acad && c == 1040) {
        ++reals;
        double v = real();
        // The reals come in order as twist in degrees, view height, then centre X and Y. A fifth
        // or later real is ignored.
        if (reals == 1)
          e->twistAngle = v * kDegToRad;
        else if (reals == 2)
          e->viewHeight = v;
        else if (reals == 3)
          e->viewCenter.x = v;
        else if (reals == 4)
          e->viewCenter.y = v;
      } else if (acad && c == 1003) {
        // A frozen layer named here that is not found is dropped without being counted.
        if (auto* l = m_db.findLayer(text())) e->frozenLayers.push_back(l);
      }
      continue;
    }
    int k = 0;
    // The description's fields are tried before the common properties.
    if (const DbField* f = viewportFields.byDxfCode(c, k)) {
      apply(*f, static_cast<DbEntity&>(*e), k);
      continue;
    }
    if (common(*e, ctx)) continue;
    switch (c) {
      case 68: e->status = int16(); break;
      case 69: e->id = int16(); break;
      case 340: e->clipBoundaryHandle = m_t.handle(); break;
      case 331: {
        const uint64_t h = m_t.handle();
        // Resolved at read time. A non-zero handle that is not known is counted as dangling.
        if (auto* l = byHandle<OdDbLayerTableRecord>(h))
          e->frozenLayers.push_back(l);
        else if (h)
          danglingLink();
        break;
      }
      default: break;
    }
  }
  return e;
}

// ---------------------------------------------------------------------------------
// OBJECTS

void DxfReader::readObjects() {
  // Each object reader leaves the 0 that ends it put back, and the need() at the end of the loop
  // reads it again.
  need();
  for (;;) {
    if (code() != 0) fail(eBadDxfSequence, "unexpected group in OBJECTS");
    if (m_t.is("ENDSEC")) return;
    if (m_t.is("EOF") || m_t.is("SECTION")) fail(eUnexpectedEndOfData, "OBJECTS without ENDSEC");
    // ACDBDICTIONARYWDFLT is read like a plain dictionary.
    if (m_t.is("DICTIONARY") || m_t.is("ACDBDICTIONARYWDFLT")) {
      readDictionary();
    } else if (m_t.is("LAYOUT")) {
      readLayout();
    } else if (m_t.is("IMAGEDEF")) {
      readImageDef();
    } else if (m_t.is("MLINESTYLE")) {
      readMLineStyle();
    } else {
      // Objects the model does not hold are counted by type and as unknown, then passed over.
      std::string name(m_t.str());
      m_db.readStats().skippedByType[name]++;
      m_db.readStats().unknownObjects++;
      skipToNextZero();
    }
    need();
  }
}

void DxfReader::readDictionary() {
  PendingDict pd{nullptr, 0, {}};
  std::string key;
  uint64_t owner = 0;
  bool ownerSeen = false;
  auto dict = make<OdDbDictionary>();
  for (;;) {
    need();
    const int c = code();
    if (c == 0) {
      m_t.pushBack();
      break;
    }
    switch (c) {
      case 5: pd.handle = m_t.handle(); break;
      case 330:
        if (!ownerSeen) {
          owner = m_t.handle();
          ownerSeen = true;
        }
        break;
      case 280: dict->hardOwnership = integer() != 0; break;
      case 281: dict->mergeStyle = int16(); break;
      case 3: key = text(); break;
      case 350:
      // Each entry pairs with the last 3 key. Entries before any 3 take an empty key.
      case 360: pd.entries.emplace_back(key, m_t.handle()); break;
      case 102: skip102Group(); break;
      default: break;
    }
  }
  if (!m_sawRootDictionary) {
    // The first dictionary is the named-objects dictionary.
    m_sawRootDictionary = true;
    // The entries go into the database's own dictionary. The new `dict` and the 280/281 values
    // read into it are not used.
    pd.dict = m_db.namedObjectsDictionary();
    remember(pd.handle, m_db.namedObjectsDictionaryId());
  } else {
    // Other dictionaries are added with their file handle and remembered, so the entries of other
    // dictionaries can find them.
    OdDbObjectId id = m_db.addObject(dict, pd.handle);
    remember(pd.handle, id);
    pd.dict = dict.get();
    (void)owner;
  }
  m_dicts.push_back(std::move(pd));
}

void DxfReader::readLayout() {
  auto l = make<OdDbLayout>();
  uint64_t handle = 0, blockHandle = 0, owner = 0;
  bool ownerSeen = false;
  // The same group codes mean plot settings before the AcDbLayout marker and layout values after
  // it.
  bool layoutPart = false;  // after "100 AcDbLayout"
  for (;;) {
    need();
    const int c = code();
    if (c == 0) {
      m_t.pushBack();
      break;
    }
    if (c == 100) {
      layoutPart = m_t.is("AcDbLayout");
      continue;
    }
    if (c == 5) {
      handle = m_t.handle();
      continue;
    }
    if (c == 330) {
      if (!ownerSeen) {
        owner = m_t.handle();
        ownerSeen = true;
      }
      continue;
    }
    if (c == 102) {
      skip102Group();
      continue;
    }
    if (layoutPart) {
      switch (c) {
        case 1: l->name = text(); break;
        case 70: l->layoutFlags = int16(); break;
        case 71: l->tabOrder = int16(); break;
        case 10: l->limMin.x = real(); break;
        case 20: l->limMin.y = real(); break;
        case 11: l->limMax.x = real(); break;
        case 21: l->limMax.y = real(); break;
        case 12: l->insertionBase.x = real(); break;
        case 22: l->insertionBase.y = real(); break;
        case 32: l->insertionBase.z = real(); break;
        case 14: l->extMin.x = real(); break;
        case 24: l->extMin.y = real(); break;
        case 34: l->extMin.z = real(); break;
        case 15: l->extMax.x = real(); break;
        case 25: l->extMax.y = real(); break;
        case 35: l->extMax.z = real(); break;
        case 146: l->elevation = real(); break;
        case 340: blockHandle = m_t.handle(); break;
        case 331: l->lastActiveViewportHandle = m_t.handle(); break;
        default: break;
      }
    } else {
      switch (c) {
        case 1: l->plotSettingsName = text(); break;
        case 2: l->plotConfigurationName = text(); break;
        case 4: l->canonicalMediaName = text(); break;
        case 6: l->plotViewName = text(); break;
        case 7: l->currentStyleSheet = text(); break;
        case 40: l->leftMargin = real(); break;
        case 41: l->bottomMargin = real(); break;
        case 42: l->rightMargin = real(); break;
        case 43: l->topMargin = real(); break;
        case 44: l->paperWidth = real(); break;
        case 45: l->paperHeight = real(); break;
        case 46: l->plotOrigin.x = real(); break;
        case 47: l->plotOrigin.y = real(); break;
        case 48: l->windowMin.x = real(); break;
        case 49: l->windowMin.y = real(); break;
        case 140: l->windowMax.x = real(); break;
        case 141: l->windowMax.y = real(); break;
        case 142: l->customScaleNumerator = real(); break;
        case 143: l->customScaleDenominator = real(); break;
        case 70: l->plotLayoutFlags = int16(); break;
        case 72: l->plotPaperUnits = int16(); break;
        case 73: l->plotRotation = int16(); break;
        case 74: l->plotType = int16(); break;
        case 75: l->standardScaleType = int16(); break;
        case 147: l->standardScaleFactor = real(); break;
        case 148: l->paperImageOrigin.x = real(); break;
        case 149: l->paperImageOrigin.y = real(); break;
        default: break;
      }
    }
  }
  // Every layout is added, even without a name. Its block link is kept as a file handle until
  // finish().
  OdDbObjectId id = m_db.addObject(l, handle);
  remember(handle, id);
  m_layouts.push_back(PendingLayout{l.get(), blockHandle, owner});
}

std::unique_ptr<DbEntity> DxfReader::readTolerance(EntityContext& ctx) {
  auto e = std::make_unique<DbTolerance>();
  initEntity(*e);
  ENTITY_LOOP(e, ctx) {
    case 3: e->dimStyle = m_db.findDimStyle(text()); break;
    case 1: e->text = text(); break;
    case 10: e->position.x = real(); break;
    case 20: e->position.y = real(); break;
    case 30: e->position.z = real(); break;
    case 11: e->xDirection.x = real(); break;
    case 21: e->xDirection.y = real(); break;
    case 31: e->xDirection.z = real(); break;
    default: break;
  }
  if (!e->dimStyle) e->dimStyle = m_db.findDimStyle("Standard");
  return e;
}

// SHAPE names its shape only; the renderer finds the shape file that holds it.
std::unique_ptr<DbEntity> DxfReader::readShape(EntityContext& ctx) {
  auto e = std::make_unique<DbShape>();
  initEntity(*e);
  ENTITY_LOOP(e, ctx) {
    case 2: e->name = text(); break;
    case 10: e->position.x = real(); break;
    case 20: e->position.y = real(); break;
    case 30: e->position.z = real(); break;
    case 40: e->size = real(); break;
    case 41: e->widthFactor = real(); break;
    case 50: e->rotation = angle(); break;
    case 51: e->oblique = angle(); break;
    default: break;
  }
  return e;
}

// OLE2FRAME: its frame only, kept as a closed 3D polyline round the rectangle of its
// upper-left (10) and lower-right (11) corners, WCS; the OLE data is passed over.
std::unique_ptr<DbEntity> DxfReader::readOle2Frame(EntityContext& ctx) {
  auto e = std::make_unique<DbPolyline>();
  initEntity(*e);
  OdGePoint3d a, b;
  ENTITY_LOOP(e, ctx) {
    case 10: a.x = real(); break;
    case 20: a.y = real(); break;
    case 30: a.z = real(); break;
    case 11: b.x = real(); break;
    case 21: b.y = real(); break;
    case 31: b.z = real(); break;
    default: break;
  }
  e->kind = DbPolyline::Kind::Poly3d;
  // The flags are 8 | 1, a closed 3D polyline.
  e->flags = 8 | 1;
  e->closed = true;
  // The corners go round the frame. For example, a=(0,10) and b=(20,0) give (0,10), (20,10),
  // (20,0), (0,0).
  for (const OdGePoint3d& p : {a, OdGePoint3d{b.x, a.y, a.z}, b, OdGePoint3d{a.x, b.y, b.z}})
    e->vertices.push_back(DbPolylineVertex{p});
  return e;
}

void DxfReader::readMLineStyle() {
  uint64_t handle = 0;
  MLineStyle style;
  bool inElements = false;
  for (;;) {
    need();
    if (code() == 0) {
      m_t.pushBack();
      break;
    }
    switch (code()) {
      case 5: handle = m_t.handle(); break;
      case 2: style.name = text(); break;
      case 70: style.flags = int16(); break;
      // The element count marks the start of the element groups.
      case 71: inElements = true; break;
      case 49:
        // Each 49 offset begins an element, up to 1024. The offset value itself is not kept.
        if (inElements && style.elements.size() < 1024) style.elements.emplace_back();
        break;
      case 62:
        // Before the elements, 62 is the fill colour. After them, it colours the last element.
        if (!inElements)
          style.fill = OdCmColor::byIndex(colorIndex(integer()));
        else if (!style.elements.empty())
          style.elements.back().color = OdCmColor::byIndex(colorIndex(integer()));
        break;
      case 420:
        if (inElements && !style.elements.empty())
          style.elements.back().color.rgb = static_cast<int32_t>(integer() & 0xFFFFFF);
        break;
      case 6:
        if (inElements && !style.elements.empty()) {
          OdDbLinetypeTableRecord* lt = linetypeByName(m_t.str());
          // A ByLayer linetype, or a name that is not found (which linetypeByName turns into
          // ByLayer), leaves the element without a linetype.
          style.elements.back().linetype = lt && !lt->isByLayer() ? lt : nullptr;
        }
        break;
      case 102: skip102Group(); break;
      default: break;
    }
  }
  // A style without a handle cannot be linked to, and only its name could match it.
  if (handle) m_mlineStyles[handle] = std::move(style);
}

std::unique_ptr<DbEntity> DxfReader::readMLine(EntityContext& ctx) {
  auto e = std::make_unique<DbMLine>();
  initEntity(*e);
  uint64_t style = 0;
  std::string styleName;
  ENTITY_LOOP(e, ctx) {
    case 2: styleName = text(); break;
    case 340: style = m_t.handle(); break;
    case 71: e->flags = int16(); break;
    case 72: checkedCount(integer()); break;
    // Each 11 begins a vertex. The 21/31 groups and the 13/23/33 miter apply to the last vertex.
    case 11:
      e->vertices.emplace_back();
      e->vertices.back().point.x = real();
      break;
    case 21:
      if (!e->vertices.empty()) e->vertices.back().point.y = real();
      break;
    case 31:
      if (!e->vertices.empty()) e->vertices.back().point.z = real();
      break;
    case 13:
      if (!e->vertices.empty()) e->vertices.back().miter.x = real();
      break;
    case 23:
      if (!e->vertices.empty()) e->vertices.back().miter.y = real();
      break;
    case 33:
      if (!e->vertices.empty()) e->vertices.back().miter.z = real();
      break;
    case 74:
      // Each element's parameters start with its distance along the miter.
      if (!e->vertices.empty()) {
        checkedCount(integer());
        // A placeholder waits for the element's first 41. For example, 74 2, 41 0.5, 41 0.0 keeps
        // 0.5 and ignores 0.0.
        e->vertices.back().offsets.push_back(std::numeric_limits<double>::quiet_NaN());
      }
      break;
    case 41:
      if (!e->vertices.empty() && !e->vertices.back().offsets.empty() &&
          std::isnan(e->vertices.back().offsets.back()))
        e->vertices.back().offsets.back() = real();
      break;
    default: break;
  }
  // Queued with both the handle and the name, since the style may be found by either.
  m_pendingMLines.push_back({e.get(), style, std::move(styleName)});
  return e;
}

void DxfReader::readImageDef() {
  uint64_t handle = 0;
  std::string path;
  for (;;) {
    need();
    if (code() == 0) {
      m_t.pushBack();
      break;
    }
    if (code() == 5)
      handle = m_t.handle();
    else if (code() == 1)
      path = text();
    else if (code() == 102)
      skip102Group();
  }
  // Definitions without a handle cannot be linked from an image and are dropped.
  if (handle) m_imageDefs[handle] = path;
}

// ---------------------------------------------------------------------------------
// Resolution after the last group

void DxfReader::finish() {
  // Every insert gets a block, an empty one when the file has none of that name.
  for (auto& [insert, name] : m_pendingInserts) insert->block = blockByName(name, true);
  // A table's block is created only when the table has no cells to draw itself. A nameless table
  // keeps no block.
  for (auto& [table, name] : m_pendingTables)
    table->block = name.empty() ? nullptr : blockByName(name, !table->table);
  // Dimensions take only blocks that exist.
  for (auto& [dim, name] : m_pendingDims) dim->block = blockByName(name, false);
  for (auto& [ml, h] : m_pendingMLeaderBlocks) {
    ml->block = byHandle<OdDbBlockTableRecord>(h);
    if (!ml->block) danglingLink();
  }
  // A dash whose style handle names nothing keeps its default style and is counted.
  for (auto& [lt, dash] : m_pendingDashStyles) {
    auto* style = byHandle<OdDbTextStyleTableRecord>(dash.second);
    if (style)
      lt->dashes[dash.first].style = style;
    else
      danglingLink();
  }
  for (auto& [dim, h] : m_pendingDimStyleText) {
    dim->textStyle = byHandle<OdDbTextStyleTableRecord>(h);
    if (!dim->textStyle) danglingLink();  // Standard stands in for it
  }
  for (PendingMLine& p : m_pendingMLines) {
    const MLineStyle* found = nullptr;
    // The handle is tried first, then the style name's key. Among several styles with the same
    // name, which one matches depends on the map's order.
    auto it = m_mlineStyles.find(p.style);
    if (it != m_mlineStyles.end()) found = &it->second;
    for (const auto& [h, st] : m_mlineStyles)
      if (!found && odDbNameKey(st.name) == odDbNameKey(p.name)) found = &st;
    // A multiline with no style found keeps its defaults.
    if (!found) continue;
    p.mline->elements = found->elements;
    p.mline->styleFlags = found->flags;
    p.mline->fillColor = found->fill;
  }
  for (auto& [img, h] : m_pendingImages) {
    auto it = m_imageDefs.find(h);
    if (it != m_imageDefs.end()) img->imagePath = it->second;
  }
  // Each further column wraps at the column width of the first; the first column's own
  // text fills its own column only.
  for (auto& [first, handles] : m_pendingColumns) {
    for (uint64_t h : handles) {
      auto it = m_mtexts.find(h);
      // A handle that is not an MTEXT read here, or that points back at the first column, is
      // skipped.
      if (it == m_mtexts.end() || it->second == first) continue;
      DbMText* column = it->second;
      column->columnType = first->columnType;
      column->columnCount = 1;
      column->columnWidth = first->columnWidth;
      column->columnGutter = first->columnGutter;
      if (!(column->columnHeight > 0)) column->columnHeight = first->columnHeight;
    }
    first->columnCount = 1;
  }
  // The MTEXT pointers are not needed after this, and the entities now belong to the blocks.
  m_pendingColumns.clear();
  m_mtexts.clear();
  // Dictionary entries. The layout dictionary holds layouts only: any other entry (a
  // record, a dictionary, an object the model does not hold) is skipped.
  const uint64_t layoutDictHandle = [&] {
    // The layout dictionary is the entry ACAD_LAYOUT of the named-objects dictionary, compared by
    // name key.
    for (PendingDict& pd : m_dicts) {
      if (pd.dict != m_db.namedObjectsDictionary()) continue;
      for (auto& [key, h] : pd.entries)
        if (odDbNameKey(key) == "ACAD_LAYOUT") return h;
    }
    return uint64_t(0);
  }();
  for (PendingDict& pd : m_dicts) {
    const bool layouts = layoutDictHandle && pd.handle == layoutDictHandle;
    for (auto& [key, h] : pd.entries) {
      auto it = m_handles.find(h);
      // In the layout dictionary, an entry that is not a layout is skipped and counted, including
      // one whose handle names nothing.
      if (layouts && !byHandle<OdDbLayout>(h)) {
        m_db.readStats().repaired("layout dictionary entry that is no layout skipped");
        continue;
      }
      // An entry whose handle names no remembered object is dropped without being counted.
      if (it == m_handles.end()) continue;  // an object the model does not hold
      pd.dict->setAt(key, it->second);
      if (auto* obj = m_db.objectAs<OdDbObject>(it->second)) {
        // An object takes the first dictionary that lists it as its owner, and never itself.
        if (obj->ownerId().isNull() && obj != pd.dict) obj->setOwnerId(pd.dict->objectId());
      }
    }
  }
  // Layout links, as handles of the database; the finishing pass resolves them.
  for (PendingLayout& pl : m_layouts) pl.layout->blockRecordHandle = dbHandle(pl.blockHandle);
  for (auto& [rec, h] : m_blockRecordLayouts) rec->layoutHandle = dbHandle(h);
  DbReadStats& stats = m_db.readStats();
  // The per-entity counts are added once each, together with the tokenizer's counts of values it
  // cut or dropped.
  stats.repaired(DbRepair::kDanglingLink, m_danglingLinks);
  stats.repaired(DbRepair::kMissingOwner, m_missingOwners);
  stats.repaired("linetype name pointing at nothing: ByLayer used", m_missingLinetypes);
  stats.repaired("text style name pointing at nothing: Standard used", m_missingStyles);
  m_db.readStats().repaired("number value with trailing characters: the number it begins with kept",
                            m_t.valuesCut());
  m_db.readStats().repaired("number value that does not parse: group dropped", m_t.groupsDropped());
  m_db.readStats().repaired("handle that does not parse dropped", m_t.badHandles());
}

}  // namespace

// Answers yes when the tokenizer sees either a binary DXF or an ASCII DXF. This is the same test
// that parseDxfData applies first and that the reader registry uses.
bool isDxfData(const char* data, size_t size) {
  return DxfTokenizer::looksBinary(data, size) || DxfTokenizer::looksAscii(data, size);
}

void parseDxfData(OdDbDatabase& db, const char* data, size_t size) {
  // Data that neither tokenizer test accepts is not a drawing.
  if (!isDxfData(data, size)) throw OdError(eNotADrawing);
  try {
    DxfReader reader(db, data, size);
    reader.read();
  } catch (const DxfFormatError& e) {
    // A tokenizer error that read() did not absorb becomes eBadDxfValue, with its message as the
    // detail.
    throw OdError(eBadDxfValue, OdString::fromUtf8(e.what()));
  } catch (const std::bad_alloc&) {
    // Running out of memory anywhere in the reader ends the read with eOutOfMemory.
    throw OdError(eOutOfMemory);
  }
}

void readDxfData(OdDbDatabase& db, const char* data, size_t size) {
  parseDxfData(db, data, size);
  // The finishing pass resolves the layout links and makes the database whole. eBadDxfSequence is
  // the code it is given for failures.
  db.completeAfterReading(eBadDxfSequence);
}

void registerDxfReader() {
  // The registry entry uses the same data test and parser as the functions above, and the same
  // code readDxfData gives the finishing pass.
  odDbRegisterReader(DbReaderEntry{"DXF", isDxfData, parseDxfData, eBadDxfSequence});
}
