// Value objects (OdRxVariant) and property dictionaries (OdRxDictionary), through which
// devices and importers take their settings by name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <variant>
#include <vector>

#include "drawingkit/core/OdRxObject.h"

class OdRxVariant : public OdRxObject {
  ODRX_DECLARE_MEMBERS(OdRxVariant);

 public:
  enum Type { kEmpty, kInt32, kDouble, kBool, kString, kObject };

  Type type() const { return static_cast<Type>(m_value.index()); }
  bool isEmpty() const { return type() == kEmpty; }

  void variantSetInt32(std::int32_t value) { m_value = value; }
  void variantSetDouble(double value) { m_value = value; }
  void variantSetBool(bool value) { m_value = value; }
  void variantSetString(const OdString& value) { m_value = value; }
  void variantSetObject(const OdRxObjectPtr& value) { m_value = value; }

  // The held value; a value of another type throws OdError(eInvalidInput), except that
  // variantGetDouble also accepts an int32 and variantGetInt32 a bool.
  std::int32_t variantGetInt32() const;
  double variantGetDouble() const;
  bool variantGetBool() const;
  const OdString& variantGetString() const;
  OdRxObjectPtr variantGetObject() const;

 private:
  std::variant<std::monostate, std::int32_t, double, bool, OdString, OdRxObjectPtr> m_value;
};
using OdRxVariantPtr = OdSmartPtr<OdRxVariant>;

// A new empty value object.
OdRxVariantPtr newVariant();
// Short ways to make a value object holding one value.
OdRxVariantPtr newVariantInt32(std::int32_t value);
OdRxVariantPtr newVariantDouble(double value);
OdRxVariantPtr newVariantBool(bool value);
OdRxVariantPtr newVariantString(const OdString& value);

// Named properties of an object. A property is either stored (the dictionary keeps the
// value object it was given) or served by the owner through a getter and a setter; a
// setter may refuse a value by throwing (OdError_NotThatKindOfClass for a value of the
// wrong class). Names compare exactly, with letter case.
class OdRxDictionary : public OdRxObject {
  ODRX_DECLARE_MEMBERS(OdRxDictionary);

 public:
  using Getter = std::function<OdRxObjectPtr()>;
  using Setter = std::function<void(const OdRxObjectPtr&)>;

  // Declares a property served by the owner. A missing getter makes it write-only (reads
  // give the last value set), a missing setter makes it read-only (sets throw
  // OdError(eNotApplicable)).
  void addProperty(const OdString& name, Getter getter, Setter setter);

  // Sets the property and returns its previous value (null when it had none). A name that
  // was not declared becomes a stored property.
  OdRxObjectPtr setPropertyByName(const OdString& name, const OdRxObjectPtr& value);
  // The property's current value object, or null when there is none.
  OdRxObjectPtr propertyByName(const OdString& name) const;
  bool hasProperty(const OdString& name) const { return m_props.count(name) != 0; }
  std::vector<OdString> propertyNames() const;

 private:
  struct Property {
    Getter getter;
    Setter setter;
    OdRxObjectPtr stored;
    bool served = false;
  };
  std::map<OdString, Property> m_props;
};
using OdRxDictionaryPtr = OdSmartPtr<OdRxDictionary>;

// A new empty property dictionary.
OdRxDictionaryPtr newPropertyDictionary();
