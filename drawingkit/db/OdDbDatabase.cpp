// The database: object ids, tables, layouts and the default content of a new drawing.
#include "drawingkit/db/OdDbDatabase.h"

ODRX_DEFINE_MEMBERS(OdDbDatabase, OdRxObject, L"AcDbDatabase")

namespace {

template <class T>
OdSmartPtr<T> make() {
  // The object comes back with the reference that the smart pointer holds; addObject adds the
  // database's own.
  return OdRxObjectImpl<T>::createObject();
}

}  // namespace

OdDbDatabase::OdDbDatabase(ExHostAppServices* services) : m_services(services) {}

OdDbDatabase::~OdDbDatabase() {
  // Each stub's pointer is cleared before its reference is dropped, so no stub points at an object
  // while that object is being released.
  for (OdDbStub& s : m_stubs) {
    if (s.object) {
      OdDbObject* o = s.object;
      s.object = nullptr;
      o->dropRef();
    }
  }
}

OdDbDatabasePtr OdDbDatabase::createEmpty(ExHostAppServices* services) {
  OdDbDatabasePtr db = OdRxObjectImpl<OdDbDatabase>::createObject(services);
  // Handles of the fixed objects follow the numbering CAD programs use.
  db->m_blockTable = db->addObject(make<OdDbSymbolTable>(), 0x1);
  db->m_layerTable = db->addObject(make<OdDbSymbolTable>(), 0x2);
  db->m_textStyleTable = db->addObject(make<OdDbSymbolTable>(), 0x3);
  db->m_linetypeTable = db->addObject(make<OdDbSymbolTable>(), 0x5);
  db->m_viewportTable = db->addObject(make<OdDbSymbolTable>(), 0x8);
  db->m_dimStyleTable = db->addObject(make<OdDbSymbolTable>(), 0xA);
  // addObject raises m_nextHandle past each fixed handle, so after this the next free handle is
  // 0xD.
  db->m_namedObjects = db->addObject(make<OdDbDictionary>(), 0xC);
  return db;
}

OdDbObjectId OdDbDatabase::addObject(const OdDbObjectPtr& object, uint64_t handle,
                                     OdDbObjectId owner) {
  if (object.isNull()) throw OdError(eNullPtr);
  // A non-null m_id marks an object that is already in a database; adding it a second time throws
  // instead of making a second stub.
  if (!object->m_id.isNull()) throw OdError(eInvalidInput, L"object already in a database");
  // A taken handle is renumbered without notice: asking for 0x10 when 0x10 exists and m_nextHandle
  // is 0x30 gives 0x30.
  if (handle == 0 || m_byHandle.find(handle)) handle = m_nextHandle;
  // m_stubs is a deque, whose push_back leaves earlier elements where they are, so the stub
  // pointers in m_byHandle and in existing ids stay valid.
  m_stubs.push_back(OdDbStub{handle, this, object.get(), false});
  OdDbStub* stub = &m_stubs.back();
  // This reference is the database's; the destructor drops it.
  object->retainRef();
  m_byHandle.emplace(handle, stub);
  // Only a higher handle raises m_nextHandle. After 0x1F is given with m_nextHandle at 0xD, handle
  // 0 requests continue from 0x20, and handles below 0x1F stay free for explicit requests.
  if (handle >= m_nextHandle) m_nextHandle = handle + 1;
  object->m_id = OdDbObjectId(stub);
  object->m_ownerId = owner;
  return object->m_id;
}

uint64_t OdDbDatabase::takeHandle(uint64_t wanted) {
  // Nothing is recorded in m_byHandle here, so asking twice for the same nonzero handle below
  // m_nextHandle gives it both times. Only handle 0 requests are kept apart, by the raise of
  // m_nextHandle.
  if (wanted == 0 || m_byHandle.find(wanted)) wanted = m_nextHandle;
  if (wanted >= m_nextHandle) m_nextHandle = wanted + 1;
  return wanted;
}

OdDbObjectId OdDbDatabase::getOdDbObjectId(uint64_t handle) const {
  const auto* it = m_byHandle.find(handle);
  return it ? OdDbObjectId(it->second) : OdDbObjectId();
}

void OdDbDatabase::eraseObject(OdDbObjectId id) {
  // Only the erased flag is set. The object keeps its stub, its handle and the database's
  // reference, and an id from another database is ignored.
  if (!id.isNull() && id.database() == this) id.stub()->erased = true;
}

OdDbDictionary* OdDbDatabase::namedObjectsDictionary() const {
  return objectAs<OdDbDictionary>(m_namedObjects);
}

template <class T>
T* OdDbDatabase::findIn(OdDbObjectId tableId, std::string_view name) const {
  OdDbSymbolTable* t = table(tableId);
  // objectAs also checks the class, so a name whose record is of another class gives null.
  return t ? objectAs<T>(t->getAt(name)) : nullptr;
}

