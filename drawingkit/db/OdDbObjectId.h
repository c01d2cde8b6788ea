#pragma once
// Object ids: stable names of the database's kit objects.
//
// An id points at the database's record of one object (its stub): the handle, the
// object and its erased state. Ids stay valid, and compare equal, as long as the
// database lives; the null id denotes no object.

#include <cstdint>
#include <functional>

#include "drawingkit/core/OdRxObject.h"

class OdDbDatabase;
class OdDbObject;
using OdDbObjectPtr = OdSmartPtr<OdDbObject>;

namespace OdDb {
enum OpenMode { kForRead = 0, kForWrite = 1, kForNotify = 2 };
}

// The database's record of one object. Owned by the database.
struct OdDbStub {
  uint64_t handle = 0;
  OdDbDatabase* database = nullptr;
  OdDbObject* object = nullptr;  // the database holds one reference
  bool erased = false;
};

// A handle that a reader gives for a link that the file points at nothing: it names no
// object of any database, so the link resolves to nothing and is repaired.
constexpr uint64_t kDbDanglingHandle = ~uint64_t(0);

class OdDbObjectId {
 public:
  OdDbObjectId() = default;
  explicit OdDbObjectId(OdDbStub* stub) : m_stub(stub) {}
  static const OdDbObjectId kNull;

  bool isNull() const { return m_stub == nullptr; }
  // 0 for the null id.
  uint64_t handle() const { return m_stub ? m_stub->handle : 0; }
  OdDbDatabase* database() const { return m_stub ? m_stub->database : nullptr; }
  bool isErased() const { return m_stub && m_stub->erased; }
  // True when the id names an object that can be opened.
  bool isValid() const { return m_stub && m_stub->object && !m_stub->erased; }

  // Opens the object. Throws OdError: eNullObjectId for the null id, eWasErased for an
  // erased object (unless openErased), ePermanentlyErased for an id without object.
  OdDbObjectPtr openObjectOrThrow(OdDb::OpenMode mode = OdDb::kForRead,
                                  bool openErased = false) const;
  // Opens the object, or gives a null pointer where openObjectOrThrow would throw.
  OdDbObjectPtr openObject(OdDb::OpenMode mode = OdDb::kForRead, bool openErased = false) const;

  // True when both ids denote the same object (two null ids do too).
  bool sameObjectId(const OdDbObjectId& other) const { return m_stub == other.m_stub; }
  friend bool operator==(const OdDbObjectId& a, const OdDbObjectId& b) {
    return a.m_stub == b.m_stub;
  }
  friend bool operator!=(const OdDbObjectId& a, const OdDbObjectId& b) {
    return a.m_stub != b.m_stub;
  }
  friend bool operator<(const OdDbObjectId& a, const OdDbObjectId& b) {
    return std::less<const OdDbStub*>()(a.m_stub, b.m_stub);
  }

  OdDbStub* stub() const { return m_stub; }

 private:
  OdDbStub* m_stub = nullptr;
};

template <>
struct std::hash<OdDbObjectId> {
  std::size_t operator()(const OdDbObjectId& id) const noexcept {
    return std::hash<const OdDbStub*>()(id.stub());
  }
};
