// The database's kit operations: default content, object ids, dictionaries and their
// sorted iteration, layouts and the operations the layout walk calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawingkit/core/ExHostAppServices.h"
#include "drawingkit/db/OdDbDatabase.h"

namespace {

// Creates a kit object through its reference-counting wrapper and returns it in a smart pointer,
// as the tests need for objects they add to a database.
template <class T>
OdSmartPtr<T> make() {
  return OdRxObjectImpl<T>::createObject();
}

// Iterator kind 1 walks entries sorted by key without regard to case; the test below checks that
// order.
std::vector<std::string> sortedKeys(const OdDbDictionary& dict) {
  std::vector<std::string> keys;
  for (auto it = dict.newDictionaryIterator(1); !it->iteratorDone(); it->iteratorNext())
    keys.push_back(it->iteratorEntryName().toUtf8());
  return keys;
}

TEST(NewDatabase, HoldsTheDefaultContent) {
  OdStaticRxObject<ExHostAppServices> services;
  OdDbDatabasePtr db = services.newDatabase(true, 0);
  ASSERT_FALSE(db.isNull());

  auto* ms = db->objectAs<OdDbBlockTableRecord>(db->modelSpaceId());
  ASSERT_NE(ms, nullptr);
  EXPECT_EQ(ms->name(), "*Model_Space");
  EXPECT_NE(db->findBlock("*Paper_Space"), nullptr);
  EXPECT_NE(db->findBlock("*Paper_Space0"), nullptr);
  // The three block records are model space and the two paper spaces, one for each default layout.
  EXPECT_EQ(db->blockTable()->recordIds().size(), 3u);

  OdDbLayerTableRecord* layer0 = db->findLayer("0");
  ASSERT_NE(layer0, nullptr);
  EXPECT_EQ(layer0->color.index, 7);
  ASSERT_NE(layer0->linetype, nullptr);
  EXPECT_EQ(layer0->linetype->name(), "Continuous");
  EXPECT_EQ(db->layerTable()->recordIds().size(), 1u);
  for (const char* lt : {"ByBlock", "ByLayer", "Continuous"})
    EXPECT_NE(db->findLinetype(lt), nullptr) << lt;
  // Linetype lookup ignores case, so "BYLAYER" finds the "ByLayer" record.
  EXPECT_TRUE(db->findLinetype("BYLAYER")->isByLayer());
  EXPECT_EQ(db->linetypeTable()->recordIds().size(), 3u);
  ASSERT_NE(db->findTextStyle("Standard"), nullptr);
  EXPECT_EQ(db->header().tilemode, 1);

  // Layouts "Model", "Layout1", "Layout2" on their blocks, in tab order 0, 1, 2.
  auto* dict = db->objectAs<OdDbDictionary>(db->layoutDictionaryId(false));
  ASSERT_NE(dict, nullptr);
  // Sorted without regard to case, "Layout1" and "Layout2" come before "Model".
  EXPECT_EQ(sortedKeys(*dict), (std::vector<std::string>{"Layout1", "Layout2", "Model"}));
  const char* blocks[] = {"*Model_Space", "*Paper_Space", "*Paper_Space0"};
  const char* names[] = {"Model", "Layout1", "Layout2"};
  for (int i = 0; i < 3; ++i) {
    auto* l = db->objectAs<OdDbLayout>(dict->getAt(names[i]));
    ASSERT_NE(l, nullptr) << names[i];
    EXPECT_EQ(l->tabOrder, i);
    EXPECT_EQ(l->blockTableRecordId, db->blockTable()->getAt(blocks[i]));
    EXPECT_EQ(db->findBlock(blocks[i])->blockLayoutId(), l->objectIdOf());
    EXPECT_EQ(l->ownerId(), dict->objectIdOf());
  }
  // TILEMODE 1: the model layout is active.
  EXPECT_EQ(db->activeLayoutId(), dict->getAt("Model"));
  // With TILEMODE 0 the active layout is expected to be "Layout1", the first paper layout.
  db->header().tilemode = 0;
  EXPECT_EQ(db->activeLayoutId(), dict->getAt("Layout1"));
}

TEST(NewDatabase, MetricAndEmpty) {
  OdStaticRxObject<ExHostAppServices> services;
  OdDbDatabasePtr metric = services.newDatabase(true, 1);
  EXPECT_EQ(metric->header().measurement, 1);
  // A metric database (measurement 1) has a limits width of 420 and millimetre paper units on its
  // layouts.
  EXPECT_DOUBLE_EQ(metric->header().limmax.x, 420.0);
  auto* l = metric->objectAs<OdDbLayout>(
      metric->objectAs<OdDbDictionary>(metric->layoutDictionaryId())->getAt("Layout1"));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->plotPaperUnits, OdDbPlotSettings::kMillimeters);
  EXPECT_DOUBLE_EQ(l->paperWidth, 210.0);

