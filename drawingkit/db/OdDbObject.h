#pragma once
// Base of the database's kit objects: dictionaries, layouts, symbol tables and their
// records. (Entities are plain structs owned by their block record: DbEntities.h.)

#include <string>
#include <type_traits>

#include "drawingkit/core/OdRxObject.h"
#include "drawingkit/db/OdDbObjectId.h"

class OdDbObject : public OdRxObject {
  ODRX_DECLARE_MEMBERS(OdDbObject);

 public:
  ~OdDbObject() override;

  // The object's own id; null until the object is added to a database.
  OdDbObjectId objectIdOf() const { return m_id; }
  OdDbObjectId objectId() const { return m_id; }
  OdDbObjectId ownerId() const { return m_ownerId; }
  void setOwnerId(OdDbObjectId owner) { m_ownerId = owner; }
  uint64_t handle() const { return m_id.handle(); }
  OdDbDatabase* database() const { return m_id.database(); }
  bool isErased() const { return m_id.isErased(); }

 protected:
  OdDbObject() = default;

 private:
  friend class OdDbDatabase;
  OdDbObjectId m_id;
  OdDbObjectId m_ownerId;
};

// `object` viewed as T, a class of the database's objects that declares its own class
// members; null when it is not one (or is null). The class descriptors' parent chain
// answers in a few steps, where the C++ run-time type check compares type names.
template <class T, class O>
T* odDbCast(O* object) {
  using Class = std::remove_const_t<T>;
  static_assert(std::is_base_of_v<OdDbObject, Class> && std::is_base_of_v<O, T>);
  // A class without its own members would be given its parent's descriptor.
  static_assert(std::is_same_v<decltype(Class::cast(nullptr)), OdSmartPtr<Class>>,
                "T declares its own class members");
  if (!object) return nullptr;
  const OdRxClass* wanted = Class::desc();
  for (const OdRxClass* c = object->isA(); c; c = c->myParent())
    if (c == wanted) return static_cast<T*>(object);
  return nullptr;
}
