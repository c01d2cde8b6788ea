// Value objects and property dictionaries.
#include <gtest/gtest.h>

#include "drawingkit/core/OdRxVariant.h"

namespace {

// A variant holds one value at a time, and each set replaces both the value and the type. An Int32
// can be read as a double, but a double cannot be read as an Int32, and a string cannot be read as
// a bool.
TEST(RxVariant, HoldsOneValueOfEachKind) {
  OdRxVariantPtr v = newVariant();
  EXPECT_TRUE(v->isEmpty());
  v->variantSetInt32(-1);
  EXPECT_EQ(v->type(), OdRxVariant::kInt32);
  EXPECT_EQ(v->variantGetInt32(), -1);
  EXPECT_EQ(v->variantGetDouble(), -1.0);
  v->variantSetDouble(800.0);
  EXPECT_EQ(v->type(), OdRxVariant::kDouble);
  EXPECT_EQ(v->variantGetDouble(), 800.0);
  EXPECT_THROW(v->variantGetInt32(), OdError);
  v->variantSetBool(true);
  EXPECT_TRUE(v->variantGetBool());
  v->variantSetString(OdString(L"C:/in/plan.dwf"));
  EXPECT_EQ(v->variantGetString(), L"C:/in/plan.dwf");
  EXPECT_THROW(v->variantGetBool(), OdError);
  OdRxVariantPtr inner = newVariantInt32(24);
  v->variantSetObject(inner);
  EXPECT_EQ(v->variantGetObject().get(), inner.get());
  // Two references: the local pointer and the one held inside the variant.
  EXPECT_EQ(inner->numRefs(), 2);
}

class Database : public OdRxObject {
  ODRX_INLINE_MEMBERS(Database, OdRxObject, L"Database")
};

// Setting a name returns the value it replaces, or null the first time. Lookups are
// case-sensitive, so "paperwidth" finds nothing.
TEST(RxDictionary, SetReturnsThePreviousValue) {
  OdRxDictionaryPtr dict = newPropertyDictionary();
  EXPECT_TRUE(dict->propertyByName(OdString(L"PaperWidth")).isNull());
  OdRxObjectPtr prev = dict->setPropertyByName(OdString(L"PaperWidth"), newVariantDouble(800.0));
  EXPECT_TRUE(prev.isNull());
  prev = dict->setPropertyByName(OdString(L"PaperWidth"), newVariantDouble(1000.0));
  ASSERT_FALSE(prev.isNull());
  EXPECT_EQ(OdRxVariant::cast(prev.get())->variantGetDouble(), 800.0);
  EXPECT_EQ(
      OdRxVariant::cast(dict->propertyByName(OdString(L"PaperWidth")).get())->variantGetDouble(),
      1000.0);
  EXPECT_TRUE(dict->propertyByName(OdString(L"paperwidth")).isNull());  // names keep case
}

// Served properties read and write through the given functions. The previous value (32) comes from
// the getter before the setter runs.
TEST(RxDictionary, ServedPropertiesCheckTheirValues) {
  OdRxDictionaryPtr dict = newPropertyDictionary();
  OdRxObjectPtr database;
  int bitsPerPixel = 32;
  dict->addProperty(
      OdString(L"Database"), [&] { return database; },
      [&](const OdRxObjectPtr& v) { database = OdSmartPtr<Database>(v.get()); });
  dict->addProperty(
      OdString(L"BitPerPixel"), [&] { return OdRxObjectPtr(newVariantInt32(bitsPerPixel)); },
      [&](const OdRxObjectPtr& v) {
        bitsPerPixel = OdRxVariant::cast(v.get())->variantGetInt32();
      });
  // A property with no setter is read-only, and setting it throws eNotApplicable.
  dict->addProperty(
      OdString(L"RasterImage"), [] { return OdRxObjectPtr(newVariantBool(true)); }, nullptr);

  OdRxObjectPtr prev = dict->setPropertyByName(OdString(L"BitPerPixel"), newVariantInt32(24));
  EXPECT_EQ(OdRxVariant::cast(prev.get())->variantGetInt32(), 32);
  EXPECT_EQ(bitsPerPixel, 24);

  OdRxObjectPtr db = OdRxObjectImpl<Database>::createObject();
  dict->setPropertyByName(OdString(L"Database"), db);
  EXPECT_EQ(database.get(), db.get());
  EXPECT_THROW(dict->setPropertyByName(OdString(L"Database"), newVariantInt32(1)),
               OdError_NotThatKindOfClass);
  EXPECT_EQ(database.get(), db.get());  // the refused value changed nothing
  try {
    dict->setPropertyByName(OdString(L"RasterImage"), newVariantBool(false));
    FAIL() << "a read-only property was set";
  } catch (const OdError& e) {
    EXPECT_EQ(e.code(), eNotApplicable);
  }
  // All three served properties are listed by name.
  EXPECT_EQ(dict->propertyNames().size(), 3u);
}

}  // namespace