  // Passing false builds no default content: no model space and no layout dictionary until one is
  // asked for.
  OdDbDatabasePtr empty = services.newDatabase(false, 0);
  EXPECT_TRUE(empty->modelSpaceId().isNull());
  EXPECT_TRUE(empty->layoutDictionaryId(false).isNull());
  // With create, the walk gets an empty layout dictionary; the same one every time.
  OdDbObjectId made = empty->layoutDictionaryId(true);
  ASSERT_FALSE(made.isNull());
  EXPECT_EQ(empty->layoutDictionaryId(true), made);
  EXPECT_EQ(empty->objectAs<OdDbDictionary>(made)->numEntries(), 0);
}

TEST(Dictionary, KindOneWalksKeysCaseInsensitivelySortedAndSkipsErased) {
  OdDbDatabasePtr db = OdDbDatabase::createEmpty();
  auto dict = make<OdDbDictionary>();
  db->addObject(dict);
  std::vector<OdDbObjectId> ids;
  // The keys mix cases and a '_' so the sort order shows how case is folded. "_x" sorts before "A"
  // only if letters are compared as lower case ('_' is 0x5F, 'a' is 0x61, 'A' is 0x41).
  for (const char* key : {"layout2", "Model", "b", "Layout1", "A", "_x", "Zeta", "a1"}) {
    auto obj = make<OdDbLayout>();
    obj->name = key;
    ids.push_back(db->addObject(obj));
    dict->setAt(key, ids.back());
  }
  // "a1" follows "A" because the shorter key that is a prefix comes first, and "Layout1" precedes
  // "layout2" on '1' < '2'.
  EXPECT_EQ(sortedKeys(*dict), (std::vector<std::string>{"_x", "A", "a1", "b", "Layout1", "layout2",
                                                         "Model", "Zeta"}));
  // Kind 0 keeps the order of insertion.
  std::vector<std::string> inserted;
  for (auto it = dict->newDictionaryIterator(0); !it->iteratorDone(); it->iteratorNext())
    inserted.push_back(it->iteratorEntryName().toUtf8());
  EXPECT_EQ(inserted.front(), "layout2");
  EXPECT_EQ(inserted.back(), "a1");

  // Erased entries, also the first and the last, are skipped.
  db->eraseObject(dict->getAt("_x"));
  db->eraseObject(dict->getAt("b"));
  // The key is matched without regard to case, so "ZETA" erases the entry stored as "Zeta".
  db->eraseObject(dict->getAt("ZETA"));
  EXPECT_EQ(sortedKeys(*dict),
            (std::vector<std::string>{"A", "a1", "Layout1", "layout2", "Model"}));

  // Ids, names and opened objects agree at every step.
  auto it = dict->newDictionaryIterator(1);
  ASSERT_FALSE(it->iteratorDone());
  // After the erasures the first entry is "A", found here through the lower-case key "a".
  EXPECT_EQ(it->iteratorEntryId(), dict->getAt("a"));
  OdDbObjectPtr opened = it->iteratorOpenEntry(OdDb::kForRead);
  ASSERT_FALSE(opened.isNull());
  EXPECT_TRUE(opened->objectIdOf().sameObjectId(it->iteratorEntryId()));
  while (!it->iteratorDone()) it->iteratorNext();
  // Past the end, the iterator gives a null id and a null object instead of failing.
  EXPECT_TRUE(it->iteratorEntryId().isNull());
  EXPECT_TRUE(it->iteratorOpenEntry().isNull());
}

TEST(Dictionary, KeysAreLookedUpAndReplacedWithoutRegardToCase) {
  OdDbDatabasePtr db = OdDbDatabase::createEmpty();
  auto dict = make<OdDbDictionary>();
  db->addObject(dict);
  OdDbObjectId a = db->addObject(make<OdDbDictionary>());
  OdDbObjectId b = db->addObject(make<OdDbDictionary>());
  dict->setAt("Plan", a);
  EXPECT_EQ(dict->getAt("PLAN"), a);
  // Setting a key that matches without regard to case replaces the value but leaves the key as
  // first written.
  dict->setAt("plan", b);  // same key: replaced, written form kept
  EXPECT_EQ(dict->numEntries(), 1);
  EXPECT_EQ(dict->getAt("Plan"), b);
  EXPECT_EQ(dict->entries().front().key, "Plan");
  EXPECT_TRUE(dict->remove("PLAN"));
  // A key already removed makes remove return false.
  EXPECT_FALSE(dict->remove("PLAN"));
  EXPECT_TRUE(dict->getAt("Plan").isNull());
}

