// The one description of each plain entity kind and of the header variables: every DWG
// field it names is a field of that kind's DWG field layout (a misspelt name would
// silently give a default), and every DXF code holds the type of value it describes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "drawingkit/db/DbDescriptions.h"
#include "drawingkit/dwg/DwgLayouts.h"
#include "drawingkit/dxf/DxfTokenizer.h"

namespace {

std::set<std::string> namesOf(std::span<const dwg::Step> steps) {
  std::set<std::string> out;
  for (const dwg::Step& s : steps)
    if (s.name) out.insert(s.name);
  return out;
}

template <class T>
void expectDxfCodeFits(const DbFieldOf<T>& f, const std::string& what) {
  const bool integer = f.type == DbFieldType::Int16 || f.type == DbFieldType::Int32;
  const int components = f.type == DbFieldType::Point3 ? 3 : f.type == DbFieldType::Point2 ? 2 : 1;
  for (int k = 0; k < components; ++k) {
    const DxfValueKind kind = dxfValueKind(f.dxfCode + 10 * k);
    if (integer) {
      EXPECT_TRUE(kind == DxfValueKind::Int16 || kind == DxfValueKind::Int32 ||
                  kind == DxfValueKind::Bool)
          << what;
    } else {
      EXPECT_EQ(kind, DxfValueKind::Double) << what << " component " << k;
    }
  }
}

TEST(Descriptions, EntityFieldsNameFieldsOfTheirDwgLayoutAndFitTheirDxfCodes) {
  ASSERT_FALSE(dbEntityDescriptions().empty());
  for (const DbEntityDescription& d : dbEntityDescriptions()) {
    // The fields of every DWG kind of that DXF name (LINE has one; INSERT and MINSERT
    // share one, so do the dimensions).
    std::set<std::string> names;
    for (int n = 0; n < 1000; ++n) {
      const auto kind = static_cast<dwg::Kind>(n);
      if (d.dxfName != dwg::kindName(kind)) continue;
      bool known = false;
      const std::set<std::string> more = namesOf(dwg::objectLayout(kind, &known));
      if (known) names.insert(more.begin(), more.end());
    }
    EXPECT_FALSE(names.empty()) << d.dxfName << " has no DWG field layout";
    for (const DbField& f : d.fields) {
      ASSERT_NE(f.dwgName, nullptr) << d.dxfName;
      EXPECT_TRUE(names.count(f.dwgName)) << d.dxfName << ": no DWG field " << f.dwgName;
    }
    for (const DbField& f : d.fields)
      expectDxfCodeFits(f, std::string(d.dxfName) + " " + std::to_string(f.dxfCode));
    // Reading by code finds each field again, and each point's components.
    for (const DbField& f : d.fields) {
      int k = -1;
      EXPECT_EQ(d.byDxfCode(f.dxfCode, k), &f) << d.dxfName;
      EXPECT_EQ(k, 0);
    }
  }
}

TEST(Descriptions, HeaderVariablesNameFieldsOfTheDwgHeader) {
  const std::set<std::string> names = namesOf(dwg::headerLayout());
  for (const DbHeaderDescription& d : dbHeaderDescriptions()) {
    if (d.field.dwgName) {
      EXPECT_TRUE(names.count(d.field.dwgName)) << d.dxfName;
    }
    expectDxfCodeFits(d.field, std::string(d.dxfName));
    EXPECT_EQ(dbDescribedHeaderVariable(d.dxfName), &d);
  }
}

// A field set through its description lands in the member it names.
TEST(Descriptions, FieldsSetTheirMembers) {
  const DbEntityDescription* arc = dbDescribedEntity("ARC");
  ASSERT_NE(arc, nullptr);
  std::unique_ptr<DbEntity> e = arc->make(arc->type);
  int k = 0;
  arc->byDxfCode(20, k)->setReal(*e, k, 7.5);
  arc->byDxfCode(51, k)->setReal(*e, k, 1.25);
  const auto& a = static_cast<const DbArc&>(*e);
  EXPECT_EQ(a.center.y, 7.5);
  EXPECT_EQ(a.endAngle, 1.25);
  EXPECT_EQ(a.center.x, 0.0);
  DbHeaderVars h;
  dbDescribedHeaderVariable("$PDMODE")->field.setInt(h, 100000);  // kept within 16 bits
  EXPECT_EQ(h.pdmode, 32767);
}

}  // namespace
