#pragma once
// One description of each plain entity kind and of the header variables: for every
// field its DXF group code, its name in the DWG field layout and the model member it
// fills. Both readers run these tables; a format keeps hand-written steps only where it
// needs them (hatch boundaries, polyline vertices, values derived from others).
//
// Adding a field to a plain entity kind is one line of its table, for example
//   dbReal<&DbCircle::radius>(40, "radius"),

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>

#include "drawingkit/db/OdDbDatabase.h"

// How a field's value is stored: one number, or the x, y (and z) of a point or vector
// whose DXF codes follow each other by ten (10, 20, 30).
enum class DbFieldType : uint8_t {
  Real,    // a real number
  Angle,   // radians in the model and in DWG, degrees in DXF
  Int16,   // an integer, kept within 16 bits
  Int32,   // an integer, kept within 32 bits
  Point2,  // x and y
  Point3,  // x, y and z (a point or a vector)
};

// One field of a described record (entity or header variables) of type T.
template <class T>
struct DbFieldOf {
  DbFieldType type;
  int dxfCode;          // for points the code of x
  const char* dwgName;  // the field's name in the DWG field layout
  // Sets component `k` (0 for numbers; 0, 1, 2 for x, y, z) of the member.
  void (*setReal)(T& target, int k, double value);
  void (*setInt)(T& target, int64_t value);
};

using DbField = DbFieldOf<DbEntity>;
using DbHeaderField = DbFieldOf<DbHeaderVars>;

namespace dbfield {

template <class>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
  using Class = C;
  using Type = M;
};

template <auto Member, class T>
void setReal(T& target, int k, double v) {
  using Info = MemberOf<decltype(Member)>;
  auto& m = static_cast<typename Info::Class&>(target).*Member;
  if constexpr (std::is_arithmetic_v<typename Info::Type>) {
    (void)k;
    m = static_cast<typename Info::Type>(v);
  } else if constexpr (requires { m.z; }) {
    (k == 0 ? m.x : k == 1 ? m.y : m.z) = v;
  } else {
    (k == 0 ? m.x : m.y) = v;
  }
}

template <auto Member, class T>
void setInt(T& target, int64_t v) {
  using Info = MemberOf<decltype(Member)>;
  using M = typename Info::Type;
  if constexpr (std::is_integral_v<M>) {
    constexpr int64_t lo = std::numeric_limits<M>::min(), hi = std::numeric_limits<M>::max();
    static_cast<typename Info::Class&>(target).*Member = static_cast<M>(v < lo   ? lo
                                                                        : v > hi ? hi
                                                                                 : v);
  } else {
    setReal<Member, T>(target, 0, static_cast<double>(v));
  }
}

template <class T, auto Member>
constexpr DbFieldOf<T> make(DbFieldType type, int code, const char* dwg) {
  return DbFieldOf<T>{type, code, dwg, &setReal<Member, T>, &setInt<Member, T>};
}

template <auto Member>
using Base =
    std::conditional_t<std::is_same_v<typename MemberOf<decltype(Member)>::Class, DbHeaderVars>,
                       DbHeaderVars, DbEntity>;

}  // namespace dbfield

// The field makers: the member, then its DXF group code and its DWG field name.
template <auto Member>
constexpr auto dbReal(int code, const char* dwg) {
  return dbfield::make<dbfield::Base<Member>, Member>(DbFieldType::Real, code, dwg);
}
template <auto Member>
constexpr auto dbAngle(int code, const char* dwg) {
  return dbfield::make<dbfield::Base<Member>, Member>(DbFieldType::Angle, code, dwg);
}
template <auto Member>
constexpr auto dbInt16(int code, const char* dwg) {
  return dbfield::make<dbfield::Base<Member>, Member>(DbFieldType::Int16, code, dwg);
}
template <auto Member>
constexpr auto dbInt32(int code, const char* dwg) {
  return dbfield::make<dbfield::Base<Member>, Member>(DbFieldType::Int32, code, dwg);
}
template <auto Member>
constexpr auto dbPoint2(int code, const char* dwg) {
  return dbfield::make<dbfield::Base<Member>, Member>(DbFieldType::Point2, code, dwg);
}
template <auto Member>
constexpr auto dbPoint3(int code, const char* dwg) {
  return dbfield::make<dbfield::Base<Member>, Member>(DbFieldType::Point3, code, dwg);
}

// An entity kind: its DXF name, the model's type, how to make one, its fields, and the
// field of each DXF group code below 256 (-1 for none) for reading by code. A plain kind
// is read by its fields alone; the others (text, multiline text) by their fields and
// hand-written steps for what a format stores its own way.
struct DbEntityDescription {
  std::string_view dxfName;
  DbEntityType type;
  bool plain;
  std::unique_ptr<DbEntity> (*make)(DbEntityType type);
  std::span<const DbField> fields;
  std::array<int8_t, 256> fieldOfCode;

  // The field and the component (x 0, y 1, z 2) that a DXF group code fills; null for a
  // code the description does not hold.
  const DbField* byDxfCode(int code, int& component) const {
    if (code < 0 || code >= 256 || fieldOfCode[static_cast<size_t>(code)] < 0) return nullptr;
    const DbField& f = fields[static_cast<size_t>(fieldOfCode[static_cast<size_t>(code)])];
    component = (code - f.dxfCode) / 10;
    return &f;
  }
};

// The description of an entity kind by its DXF name or its model type; null for the
// kinds that are read by hand-written steps alone.
const DbEntityDescription* dbDescribedEntity(std::string_view dxfName);
const DbEntityDescription* dbDescribedEntity(DbEntityType type);
// Every entity description, for the tests.
std::span<const DbEntityDescription> dbEntityDescriptions();

// A header variable: its DXF name ("$LTSCALE") and its field (the DXF code of its value,
// the DWG header field name, the member of DbHeaderVars).
struct DbHeaderDescription {
  std::string_view dxfName;
  DbHeaderField field;
};
// The described header variables; the others (version, code page, names of current
// records, values DWG derives from flags) are read by hand-written steps.
std::span<const DbHeaderDescription> dbHeaderDescriptions();
const DbHeaderDescription* dbDescribedHeaderVariable(std::string_view dxfName);
