// The finishing pass that runs after any reader: default records, layouts, and the
// checks that keep every walk of the model finite. Readers fill the model as the file
// gives it (links as raw handles where they may point anywhere); this pass makes it
// whole the same way for every format, repairing what can be repaired and counting it.
#include <algorithm>
#include <string>
#include <vector>

#include "drawingkit/core/ExHostAppServices.h"
#include "drawingkit/db/OdDbDatabase.h"

namespace {

template <class T>
OdSmartPtr<T> make() {
  return OdRxObjectImpl<T>::createObject();
}

}  // namespace

DbDefaultRecords OdDbDatabase::ensureDefaultRecords() {
  DbDefaultRecords d;
  auto linetype = [&](const char* name, const char* description) {
    if (auto* lt = findLinetype(name)) return lt;
    auto lt = make<OdDbLinetypeTableRecord>();
    lt->setName(name);
    lt->description = description;
    addRecord(lt);
    m_stats.repaired("missing linetype made with its default content");
    return lt.get();
  };
  d.byBlock = linetype("ByBlock", "");
  d.byLayer = linetype("ByLayer", "");
  d.continuous = linetype("Continuous", "Solid line");
  d.layer0 = findLayer("0");
  if (!d.layer0) {
    auto l = make<OdDbLayerTableRecord>();
    l->setName("0");
    l->linetype = d.continuous;
    addRecord(l);
    d.layer0 = l.get();
    m_stats.repaired("missing layer \"0\" made with its default content");
  }
  for (OdDbObjectId id : layerTable()->recordIds()) {
    auto* l = objectAs<OdDbLayerTableRecord>(id);
    if (l && !l->linetype) l->linetype = d.continuous;
  }
  d.standardStyle = findTextStyle("Standard");
  if (!d.standardStyle) {
    auto s = make<OdDbTextStyleTableRecord>();
    s->setName("Standard");
    s->fontFile = "txt";
    addRecord(s);
    d.standardStyle = s.get();
    m_stats.repaired("missing text style \"Standard\" made with its default content");
  }
  if (!findDimStyle("Standard")) {
    auto s = make<OdDbDimStyleTableRecord>();
    s->setName("Standard");
    addRecord(s);
    m_stats.repaired("missing dimension style \"Standard\" made with its default content");
  }
  for (OdDbObjectId id : dimStyleTable()->recordIds()) {
    auto* s = objectAs<OdDbDimStyleTableRecord>(id);
    if (s && !s->textStyle) s->textStyle = d.standardStyle;
  }
  auto space = [&](const char* name) {
    if (auto* b = findBlock(name)) return b;
    auto b = make<OdDbBlockTableRecord>();
    b->setName(name);
    addRecord(b);
    m_stats.repaired(std::string("missing block record \"") + name + "\" made");
    return b.get();
  };
  d.modelSpace = space("*Model_Space");
  d.paperSpace = space("*Paper_Space");
  return d;
}

void OdDbDatabase::completeAfterReading(OdResult refusal) {
  const DbDefaultRecords d = ensureDefaultRecords();
  checkDictionaryLoops(refusal);
  completeLayouts(d);
  checkBlockLoops(refusal);
}

void OdDbDatabase::reportRepairs() const {
  if (!m_services) return;
  for (const auto& [what, n] : m_stats.repairs) {
    m_services->start(OdString::fromUtf8("Repaired: " + what + " (" + std::to_string(n) + ")"));
    m_services->stop();
  }
}

