#pragma once
// Dictionaries: objects keyed by name, such as the named-objects dictionary and its
// "ACAD_LAYOUT" dictionary of layouts. Keys are UTF-8 and compared without regard to
// letter case; each key is kept as first written.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "drawingkit/db/OdDbObject.h"

class OdDbDictionaryIterator;
using OdDbDictionaryIteratorPtr = OdSmartPtr<OdDbDictionaryIterator>;

class OdDbDictionary : public OdDbObject {
  ODRX_DECLARE_MEMBERS(OdDbDictionary);

 public:
  struct Entry {
    std::string key;
    OdDbObjectId id;
  };

  // Iteration kinds: 0 in the order entries were added, 1 in the order of the sorted
  // key index (case-insensitive, then exact for keys that differ only in case).
  enum IteratorKind { kInsertionOrder = 0, kSortedOrder = 1 };

  int numEntries() const { return static_cast<int>(m_entries.size()); }
  // The entry's id for the key (any letter case), or the null id.
  OdDbObjectId getAt(std::string_view key) const;
  OdDbObjectId getAt(const OdString& key) const { return getAt(key.toUtf8()); }
  bool has(std::string_view key) const { return !getAt(key).isNull(); }
  // Adds the entry, or points an existing key (any letter case) at the new id.
  void setAt(std::string_view key, OdDbObjectId id);
  // Removes the entry; false when there is none.
  bool remove(std::string_view key);
  const std::vector<Entry>& entries() const { return m_entries; }

  OdDbDictionaryIteratorPtr newDictionaryIterator(int kind = kSortedOrder) const;

  bool hardOwnership = false;  // group 280
  int16_t mergeStyle = 1;      // group 281

 private:
  std::vector<Entry> m_entries;
  std::unordered_map<std::string, size_t> m_index;  // folded key -> position in m_entries
};

// A walk over a snapshot of a dictionary's entries; entries whose objects are erased
// are skipped.
class OdDbDictionaryIterator : public OdRxObject {
  ODRX_DECLARE_MEMBERS(OdDbDictionaryIterator);

 public:
  // True when the iterator stands past the last entry.
  bool iteratorDone() const { return m_pos >= m_entries.size(); }
  // Moves to the next entry that is not erased.
  void iteratorNext();
  // The current entry's id; the null id when done.
  OdDbObjectId iteratorEntryId() const;
  // The current entry's key; empty when done.
  OdString iteratorEntryName() const;
  // The current entry's object, or a null pointer when it cannot be opened. Never throws.
  OdDbObjectPtr iteratorOpenEntry(OdDb::OpenMode mode = OdDb::kForRead) const;

 protected:
  OdDbDictionaryIterator() = default;
  friend class OdDbDictionary;
  void start(const OdDbDictionary* dict, int kind);

 private:
  void skipErased();
  OdDbObjectPtr m_dictionary;  // keeps the dictionary alive during the walk
  std::vector<OdDbDictionary::Entry> m_entries;
  size_t m_pos = 0;
};

// Case-insensitive order of dictionary keys (ASCII letters folded to lower case, other
// bytes by value, so UTF-8 keys sort by code point).
int odDbCompareKeys(std::string_view a, std::string_view b);
