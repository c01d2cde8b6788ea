/*
 * Implements the checked getters and factories of OdRxVariant and the name lookup of
 * OdRxDictionary. A dictionary entry reads through its getter when it has one, and otherwise
 * returns the value object last kept in it. Writes go to a served entry's setter and are then kept
 * as well, so both kinds of property share one map.
 */
#include "drawingkit/core/OdRxVariant.h"

ODRX_DEFINE_MEMBERS(OdRxVariant, OdRxObject, L"OdRxVariant")
ODRX_DEFINE_MEMBERS(OdRxDictionary, OdRxObject, L"OdRxDictionary")

std::int32_t OdRxVariant::variantGetInt32() const {
  // An int32 is returned as is; a bool is also accepted, as 1 for true and 0 for false.
  if (auto p = std::get_if<std::int32_t>(&m_value)) return *p;
  if (auto p = std::get_if<bool>(&m_value)) return *p ? 1 : 0;
  throw OdError(eInvalidInput, OdString(L"value is not an integer"));
}

double OdRxVariant::variantGetDouble() const {
  if (auto p = std::get_if<double>(&m_value)) return *p;
  // An int32 widens to double without loss, so 7 reads as 7.0; a bool is refused here.
  if (auto p = std::get_if<std::int32_t>(&m_value)) return *p;
  throw OdError(eInvalidInput, OdString(L"value is not a number"));
}

bool OdRxVariant::variantGetBool() const {
  if (auto p = std::get_if<bool>(&m_value)) return *p;
  throw OdError(eInvalidInput, OdString(L"value is not a boolean"));
}

const OdString& OdRxVariant::variantGetString() const {
  if (auto p = std::get_if<OdString>(&m_value)) return *p;
  throw OdError(eInvalidInput, OdString(L"value is not a string"));
}

OdRxObjectPtr OdRxVariant::variantGetObject() const {
  if (auto p = std::get_if<OdRxObjectPtr>(&m_value)) return *p;
  throw OdError(eInvalidInput, OdString(L"value is not an object"));
}

OdRxVariantPtr newVariant() { return OdRxObjectImpl<OdRxVariant>::createObject(); }

OdRxVariantPtr newVariantInt32(std::int32_t value) {
  OdRxVariantPtr v = newVariant();
  v->variantSetInt32(value);
  return v;
}

OdRxVariantPtr newVariantDouble(double value) {
  OdRxVariantPtr v = newVariant();
  v->variantSetDouble(value);
  return v;
}

OdRxVariantPtr newVariantBool(bool value) {
  OdRxVariantPtr v = newVariant();
  v->variantSetBool(value);
  return v;
}

OdRxVariantPtr newVariantString(const OdString& value) {
  OdRxVariantPtr v = newVariant();
  v->variantSetString(value);
  return v;
}

void OdRxDictionary::addProperty(const OdString& name, Getter getter, Setter setter) {
  // operator[] creates the entry or reuses an existing one, so declaring a name again replaces its
  // getter and setter but keeps any value stored before, which a getter-less property then reads.
  Property& p = m_props[name];
  p.getter = std::move(getter);
  p.setter = std::move(setter);
  p.served = true;
}

OdRxObjectPtr OdRxDictionary::setPropertyByName(const OdString& name, const OdRxObjectPtr& value) {
  auto it = m_props.find(name);
  if (it == m_props.end()) {
    // An undeclared name becomes a stored property with no getter or setter; it had no value, so
    // null is returned.
    m_props[name].stored = value;
    return OdRxObjectPtr();
  }
  Property& p = it->second;
  // Taken before the setter runs, so a getter still reports the old state.
  OdRxObjectPtr previous = p.getter ? p.getter() : p.stored;
  if (p.served) {
    if (!p.setter) throw OdError(eNotApplicable, name);
    p.setter(value);
  }
  // Kept only after the setter returns, so a refusal by throwing leaves the old value; served
  // properties keep the copy too, because that copy is what a property without a getter reads
  // back.
  p.stored = value;
  return previous;
}

OdRxObjectPtr OdRxDictionary::propertyByName(const OdString& name) const {
  auto it = m_props.find(name);
  if (it == m_props.end()) return OdRxObjectPtr();
  const Property& p = it->second;
  return p.getter ? p.getter() : p.stored;
}

std::vector<OdString> OdRxDictionary::propertyNames() const {
  std::vector<OdString> names;
  names.reserve(m_props.size());
  // Names come out in the map's key order, not in the order they were added.
  for (const auto& kv : m_props) names.push_back(kv.first);
  return names;
}

OdRxDictionaryPtr newPropertyDictionary() { return OdRxObjectImpl<OdRxDictionary>::createObject(); }
