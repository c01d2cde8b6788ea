#pragma once
// Base of the database's kit objects: dictionaries, layouts, symbol tables and their
// records. (Entities are plain structs owned by their block record: DbEntities.h.)

#include <string>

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