OdDbBlockTableRecord* OdDbDatabase::findBlock(std::string_view name) const {
  return findIn<OdDbBlockTableRecord>(m_blockTable, name);
}
OdDbLayerTableRecord* OdDbDatabase::findLayer(std::string_view name) const {
  return findIn<OdDbLayerTableRecord>(m_layerTable, name);
}
OdDbLinetypeTableRecord* OdDbDatabase::findLinetype(std::string_view name) const {
  return findIn<OdDbLinetypeTableRecord>(m_linetypeTable, name);
}
OdDbTextStyleTableRecord* OdDbDatabase::findTextStyle(std::string_view name) const {
  return findIn<OdDbTextStyleTableRecord>(m_textStyleTable, name);
}
OdDbDimStyleTableRecord* OdDbDatabase::findDimStyle(std::string_view name) const {
  return findIn<OdDbDimStyleTableRecord>(m_dimStyleTable, name);
}
OdDbViewportTableRecord* OdDbDatabase::activeViewport() const {
  return findIn<OdDbViewportTableRecord>(m_viewportTable, "*Active");
}

OdDbObjectId OdDbDatabase::tableOf(const OdDbSymbolTableRecord& record) const {
  // The class chain is walked from the record's own class up to its parents, so subclasses of a
  // record class go in that class's table. A class with no table gives the null id, and addRecord
  // then throws eWrongObjectType.
  for (const OdRxClass* c = record.isA(); c; c = c->myParent()) {
    if (c == OdDbBlockTableRecord::desc()) return m_blockTable;
    if (c == OdDbLayerTableRecord::desc()) return m_layerTable;
    if (c == OdDbLinetypeTableRecord::desc()) return m_linetypeTable;
    if (c == OdDbTextStyleTableRecord::desc()) return m_textStyleTable;
    if (c == OdDbViewportTableRecord::desc()) return m_viewportTable;
    if (c == OdDbDimStyleTableRecord::desc()) return m_dimStyleTable;
  }
  return OdDbObjectId();
}

OdDbObjectId OdDbDatabase::addRecord(const OdSmartPtr<OdDbSymbolTableRecord>& record,
                                     uint64_t handle) {
  if (record.isNull()) throw OdError(eNullPtr);
  const OdDbObjectId tableId = tableOf(*record);
  OdDbSymbolTable* t = table(tableId);
  if (!t) throw OdError(eWrongObjectType);
  // The name's key made once: looked up, and kept when the name is new.
  auto [it, inserted] = t->m_byName.try_emplace(odDbNameKey(record->name()));
  // When the name exists, the new record is not added to the database at all, and the first
  // record's id is returned.
  if (!inserted) return it->second;
  try {
    it->second = addObject(record, handle, tableId);
  } catch (...) {
    // Without this erase, a failed addObject would leave the name mapped to a null id.
    t->m_byName.erase(it);
    throw;
  }
  // m_records keeps the order in which records were added.
  t->m_records.push_back(it->second);
  return it->second;
}

OdDbObjectId OdDbDatabase::modelSpaceId() const {
  OdDbSymbolTable* t = blockTable();
  return t ? t->getAt("*Model_Space") : OdDbObjectId();
}

OdDbObjectId OdDbDatabase::paperSpaceId() const {
  OdDbSymbolTable* t = blockTable();
  return t ? t->getAt("*Paper_Space") : OdDbObjectId();
}

OdDbObjectId OdDbDatabase::layoutDictionaryId(bool create) {
  OdDbDictionary* nod = namedObjectsDictionary();
  if (!nod) return OdDbObjectId();
  OdDbObjectId id = nod->getAt("ACAD_LAYOUT");
  if (id.isNull() && create) {
    // The new layout dictionary is owned by the named-objects dictionary and takes the next free
    // handle.
    id = addObject(make<OdDbDictionary>(), 0, m_namedObjects);
    nod->setAt("ACAD_LAYOUT", id);
  }
  return id;
}

OdDbObjectId OdDbDatabase::activeLayoutId() const {
  // Any nonzero TILEMODE selects model space.
  OdDbObjectId spaceId = m_header.tilemode != 0 ? modelSpaceId() : paperSpaceId();
  auto* block = objectAs<OdDbBlockTableRecord>(spaceId);
  return block ? block->blockLayoutId() : OdDbObjectId();
}

OdDbObjectId OdDbDatabase::addLayout(const OdSmartPtr<OdDbLayout>& layout,
                                     OdDbObjectId blockRecordId, uint64_t handle) {
  // The layout dictionary is made, if missing, before the layout gets its id. The layout's name
  // must be set, since it becomes the dictionary key.
  OdDbObjectId dictId = layoutDictionaryId(true);
  auto* dict = objectAs<OdDbDictionary>(dictId);
  if (!dict) throw OdError(eWrongObjectType);
  OdDbObjectId id = addObject(layout, handle, dictId);
  layout->blockTableRecordId = blockRecordId;
  // A block record id of another class still adds the layout; only the back link is skipped.
  if (auto* block = objectAs<OdDbBlockTableRecord>(blockRecordId)) block->setLayoutId(id);
  dict->setAt(layout->name, id);
  return id;
}

