#pragma once
// The drawing database: header variables, symbol tables, block records with their
// entities, the named-objects dictionary with the layouts, and the table of object ids.
// One model for every reader (DXF, DWG, DWF import) and for the renderer.

#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "drawingkit/db/DbEntities.h"
#include "drawingkit/db/DbHandleMap.h"
#include "drawingkit/db/OdDbDictionary.h"
#include "drawingkit/db/OdDbLayout.h"
#include "drawingkit/db/OdDbObject.h"
#include "drawingkit/db/OdDbSymbolTables.h"

class ExHostAppServices;

// Header variables that drawing and layout set-up need. Values as the file gives them,
// angles in radians; defaults are those of a new imperial drawing.
struct DbHeaderVars {
  std::string acadver = "AC1032";
  std::string dwgCodePage = "ANSI_1252";
  int16_t tilemode = 1;
  OdGePoint3d extmin{1e20, 1e20, 1e20}, extmax{-1e20, -1e20, -1e20};
  OdGePoint2d limmin, limmax{12.0, 9.0};
  OdGePoint3d pextmin{1e20, 1e20, 1e20}, pextmax{-1e20, -1e20, -1e20};
  OdGePoint2d plimmin, plimmax{12.0, 9.0};
  OdGePoint3d insbase;
  double ltscale = 1.0;
  int16_t psltscale = 1;
  double celtscale = 1.0;
  int16_t lwdisplay = 0;
  int16_t measurement = 0;  // 0 imperial, 1 metric
  int16_t insunits = 0;
  std::string textstyle = "Standard";
  std::string clayer = "0";
  std::string dimstyle = "Standard";
  double dimscale = 1.0;
  int16_t pdmode = 0;
  double pdsize = 0.0;
  int16_t fillmode = 1;
  int16_t mirrtext = 0;
  double textsize = 0.2;
  double angbase = 0.0;
  int16_t angdir = 0;
  uint64_t handseed = 0;
};

// What a reader left out: unknown entity and object types, and the known types that
// the model does not hold (REGION, 3DSOLID...), counted by type name.
struct DbReadStats {
  size_t unknownEntities = 0;
  size_t unknownObjects = 0;
  std::map<std::string, size_t> skippedByType;
  // What reading repaired instead of refusing the drawing, counted by kind of repair
  // ("handle pointing at nothing dropped"...). Each kind goes out on a progress line.
  std::map<std::string, size_t> repairs;
  void repaired(const std::string& what, size_t n = 1) {
    if (n) repairs[what] += n;
  }
};

// The kinds of repair that more than one reader makes, under one text each.
namespace DbRepair {
inline constexpr const char* kDanglingLink =
    "handle pointing at nothing or at the wrong kind of object dropped";
inline constexpr const char* kDuplicateHandle = "duplicate handle: the first object kept";
inline constexpr const char* kMissingOwner =
    "owner that is missing: object left in the space it was read in";
}  // namespace DbRepair

class OdDbLayerTableRecord;
class OdDbLinetypeTableRecord;
class OdDbTextStyleTableRecord;
class OdDbBlockTableRecord;

// The records every drawing has, whatever its file held: found or made by
// OdDbDatabase::ensureDefaultRecords().
struct DbDefaultRecords {
  OdDbLinetypeTableRecord* byBlock = nullptr;
  OdDbLinetypeTableRecord* byLayer = nullptr;
  OdDbLinetypeTableRecord* continuous = nullptr;
  OdDbLayerTableRecord* layer0 = nullptr;
  OdDbTextStyleTableRecord* standardStyle = nullptr;
  OdDbBlockTableRecord* modelSpace = nullptr;
  OdDbBlockTableRecord* paperSpace = nullptr;
};

class OdDbDatabase;
using OdDbDatabasePtr = OdSmartPtr<OdDbDatabase>;

class OdDbDatabase : public OdRxObject {
  ODRX_DECLARE_MEMBERS(OdDbDatabase);

 public:
  ~OdDbDatabase() override;
  OdDbDatabase(const OdDbDatabase&) = delete;
  OdDbDatabase& operator=(const OdDbDatabase&) = delete;

  // An empty database: the six symbol tables and the named-objects dictionary, nothing
  // else. Readers fill it; newDatabase() gives the default content.
  static OdDbDatabasePtr createEmpty(ExHostAppServices* services = nullptr);
  // A database with the default content of a new drawing: "*Model_Space" with layout
  // "Model", "*Paper_Space" and "*Paper_Space0" with "Layout1" and "Layout2", layer "0",
  // linetypes ByBlock, ByLayer and Continuous, text style "Standard", dimension style
  // "Standard", viewport "*Active", TILEMODE 1. `measurement` 0 makes an imperial
  // drawing (limits 12 x 9, Letter paper), 1 a metric one (limits 420 x 297, A4 paper).
  static OdDbDatabasePtr createWithDefaults(ExHostAppServices* services = nullptr,
                                            int measurement = 0);

  ExHostAppServices* appServices() const { return m_services; }
  // The path the drawing was read from; empty for a new database.
  const OdString& getFilename() const { return m_fileName; }
  void setFilename(const OdString& path) { m_fileName = path; }

  DbHeaderVars& header() { return m_header; }
  const DbHeaderVars& header() const { return m_header; }
  DbReadStats& readStats() { return m_stats; }
  const DbReadStats& readStats() const { return m_stats; }