TEST(ObjectIds, OpenCastAndErase) {
  OdStaticRxObject<ExHostAppServices> services;
  OdDbDatabasePtr db = services.newDatabase(true, 0);
  OdDbObjectId msId = db->modelSpaceId();

  // Open and view as the walk does.
  OdDbObjectPtr obj = msId.openObjectOrThrow(OdDb::kForRead);
  // Converting a smart pointer checks the class: a match gives the object, a mismatch throws
  // OdError_NotThatKindOfClass, as the two checks below show.
  OdSmartPtr<OdDbBlockTableRecord> ms = obj;
  ASSERT_FALSE(ms.isNull());
  OdSmartPtr<OdDbLayout> model = ms->blockLayoutId().openObjectOrThrow();
  EXPECT_EQ(model->layoutName(), OdString(L"Model"));
  EXPECT_TRUE(model->isModelLayout());
  EXPECT_TRUE(model->objectIdOf().sameObjectId(ms->blockLayoutId()));
  // A block record and its layout are separate objects with separate ids.
  EXPECT_FALSE(model->objectIdOf().sameObjectId(msId));

  // A block record is no layout and no dictionary.
  EXPECT_THROW(OdSmartPtr<OdDbLayout>{obj}, OdError_NotThatKindOfClass);
  EXPECT_THROW(OdSmartPtr<OdDbDictionary>{obj}, OdError_NotThatKindOfClass);
  // The layout dictionary is a dictionary.
  OdSmartPtr<OdDbDictionary> dict = db->layoutDictionaryId(true).openObjectOrThrow();
  EXPECT_EQ(dict->numEntries(), 3);

  // Null and erased ids.
  try {
    // Opening a null id throws with eNullObjectId instead of returning null.
    OdDbObjectId().openObjectOrThrow();
    FAIL() << "null id opened";
  } catch (const OdError& e) {
    EXPECT_EQ(e.code(), eNullObjectId);
  }
  OdDbObjectId layout2 = dict->getAt("Layout2");
  db->eraseObject(layout2);
  try {
    layout2.openObjectOrThrow();
    FAIL() << "erased object opened";
  } catch (const OdError& e) {
    EXPECT_EQ(e.code(), eWasErased);
  }
  // Without the second argument an erased object opens as null; passing true opens it anyway.
  EXPECT_TRUE(layout2.openObject().isNull());
  EXPECT_FALSE(layout2.openObject(OdDb::kForRead, true).isNull());
}

TEST(ObjectIds, HandlesAreKeptUniqueAndFound) {
  OdDbDatabasePtr db = OdDbDatabase::createEmpty();
  OdDbObjectId a = db->addObject(make<OdDbDictionary>(), 0x400);
  // Asking for a handle already in use gives the object a different handle instead of failing.
  OdDbObjectId b = db->addObject(make<OdDbDictionary>(), 0x400);  // taken: a new one
  EXPECT_EQ(a.handle(), 0x400u);
  EXPECT_NE(b.handle(), 0x400u);
  EXPECT_EQ(db->getOdDbObjectId(0x400), a);
  EXPECT_EQ(db->getOdDbObjectId(b.handle()), b);
  EXPECT_TRUE(db->getOdDbObjectId(0x999999).isNull());
  // The fixed tables of an empty database.
  EXPECT_EQ(db->getOdDbObjectId(0x2), db->layerTableId());
}

// objectAs returns null on a class mismatch instead of throwing, and accepts the object's own
// class or any of its bases; OdDbPlotSettings is a base of OdDbLayout, so both give the same
// pointer.
TEST(ObjectIds, ObjectsAreViewedAsTheirClassAndItsBasesOnly) {
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  const OdDbObjectId ms = db->modelSpaceId(), layer0 = db->findLayer("0")->objectId();
  const OdDbObjectId model = db->objectAs<OdDbBlockTableRecord>(ms)->blockLayoutId();
  EXPECT_NE(db->objectAs<OdDbBlockTableRecord>(ms), nullptr);
  EXPECT_NE(db->objectAs<OdDbSymbolTableRecord>(ms), nullptr);
  EXPECT_NE(db->objectAs<OdDbObject>(ms), nullptr);
  EXPECT_EQ(db->objectAs<OdDbLayerTableRecord>(ms), nullptr);
  EXPECT_EQ(db->objectAs<OdDbLayout>(ms), nullptr);
  EXPECT_EQ(db->objectAs<OdDbBlockTableRecord>(layer0), nullptr);
  auto* layout = db->objectAs<OdDbLayout>(model);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(db->objectAs<OdDbPlotSettings>(model), layout);
  EXPECT_EQ(db->objectAs<OdDbDictionary>(model), nullptr);
  EXPECT_EQ(db->objectAs<OdDbSymbolTable>(db->layerTableId()), db->layerTable());
  EXPECT_EQ(db->objectAs<OdDbSymbolTable>(model), nullptr);

  // Each record goes to its class's table; a name the table holds, in any case, keeps
  // the first record, listed once.
  auto layer = make<OdDbLayerTableRecord>();
  layer->setName("Walls");
  const OdDbObjectId walls = db->addRecord(layer);
  EXPECT_EQ(db->findLayer("WALLS"), layer.get());
  EXPECT_EQ(db->findLinetype("Walls"), nullptr);
  auto again = make<OdDbLayerTableRecord>();
  again->setName("wALLS");
  // A name that matches an existing layer without regard to case gives back the first record's id,
  // and the second record is never added, so it has no id.
  EXPECT_EQ(db->addRecord(again), walls);
  EXPECT_TRUE(again->objectId().isNull());
  size_t listed = 0;
  for (OdDbObjectId id : db->layerTable()->recordIds()) listed += id == walls ? 1 : 0;
  EXPECT_EQ(listed, 1u);
  auto style = make<OdDbDimStyleTableRecord>();
  style->setName("Walls");
  // Each table is separate, so a dimension style may share the name of a layer.
  EXPECT_NE(db->addRecord(style), walls);
  EXPECT_EQ(db->findDimStyle("walls"), style.get());
}