// Every layout ends up linked both ways to a block record of its own, and in the layout
// dictionary; a layout that no block record can be found for is dropped.
void OdDbDatabase::completeLayouts(const DbDefaultRecords& d) {
  OdDbDictionary* nod = namedObjectsDictionary();
  OdDbObjectId dictId = nod->getAt("ACAD_LAYOUT");
  if (!dictId.isNull() && !objectAs<OdDbDictionary>(dictId)) {
    nod->remove("ACAD_LAYOUT");
    dictId = OdDbObjectId();
    m_stats.repaired("layout dictionary entry that is no dictionary dropped");
  }
  if (dictId.isNull()) dictId = layoutDictionaryId(true);
  auto* dict = objectAs<OdDbDictionary>(dictId);

  // Entries that are not layouts (records, dictionaries, erased objects) are skipped.
  std::vector<std::string> strays;
  for (const auto& e : dict->entries())
    if (!objectAs<OdDbLayout>(e.id)) strays.push_back(e.key);
  for (const auto& key : strays) dict->remove(key);
  m_stats.repaired("layout dictionary entry that is no layout skipped", strays.size());

  // The layouts: those of the dictionary first, in its order, then any other.
  std::vector<OdDbLayout*> layouts;
  for (const auto& e : dict->entries()) layouts.push_back(objectAs<OdDbLayout>(e.id));
  for (OdDbStub& s : m_stubs) {
    auto* l = s.erased ? nullptr : odDbCast<OdDbLayout>(s.object);
    if (l && std::find(layouts.begin(), layouts.end(), l) == layouts.end()) layouts.push_back(l);
  }

  // Block records by the layout link they give, and which are already taken.
  std::vector<OdDbBlockTableRecord*> records;
  DbHandleMap<OdDbBlockTableRecord*> byLayoutLink;
  for (OdDbObjectId id : blockTable()->recordIds()) {
    auto* b = objectAs<OdDbBlockTableRecord>(id);
    if (!b) continue;
    b->setLayoutId(OdDbObjectId());
    records.push_back(b);
    if (b->layoutHandle) byLayoutLink.emplace(b->layoutHandle, b);
  }
  auto free = [](const OdDbBlockTableRecord* b) { return b && b->blockLayoutId().isNull(); };
  auto paperRecordName = [](int k) {
    return k == 0 ? std::string("*Paper_Space") : "*Paper_Space" + std::to_string(k - 1);
  };

  for (OdDbLayout* l : layouts) {
    const bool model = odDbNameKey(l->name) == "MODEL";
    OdDbBlockTableRecord* block = nullptr;
    bool broken = false;
    if (l->blockRecordHandle) {
      block = objectAs<OdDbBlockTableRecord>(getOdDbObjectId(l->blockRecordHandle));
      if (!free(block) || (model && !block->isLayout())) {
        block = nullptr;
        broken = true;
      }
    }
    if (!block) {
      // The block record's own link; older writers give only this one.
      const auto* it = byLayoutLink.find(l->handle());
      if (it && free(it->second) && (!model || it->second == d.modelSpace)) block = it->second;
      if (block && broken)
        m_stats.repaired("layout with a broken block record link matched by the record's link");
    }
    if (!block) {
      // By name: the model layout shows "*Model_Space"; a paper layout takes the paper
      // space record of its tab, else the first paper space record still free.
      if (model) {
        if (free(d.modelSpace)) block = d.modelSpace;
      } else {
        if (l->tabOrder >= 1) block = findBlock(paperRecordName(l->tabOrder - 1));
        if (!free(block)) block = nullptr;
        for (size_t k = 0; !block && k <= records.size(); ++k) {
          OdDbBlockTableRecord* b = findBlock(paperRecordName(static_cast<int>(k)));
          if (free(b)) block = b;
        }
      }
      if (block && (broken || l->blockRecordHandle == 0))
        m_stats.repaired("layout without its block record matched by name");
    }
    if (!block) {
      if (dict->getAt(l->name) == l->objectId()) dict->remove(l->name);
      eraseObject(l->objectId());
      m_stats.repaired("layout without a block record dropped");
      continue;
    }
    l->blockTableRecordId = block->objectId();
    block->setLayoutId(l->objectId());
    if (dict->getAt(l->name) != l->objectId() && !dict->has(l->name))
      dict->setAt(l->name, l->objectId());
    if (l->ownerId().isNull()) l->setOwnerId(dictId);
  }

  // Drawings without layouts (R12 to R14, or writers that leave the objects out) get the
  // model layout and one paper layout, as CAD programs make them on opening.
  const DbHeaderVars& h = m_header;
  if (d.modelSpace->blockLayoutId().isNull()) {
    auto l = make<OdDbLayout>();
    l->name = dict->has("Model") ? "Model (2)" : "Model";
    l->tabOrder = 0;
    l->layoutFlags = 1;
    l->plotType = OdDbPlotSettings::kExtents;
    l->limMin = h.limmin;
    l->limMax = h.limmax;
    l->extMin = h.extmin;
    l->extMax = h.extmax;
    addLayout(l, d.modelSpace->objectId());
  }
  bool anyPaper = false;
  for (const auto& e : dict->entries()) {
    auto* l = objectAs<OdDbLayout>(e.id);
    if (l && !l->isModelLayout()) anyPaper = true;
  }
  if (!anyPaper && d.paperSpace->blockLayoutId().isNull()) {
    auto l = make<OdDbLayout>();
    std::string name = "Layout1";
    for (int i = 2; dict->has(name); ++i) name = "Layout" + std::to_string(i);
    l->name = name;
    l->tabOrder = 1;
    // The file gives no sheet for it: no paper size, so that the paper space's limits or
    // extents stand for the sheet.
    l->paperWidth = 0.0;
    l->paperHeight = 0.0;
    l->limMin = h.plimmin;
    l->limMax = h.plimmax;
    l->extMin = h.pextmin;
    l->extMax = h.pextmax;
    addLayout(l, d.paperSpace->objectId());
  }
}

