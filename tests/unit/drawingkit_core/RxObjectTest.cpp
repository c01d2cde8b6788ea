// Reference counting, smart pointers, class descriptors, casts and the error table.
#include <gtest/gtest.h>

#include "drawingkit/core/OdError.h"
#include "drawingkit/core/OdRxObject.h"

namespace {

// The number of Shape objects alive, kept by the Shape constructor and destructor, so tests can
// see exactly when an object is destroyed.
int g_liveShapes = 0;

class Shape : public OdRxObject {
  ODRX_INLINE_MEMBERS(Shape, OdRxObject, L"Shape")
 public:
  Shape() { ++g_liveShapes; }
  ~Shape() override { --g_liveShapes; }
};
class Circle : public Shape {
  ODRX_INLINE_MEMBERS(Circle, Shape, L"Circle")
};
class Square : public Shape {
  ODRX_INLINE_MEMBERS(Square, Shape, L"Square")
};

// An upcast copy adds a reference, while a move keeps the count and empties the source. detach
// gives up the pointer without releasing it, so the object lives on with one reference. Attaching
// adopts that reference without adding another. At scope end the count falls to zero and the
// object is destroyed.
TEST(RxObject, ReferencesKeepTheObjectAliveUntilTheLastDrop) {
  ASSERT_EQ(g_liveShapes, 0);
  {
    OdSmartPtr<Circle> a = OdRxObjectImpl<Circle>::createObject();
    EXPECT_EQ(a->numRefs(), 1);
    OdSmartPtr<Shape> b = a;  // upcast retains
    EXPECT_EQ(a->numRefs(), 2);
    OdRxObjectPtr c(std::move(b));
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(a->numRefs(), 2);
    c = nullptr;
    EXPECT_EQ(a->numRefs(), 1);
    Circle* raw = a.detach();
    EXPECT_EQ(g_liveShapes, 1);
    OdSmartPtr<Circle> back(raw, kOdRxObjAttach);
    EXPECT_EQ(back->numRefs(), 1);
  }
  EXPECT_EQ(g_liveShapes, 0);
}

// The static wrapper always reports one reference, and dropping pointers never destroys the
// object. Only leaving the scope ends it.
TEST(RxObject, StaticObjectIgnoresReferences) {
  {
    OdStaticRxObject<Circle> local;
    OdRxObjectPtr p1(&local);
    OdRxObjectPtr p2 = p1;
    EXPECT_EQ(local.numRefs(), 1);
    p1 = nullptr;
    p2 = nullptr;
    EXPECT_EQ(g_liveShapes, 1);  // the references did not end it
  }
  EXPECT_EQ(g_liveShapes, 0);  // its owner did
}

// isKindOf and castQuery agree: the object's own class and its ancestors match, while a sibling
// class does not. Each castQuery result is a temporary, so the count returns to 1.
TEST(RxObject, DescriptorsAndCastQuery) {
  OdSmartPtr<Circle> circle = OdRxObjectImpl<Circle>::createObject();
  EXPECT_EQ(classOfObject(circle.get()), Circle::desc());
  EXPECT_EQ(classOfObject(nullptr), nullptr);
  EXPECT_EQ(Circle::desc()->name(), L"Circle");
  EXPECT_EQ(Circle::desc()->myParent(), Shape::desc());
  EXPECT_TRUE(Circle::desc()->isDerivedFrom(OdRxObject::desc()));
  EXPECT_FALSE(Shape::desc()->isDerivedFrom(Circle::desc()));

  struct Case {
    OdRxClass* cls;
    bool kind;
  };
  const Case cases[] = {{OdRxObject::desc(), true},
                        {Shape::desc(), true},
                        {Circle::desc(), true},
                        {Square::desc(), false}};
  for (const auto& c : cases) {
    EXPECT_EQ(circle->isKindOf(c.cls), c.kind) << c.cls->name().toUtf8();
    EXPECT_EQ(circle->castQuery(c.cls).isNull(), !c.kind) << c.cls->name().toUtf8();
  }
  EXPECT_EQ(circle->numRefs(), 1);  // castQuery results were dropped
}

// Assigning to OdSmartPtr<Shape> checks the class at run time. The expected address goes through
// Circle so that any base-class pointer adjustment is applied. A null pointer casts to null
// without throwing.
TEST(RxObject, ThrowingCasts) {
  OdRxObjectPtr obj = OdRxObjectImpl<Circle>::createObject();
  OdSmartPtr<Shape> shape = obj;  // down-cast to a base of the object's class
  EXPECT_EQ(shape.get(), static_cast<Shape*>(static_cast<Circle*>(obj.get())));
  EXPECT_EQ(Circle::cast(obj.get()).get(), shape.get());
  EXPECT_TRUE(Square::cast(nullptr).isNull());

  try {
    // A cast to an unrelated class throws. The exception names both classes, and its message is
    // built from the two class names.
    OdSmartPtr<Square> sq = obj;
    FAIL() << "cast to the wrong class succeeded";
  } catch (const OdError_NotThatKindOfClass& e) {
    EXPECT_EQ(e.code(), eNotThatKindOfClass);
    EXPECT_EQ(e.objectClass(), Circle::desc());
    EXPECT_EQ(e.wantedClass(), Square::desc());
    EXPECT_STREQ(e.what(), "Object is not of the class asked for: Circle is not Square");
  }
  EXPECT_EQ(obj->numRefs(), 2);  // obj and shape; the failed cast took nothing
}

// Each code has a fixed number. odResultMessage, description and what all give the same text, and
// a code outside the table gives "Unknown error".
TEST(OdErrorTable, MessagesOfTheCodes) {
  struct Case {
    OdResult code;
    int value;
    const char* text;
  };
  const Case cases[] = {
      {eCantOpenFile, 48, "Can't open file"},
      {eFileWriteError, 50, "File write error"},
      {eNoFileName, 51, "No filename"},
      {eNotInitializedYet, 253, "Not initialized yet"},
      {eOk, 0, "No error"},
      {eFileNotFound, 44, "File not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.code), c.value);
    EXPECT_STREQ(odResultMessage(c.code), c.text);
    OdError e(c.code);
    EXPECT_EQ(e.description(), OdString::fromUtf8(c.text));
    EXPECT_STREQ(e.what(), c.text);
  }
  EXPECT_STREQ(odResultMessage(static_cast<OdResult>(9999)), "Unknown error");
}

// A file exception's what appends ": " and the file name to the code's description. The subclass
// still reports its code through an OdError reference.
TEST(OdErrorTable, SubclassesCarryCodeAndDetail) {
  OdError_FileException open(eCantOpenFile, OdString(L"/x/plan.bmp"));
  EXPECT_EQ(open.code(), 48);
  EXPECT_EQ(open.description(), L"Can't open file");
  EXPECT_EQ(open.fileName(), L"/x/plan.bmp");
  EXPECT_STREQ(open.what(), "Can't open file: /x/plan.bmp");

  OdError_FileNotFound missing(OdString(L"WinOpenGL"));
  EXPECT_EQ(missing.code(), eFileNotFound);
  EXPECT_EQ(missing.fileName(), L"WinOpenGL");
  const OdError& base = missing;
  EXPECT_EQ(base.code(), eFileNotFound);
}

}  // namespace