OdDbDatabasePtr OdDbDatabase::createWithDefaults(ExHostAppServices* services, int measurement) {
  OdDbDatabasePtr db = createEmpty(services);
  // Only 1 gives a metric drawing; 0, 2 or any other value gives an imperial one.
  const bool metric = measurement == 1;
  DbHeaderVars& h = db->m_header;
  h.measurement = metric ? 1 : 0;
  h.insunits = metric ? 4 : 1;
  h.limmax = h.plimmax = metric ? OdGePoint2d{420.0, 297.0} : OdGePoint2d{12.0, 9.0};
  h.textsize = metric ? 2.5 : 0.2;
  h.dimscale = 1.0;

  // The parameter h hides the header reference inside this lambda. The raw pointer returned stays
  // valid because addRecord's addObject keeps a reference in the database.
  auto addLinetype = [&](const char* name, const char* description, uint64_t h) {
    auto lt = make<OdDbLinetypeTableRecord>();
    lt->setName(name);
    lt->description = description;
    db->addRecord(lt, h);
    return lt.get();
  };
  addLinetype("ByBlock", "", 0x14);
  addLinetype("ByLayer", "", 0x15);
  OdDbLinetypeTableRecord* continuous = addLinetype("Continuous", "Solid line", 0x16);

  auto layer0 = make<OdDbLayerTableRecord>();
  layer0->setName("0");
  layer0->color = OdCmColor::byIndex(7);
  layer0->linetype = continuous;
  db->addRecord(layer0, 0x10);

  auto standard = make<OdDbTextStyleTableRecord>();
  standard->setName("Standard");
  standard->fontFile = "txt";
  db->addRecord(standard, 0x11);

  auto dimStandard = make<OdDbDimStyleTableRecord>();
  dimStandard->setName("Standard");
  dimStandard->textStyle = standard.get();
  db->addRecord(dimStandard, 0x27);

  auto active = make<OdDbViewportTableRecord>();
  active->setName("*Active");
  // Imperial limits 12 x 9 give centre (6, 4.5), height 9 and aspect 12 / 9 ≈ 1.333.
  active->center = {h.limmax.x / 2.0, h.limmax.y / 2.0};
  active->height = h.limmax.y;
  active->aspectRatio = h.limmax.x / h.limmax.y;
  db->addRecord(active, 0x29);

  auto addBlock = [&](const char* name, uint64_t h) {
    auto b = make<OdDbBlockTableRecord>();
    b->setName(name);
    return db->addRecord(b, h);
  };
  OdDbObjectId model = addBlock("*Model_Space", 0x1F);
  OdDbObjectId paper = addBlock("*Paper_Space", 0x1B);
  OdDbObjectId paper0 = addBlock("*Paper_Space0", 0x23);

  auto addLayoutFor = [&](const char* name, int tab, OdDbObjectId block, uint64_t handle) {
    auto l = make<OdDbLayout>();
    l->name = name;
    l->tabOrder = tab;
    if (tab == 0) {
      l->layoutFlags = 1;  // model layout: plot settings of the model tab
      l->plotType = OdDbPlotSettings::kExtents;
      l->plotLayoutFlags = 1712;
    }
    // Imperial drawings plot on Letter, metric ones on A4, both landscape.
    if (metric) {
      l->canonicalMediaName = "ISO_A4_(210.00_x_297.00_MM)";
      l->paperWidth = 210.0;
      l->paperHeight = 297.0;
      l->plotPaperUnits = OdDbPlotSettings::kMillimeters;
    } else {
      l->canonicalMediaName = "Letter_(8.50_x_11.00_Inches)";
      // Paper sizes are given in millimetres for both papers; 215.9 x 279.4 are the 8.50 x 11.00
      // inches of the media name.
      l->paperWidth = 215.9;
      l->paperHeight = 279.4;
      l->plotPaperUnits = OdDbPlotSettings::kInches;
    }
    l->leftMargin = l->rightMargin = l->topMargin = l->bottomMargin = 6.35;
    l->plotRotation = OdDbPlotSettings::k90degrees;
    l->limMax = h.limmax;
    // Tab 0 marks the model layout, which gets the model plot settings above.
    db->addLayout(l, block, handle);
  };
  addLayoutFor("Model", 0, model, 0x22);
  addLayoutFor("Layout1", 1, paper, 0x1E);
  addLayoutFor("Layout2", 2, paper0, 0x26);

  db->m_header.tilemode = 1;
  // handseed is taken last, once every handle is given. The highest fixed handle, 0x29, leaves
  // m_nextHandle at 0x2A. The layout dictionary takes 0x2A, and the layouts' lower handles do not
  // raise it, so handseed is 0x2B.
  db->m_header.handseed = db->m_nextHandle;
  return db;
}
