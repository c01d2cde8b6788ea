/*
 * Implements the root class descriptor, walks of the parent chain, and descriptor-driven casting.
 */
#include "drawingkit/core/OdRxObject.h"

bool OdRxClass::isDerivedFrom(const OdRxClass* other) const {
  // Follows parent links to the root. For example, OdGiRasterImageBuffer reaches OdGiRasterImage,
  // then OdRxObject, then null.
  for (const OdRxClass* c = this; c; c = c->m_parent)
    if (c == other) return true;
  return false;
}

OdRxClass* OdRxObject::desc() {
  static OdRxClass cls(L"OdRxObject", nullptr, &odrxCastTo<OdRxObject>);
  return &cls;
}

OdRxClass* OdRxObject::isA() const { return desc(); }

OdRxObjectPtr OdRxObject::castQuery(const OdRxClass* cls) const {
  if (!cls) return OdRxObjectPtr();
  // The raw-pointer constructor retains a new reference, which the returned pointer owns.
  return OdRxObjectPtr(cls->castRaw(this));
}