  // --- Object ids ---
  // Adds an object; handle 0 (or one already in use) takes the next free handle.
  OdDbObjectId addObject(const OdDbObjectPtr& object, uint64_t handle = 0,
                         OdDbObjectId owner = OdDbObjectId());
  // The id of the object with that handle, or the null id.
  OdDbObjectId getOdDbObjectId(uint64_t handle) const;
  // Marks the object erased: it stays in memory, iterations skip it and opening it
  // fails.
  void eraseObject(OdDbObjectId id);
  uint64_t nextHandle() const { return m_nextHandle; }
  // Reserves a handle (for entities) and keeps the next free one above it.
  uint64_t takeHandle(uint64_t wanted = 0);

  // --- Tables and dictionaries ---
  OdDbObjectId blockTableId() const { return m_blockTable; }
  OdDbObjectId layerTableId() const { return m_layerTable; }
  OdDbObjectId linetypeTableId() const { return m_linetypeTable; }
  OdDbObjectId textStyleTableId() const { return m_textStyleTable; }
  OdDbObjectId viewportTableId() const { return m_viewportTable; }
  OdDbObjectId dimStyleTableId() const { return m_dimStyleTable; }
  OdDbSymbolTable* blockTable() const { return table(m_blockTable); }
  OdDbSymbolTable* layerTable() const { return table(m_layerTable); }
  OdDbSymbolTable* linetypeTable() const { return table(m_linetypeTable); }
  OdDbSymbolTable* textStyleTable() const { return table(m_textStyleTable); }
  OdDbSymbolTable* viewportTable() const { return table(m_viewportTable); }
  OdDbSymbolTable* dimStyleTable() const { return table(m_dimStyleTable); }
  OdDbObjectId namedObjectsDictionaryId() const { return m_namedObjects; }
  OdDbDictionary* namedObjectsDictionary() const;

  // Looks a record up by name (any letter case); null when there is none.
  OdDbBlockTableRecord* findBlock(std::string_view name) const;
  OdDbLayerTableRecord* findLayer(std::string_view name) const;
  OdDbLinetypeTableRecord* findLinetype(std::string_view name) const;
  OdDbTextStyleTableRecord* findTextStyle(std::string_view name) const;
  OdDbDimStyleTableRecord* findDimStyle(std::string_view name) const;
  OdDbViewportTableRecord* activeViewport() const;  // "*Active" of the viewport table

  // Adds a record to its table: the record's class picks the table. The name must be
  // set. Gives the record's id; a name the table already holds keeps the first record
  // and gives its id.
  OdDbObjectId addRecord(const OdSmartPtr<OdDbSymbolTableRecord>& record, uint64_t handle = 0);

  // --- Spaces and layouts ---
  // The "*Model_Space" block record.
  OdDbObjectId modelSpaceId() const;
  // The "*Paper_Space" block record (the active paper layout's).
  OdDbObjectId paperSpaceId() const;
  // The "ACAD_LAYOUT" entry of the named-objects dictionary; with create, an empty
  // layout dictionary is added when the drawing has none. Null id without create.
  OdDbObjectId layoutDictionaryId(bool create = false);
  // The layout that TILEMODE makes active: the model layout when it is set, else the
  // layout of "*Paper_Space". Null when there is no such layout.
  OdDbObjectId activeLayoutId() const;
  // Adds a layout for the block record: in the layout dictionary under its name, owner
  // links set both ways.
  OdDbObjectId addLayout(const OdSmartPtr<OdDbLayout>& layout, OdDbObjectId blockRecordId,
                         uint64_t handle = 0);

  // --- After reading ---
  // Finds or makes the records that every drawing has: linetypes ByBlock, ByLayer and
  // Continuous, layer "0", text style and dimension style "Standard", the block records
  // "*Model_Space" and "*Paper_Space". Each one made is counted as a repair. Layers
  // without a linetype get Continuous, dimension styles without a text style Standard.
  // Readers call it once their tables are read; it can be called again.
  DbDefaultRecords ensureDefaultRecords();
  // The one finishing pass that runs after any reader: the default records, the layouts
  // (each linked to its block record, repaired or dropped when the link is broken, the
  // model layout and a paper layout made when missing, the layout dictionary holding
  // layouts only), and the checks that keep walks finite. A block that inserts itself or
  // a dictionary that holds one of its owners cannot be repaired: OdError with
  // `refusal`, the reader's code for a corrupt drawing.
  void completeAfterReading(OdResult refusal);
  // One progress line of the host services per kind of repair made while reading.
  void reportRepairs() const;

  // Raw view of an object of this database; null for the null id, an erased object or
  // an object of another class.
  template <class T>
  T* objectAs(OdDbObjectId id) const {
    if (!id.isValid() || id.database() != this) return nullptr;
    return odDbCast<T>(id.stub()->object);
  }

 protected:
  explicit OdDbDatabase(ExHostAppServices* services);

 private:
  OdDbSymbolTable* table(OdDbObjectId id) const { return objectAs<OdDbSymbolTable>(id); }
  // The table that records of this one's class go in.
  OdDbObjectId tableOf(const OdDbSymbolTableRecord& record) const;
  template <class T>
  T* findIn(OdDbObjectId table, std::string_view name) const;
  void completeLayouts(const DbDefaultRecords& d);
  void checkBlockLoops(OdResult refusal) const;
  void checkDictionaryLoops(OdResult refusal) const;

  ExHostAppServices* m_services;
  OdString m_fileName;
  DbHeaderVars m_header;
  DbReadStats m_stats;
  std::deque<OdDbStub> m_stubs;
  DbHandleMap<OdDbStub*> m_byHandle;
  uint64_t m_nextHandle = 1;
  OdDbObjectId m_blockTable, m_layerTable, m_linetypeTable, m_textStyleTable, m_viewportTable,
      m_dimStyleTable, m_namedObjects;
};
