// Object ids, objects, symbol tables, dictionaries and layouts.
#include <algorithm>

#include "drawingkit/db/OdDbDatabase.h"

ODRX_DEFINE_MEMBERS(OdDbObject, OdRxObject, L"AcDbObject")
ODRX_DEFINE_MEMBERS(OdDbSymbolTableRecord, OdDbObject, L"AcDbSymbolTableRecord")
ODRX_DEFINE_MEMBERS(OdDbSymbolTable, OdDbObject, L"AcDbSymbolTable")
ODRX_DEFINE_MEMBERS(OdDbBlockTableRecord, OdDbSymbolTableRecord, L"AcDbBlockTableRecord")
ODRX_DEFINE_MEMBERS(OdDbLayerTableRecord, OdDbSymbolTableRecord, L"AcDbLayerTableRecord")
ODRX_DEFINE_MEMBERS(OdDbLinetypeTableRecord, OdDbSymbolTableRecord, L"AcDbLinetypeTableRecord")
ODRX_DEFINE_MEMBERS(OdDbTextStyleTableRecord, OdDbSymbolTableRecord, L"AcDbTextStyleTableRecord")
ODRX_DEFINE_MEMBERS(OdDbViewportTableRecord, OdDbSymbolTableRecord, L"AcDbViewportTableRecord")
ODRX_DEFINE_MEMBERS(OdDbDimStyleTableRecord, OdDbSymbolTableRecord, L"AcDbDimStyleTableRecord")
ODRX_DEFINE_MEMBERS(OdDbDictionary, OdDbObject, L"AcDbDictionary")
ODRX_DEFINE_MEMBERS(OdDbDictionaryIterator, OdRxObject, L"OdDbDictionaryIterator")
ODRX_DEFINE_MEMBERS(OdDbPlotSettings, OdDbObject, L"AcDbPlotSettings")
ODRX_DEFINE_MEMBERS(OdDbLayout, OdDbPlotSettings, L"AcDbLayout")

const OdDbObjectId OdDbObjectId::kNull;

// The open mode is not used, so every mode gives the same pointer. The checks run in this order:
// an id with a stub but no object throws ePermanentlyErased even when openErased is set.
OdDbObjectPtr OdDbObjectId::openObjectOrThrow(OdDb::OpenMode, bool openErased) const {
  if (!m_stub) throw OdError(eNullObjectId);
  if (!m_stub->object) throw OdError(ePermanentlyErased);
  if (m_stub->erased && !openErased) throw OdError(eWasErased);
  return OdDbObjectPtr(m_stub->object);
}

OdDbObjectPtr OdDbObjectId::openObject(OdDb::OpenMode, bool openErased) const {
  // The same three conditions as openObjectOrThrow, each giving a null pointer instead of an
  // error.
  if (!m_stub || !m_stub->object || (m_stub->erased && !openErased)) return OdDbObjectPtr();
  return OdDbObjectPtr(m_stub->object);
}

OdDbObject::~OdDbObject() = default;

// Only ASCII a–z are raised to upper case, and bytes of multi-byte UTF-8 characters pass
// unchanged. "Layer1" and "LAYER1" therefore share the key "LAYER1", while non-ASCII letters that
// differ in case give different keys.
std::string odDbNameKey(std::string_view name) {
  std::string k(name);
  for (char& c : k) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return k;
}