// A block that inserts itself, directly or through other blocks, would make any walk of
// its contents endless: such a drawing is refused.
void OdDbDatabase::checkBlockLoops(OdResult refusal) const {
  // By block record: 1 on the path, 2 done.
  DbHandleMap<uint8_t> stateOf;
  auto state = [&stateOf](const OdDbBlockTableRecord* b) -> uint8_t& {
    return stateOf[reinterpret_cast<uintptr_t>(b)];
  };
  struct Frame {
    const OdDbBlockTableRecord* block;
    size_t next;
  };
  auto referenced = [](const DbEntity& e) -> const OdDbBlockTableRecord* {
    if (e.type == DbEntityType::Insert) return static_cast<const DbInsert&>(e).block;
    if (e.type == DbEntityType::Dimension) return static_cast<const DbDimension&>(e).block;
    if (e.type == DbEntityType::MLeader) return static_cast<const DbMLeader&>(e).block;
    return nullptr;
  };
  std::vector<Frame> stack;
  for (OdDbObjectId id : blockTable()->recordIds()) {
    auto* root = objectAs<OdDbBlockTableRecord>(id);
    if (!root || state(root) != 0) continue;
    stack.push_back({root, 0});
    state(root) = 1;
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next >= f.block->entities.size()) {
        state(f.block) = 2;
        stack.pop_back();
        continue;
      }
      const OdDbBlockTableRecord* child = referenced(*f.block->entities[f.next++]);
      if (!child) continue;
      uint8_t& s = state(child);
      if (s == 1)
        throw OdError(refusal,
                      OdString::fromUtf8("block \"" + child->name() + "\" inserts itself"));
      if (s == 0) {
        s = 1;
        stack.push_back({child, 0});
      }
    }
  }
}

// Dictionaries own their entries; a dictionary that holds one of its own owners would
// make every walk of the dictionary tree endless: such a drawing is refused.
void OdDbDatabase::checkDictionaryLoops(OdResult refusal) const {
  // By dictionary: 1 on the path, 2 done.
  DbHandleMap<uint8_t> stateOf;
  auto state = [&stateOf](const OdDbDictionary* d) -> uint8_t& {
    return stateOf[reinterpret_cast<uintptr_t>(d)];
  };
  struct Frame {
    const OdDbDictionary* dict;
    size_t next;
  };
  std::vector<Frame> stack;
  for (const OdDbStub& s : m_stubs) {
    auto* root = odDbCast<const OdDbDictionary>(s.object);
    if (!root || state(root) != 0) continue;
    stack.push_back({root, 0});
    state(root) = 1;
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next >= f.dict->entries().size()) {
        state(f.dict) = 2;
        stack.pop_back();
        continue;
      }
      const auto* child = objectAs<OdDbDictionary>(f.dict->entries()[f.next++].id);
      if (!child) continue;
      uint8_t& st = state(child);
      if (st == 1) throw OdError(refusal, L"dictionary owner loop");
      if (st == 0) {
        st = 1;
        stack.push_back({child, 0});
      }
    }
  }
}