// Hatch pattern dashes: kept in the line up to a few, on the heap beyond.
TEST(PatternDashes, ReadLikeAVectorWhateverTheirNumber) {
  // The counts fall on each side of the in-place limit, so both the in-place and the heap storage
  // get tested. Values run 0.5k - 1, e.g. -1.0 for k = 0 and 0.5 for k = 3.
  for (size_t n : {size_t(0), size_t(1), DbDashes::kInPlace, DbDashes::kInPlace + 1, size_t(40)}) {
    for (bool reserved : {false, true}) {
      DbDashes d;
      std::vector<double> want;
      if (reserved) d.reserve(n);
      for (size_t k = 0; k < n; ++k) {
        d.push_back(0.5 * static_cast<double>(k) - 1.0);
        want.push_back(0.5 * static_cast<double>(k) - 1.0);
      }
      EXPECT_EQ(d, want) << n;
      EXPECT_EQ(d.size(), n);
      const DbDashes copy = d;
      EXPECT_EQ(copy, d);
      std::vector<double> walked(copy.begin(), copy.end());
      EXPECT_EQ(walked, want);
      // A moved-to dash list must still read as the original values and allow clearing and reuse.
      DbDashes moved = std::move(d);
      EXPECT_EQ(moved, want);
      moved.clear();
      EXPECT_TRUE(moved.empty());
      moved.push_back(2.0);
      EXPECT_EQ(moved, (std::vector<double>{2.0}));
    }
  }
  EXPECT_EQ((DbDashes{1.0, -0.5}), (std::vector<double>{1.0, -0.5}));
  EXPECT_FALSE((DbDashes{1.0, -0.5}) == (std::vector<double>{1.0}));
}

// The map from handles: every handle found again however full the map grew, those never
// added (0 and the largest among them) not found; the first value of a handle kept.
TEST(HandleMap, FindsEveryHandleAddedAndNoOther) {
  DbHandleMap<uint64_t> map;
  EXPECT_EQ(map.find(0), map.end());
  std::vector<uint64_t> handles;
  // The low 20 bits take only the values 0 to 6, so many handles share low bits: k = 1 gives
  // 0x100001 and k = 7 gives 0x700000.
  for (uint64_t k = 1; k <= 3000; ++k) handles.push_back(k * 0x100000 + (k % 7));  // collide low
  handles.push_back(~uint64_t(0));
  for (uint64_t h : handles) EXPECT_TRUE(map.emplace(h, h ^ 0x5A));
  // A second emplace of a handle returns false and keeps the first value, which the loop below
  // checks.
  EXPECT_FALSE(map.emplace(handles[10], 1));
  EXPECT_EQ(map.size(), handles.size());
  for (uint64_t h : handles) {
    const auto* e = map.find(h);
    ASSERT_NE(e, map.end()) << h;
    EXPECT_EQ(e->second, h ^ 0x5A);
  }
  EXPECT_EQ(map.find(0), map.end());
  // 0x100000 is never added, since k = 1 gives 0x100001.
  EXPECT_EQ(map.find(0x100000), map.end());
  // operator[] adds a missing handle with a zero value, which += 5 then raises to 5.
  map[0] += 5;  // added with the empty value
  EXPECT_EQ(map.find(0)->second, 5u);
  size_t visited = 0;
  // forEach must reach every entry once, the 3001 added and handle 0, each holding the value it
  // was given.
  map.forEach([&](uint64_t h, uint64_t& v) { visited += v == (h ? (h ^ 0x5A) : 5u) ? 1 : 0; });
  EXPECT_EQ(visited, handles.size() + 1);
}

}  // namespace