// When the common prefix matches, the shorter key sorts first: "Layout" < "Layout1". Keys that
// differ only in ASCII case give 0. Example: "a_b" against "AB" compares '_' (95) with 'b' (98)
// after folding, so it gives -1.
int odDbCompareKeys(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    // Letters fold to lower case, as the C runtime's case-insensitive comparison does,
    // so '_' sorts before the letters.
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

// ---- Symbol tables ----

OdDbObjectId OdDbSymbolTable::getAt(std::string_view name) const {
  auto it = m_byName.find(odDbNameKey(name));
  return it == m_byName.end() ? OdDbObjectId() : it->second;
}

// Null, erased or object-less ids, and objects that are not symbol table records, are refused with
// false.
bool OdDbSymbolTable::add(OdDbObjectId recordId) {
  auto* rec =
      recordId.isValid() ? odDbCast<OdDbSymbolTableRecord>(recordId.stub()->object) : nullptr;
  if (!rec) return false;
  // emplace never overwrites, so a duplicate name returns false and leaves m_records unchanged.
  auto [it, inserted] = m_byName.emplace(odDbNameKey(rec->name()), recordId);
  if (!inserted) return false;
  m_records.push_back(recordId);
  return true;
}

bool OdDbBlockTableRecord::isLayout() const {
  std::string k = odDbNameKey(name());
  // rfind with position 0 tests for a prefix, so "*Paper_Space0" also counts as a layout.
  return k == "*MODEL_SPACE" || k.rfind("*PAPER_SPACE", 0) == 0;
}

bool OdDbLinetypeTableRecord::isByLayer() const { return odDbNameKey(name()) == "BYLAYER"; }
bool OdDbLinetypeTableRecord::isByBlock() const { return odDbNameKey(name()) == "BYBLOCK"; }

// ---- Dictionaries ----

OdDbObjectId OdDbDictionary::getAt(std::string_view key) const {
  auto it = m_index.find(odDbNameKey(key));
  return it == m_index.end() ? OdDbObjectId() : m_entries[it->second].id;
}

void OdDbDictionary::setAt(std::string_view key, OdDbObjectId id) {
  // The new position is m_entries.size() before the push, so it matches the index the entry gets.
  // When the key exists in any letter case, only the id changes and the first spelling and place
  // stay. setAt("Foo", a) then setAt("FOO", b) leaves one entry, "Foo" → b.
  auto [it, inserted] = m_index.emplace(odDbNameKey(key), m_entries.size());
  if (!inserted) {
    m_entries[it->second].id = id;
    return;
  }
  m_entries.push_back(Entry{std::string(key), id});
}

bool OdDbDictionary::remove(std::string_view key) {
  auto it = m_index.find(odDbNameKey(key));
  if (it == m_index.end()) return false;
  // Erasing shifts every later entry down one place, so the whole index is rebuilt from the
  // remaining keys.
  m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(it->second));
  m_index.clear();
  for (size_t i = 0; i < m_entries.size(); ++i) m_index.emplace(odDbNameKey(m_entries[i].key), i);
  return true;
}

OdDbDictionaryIteratorPtr OdDbDictionary::newDictionaryIterator(int kind) const {
  OdDbDictionaryIteratorPtr it = OdRxObjectImpl<OdDbDictionaryIterator>::createObject();
  it->start(this, kind);
  return it;
}

void OdDbDictionaryIterator::start(const OdDbDictionary* dict, int kind) {
  m_dictionary = dict;
  // The walk uses a copy, so setAt or remove on the dictionary during iteration does not change
  // it. Erased state is still read live through each id.
  m_entries = dict->entries();
  // Any kind other than kSortedOrder keeps insertion order.
  if (kind == OdDbDictionary::kSortedOrder) {
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const OdDbDictionary::Entry& a, const OdDbDictionary::Entry& b) {
                       int c = odDbCompareKeys(a.key, b.key);
                       // Folded keys are unique, so the exact byte order only ever decides between
                       // keys that differ in case. It puts "ABC" before "abc".
                       return c != 0 ? c < 0 : a.key < b.key;
                     });
  }
  m_pos = 0;
  // Runs here as well, so a fresh iterator already stands on a non-erased entry or is done.
  skipErased();
}

void OdDbDictionaryIterator::skipErased() {
  while (m_pos < m_entries.size() && m_entries[m_pos].id.isErased()) ++m_pos;
}

void OdDbDictionaryIterator::iteratorNext() {
  if (m_pos < m_entries.size()) ++m_pos;
  skipErased();
}

OdDbObjectId OdDbDictionaryIterator::iteratorEntryId() const {
  return iteratorDone() ? OdDbObjectId() : m_entries[m_pos].id;
}

OdString OdDbDictionaryIterator::iteratorEntryName() const {
  return iteratorDone() ? OdString() : OdString::fromUtf8(m_entries[m_pos].key);
}

OdDbObjectPtr OdDbDictionaryIterator::iteratorOpenEntry(OdDb::OpenMode mode) const {
  if (iteratorDone()) return OdDbObjectPtr();
  // openObject returns null for missing or erased objects rather than throwing.
  return m_entries[m_pos].id.openObject(mode);
}

// ---- Layouts ----

bool OdDbLayout::isModelLayout() const {
  OdDbDatabase* db = database();
  // Without the null check, a layout with no block record would match a database whose model space
  // id is null.
  return db && !blockTableRecordId.isNull() && blockTableRecordId == db->modelSpaceId();
}

std::vector<const DbViewport*> OdDbLayout::viewports() const {
  std::vector<const DbViewport*> out;
  OdDbDatabase* db = database();
  // A layout outside a database, or one whose block record is missing, gives an empty list.
  auto* block = db ? db->objectAs<OdDbBlockTableRecord>(blockTableRecordId) : nullptr;
  if (!block) return out;
  for (const auto& e : block->entities) {
    // The downcast relies on the entity's type tag saying Viewport.
    if (e->type == DbEntityType::Viewport) out.push_back(static_cast<const DbViewport*>(e.get()));
  }
  return out;
}
