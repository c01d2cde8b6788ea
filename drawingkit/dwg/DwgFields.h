#pragma once
// Field layouts of DWG objects, written once as lists of steps with version
// conditions; one interpreter runs them over an object's data and handle
// streams. Repeated fields append to a list; conditions test the last value
// read under a name.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "drawingkit/dwg/DwgBitReader.h"

namespace dwg {

// A handle reference once resolved: the absolute handle and the reference code.
struct HandleValue {
  uint64_t handle = 0;
  unsigned code = 0;
};

using DwgValue = std::variant<int64_t, double, Point2, Point3, std::string, HandleValue, DwgColor>;

// The values decoded from one object (or from the header variables).
class DwgRecord {
public:
  // A field's values: the first one in place (most fields have one), the others after.
  struct Field {
    // Builds the first value in place from whatever `add` was given.
    template <typename T>
    Field(const char* n, T&& v, uint16_t c) : name(n), first(std::forward<T>(v)), chain(c) {}
    const char* name;
    DwgValue first;
    std::vector<DwgValue> more;
    uint16_t chain = 0;  // index + 1 of the previous field whose name hashes alike
    size_t size() const { return 1 + more.size(); }
    const DwgValue& at(size_t k) const { return k == 0 ? first : more[k - 1]; }
    const DwgValue& back() const { return more.empty() ? first : more.back(); }
  };

  // Appends a value under `name`, built in place in the record (no temporary value to
  // move: this runs for every field of every object).
  template <typename T>
  void add(const char* name, T&& v) {
    const size_t slot = slotOf(name);
    if (Field* f = lookup(name, slot)) {
      if (f->more.empty()) f->more.reserve(4);
      f->more.emplace_back(std::forward<T>(v));
      return;
    }
    // Names come from the layout tables: a record never holds this many.
    if (fields.size() >= 0xFFFF) tooManyFields();
    if (fields.empty()) fields.reserve(16);
    fields.emplace_back(name, std::forward<T>(v), heads_[slot]);
    heads_[slot] = static_cast<uint16_t>(fields.size());
  }
  const Field* find(const char* name) const;
  bool has(const char* name) const { return find(name) != nullptr; }

  // Last value read under `name`, or the fallback when absent or of another kind.
  int64_t i(const char* name, int64_t fallback = 0) const;
  double d(const char* name, double fallback = 0.0) const;
  Point2 p2(const char* name, Point2 fallback = {}) const;
  Point3 p3(const char* name, Point3 fallback = {}) const;
  std::string s(const char* name) const;
  uint64_t h(const char* name) const;
  DwgColor color(const char* name) const;
  // Every value read under `name` (repeated fields), in reading order; null when none.
  const Field* list(const char* name) const { return find(name); }
  std::vector<uint64_t> handles(const char* name) const;
  std::vector<double> doubles(const char* name) const;
  std::vector<Point2> points2(const char* name) const;
  std::vector<Point3> points3(const char* name) const;
  std::vector<int64_t> ints(const char* name) const;

  std::vector<Field> fields;

 private:
  // A small hash table over the names: the head of each chain of fields (index + 1)
  // whose names hash to that slot.
  static size_t slotOf(const char* name) {
    uint32_t h = 2166136261u;
    for (const char* p = name; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
    return h & 63;
  }
  std::array<uint16_t, 64> heads_{};
  Field* lookup(const char* name, size_t slot) const;
  [[noreturn]] static void tooManyFields();
};

enum class Op : uint8_t {
  // Values from the data stream.
  B, BB, B3, BS, BL, BLL, BD, RC, RS, RL, RD, RD2, RD3, BD2, BD3, BT, BE, T, TV, CMC, ENC,
  DD,    // BitDouble with default: the last double (or coordinate) of `ref`
  DD2,   // two DD with the last Point2 of `ref` as defaults
  DD3,   // three DD with the last Point3 of `ref` as defaults
  HS,    // a handle stored in the data stream (header variables)
  // Handles from the handle stream.
  H,
  // Control.
  If,         // runs the steps up to the matching EndIf when the condition holds
  EndIf,
  Repeat,     // runs the steps up to the matching EndRepeat `ref` times (last int of ref)
  EndRepeat,
  SkipBytes,  // skips `ref` bytes of the data stream
  Custom,     // calls `custom`
};

enum class Cmp : uint8_t { BitSet, BitClear, Eq, Ne, NonZero };

struct DecodeContext;
using CustomStep = void (*)(DecodeContext&);

struct Step {
  Op op;
  const char* name = nullptr;  // nullptr: read and drop
  int vmin = 0;                // first version (magic number) holding the field
  int vmax = 9999;             // last version holding the field
  const char* ref = nullptr;   // condition, count or default field
  Cmp cmp = Cmp::NonZero;
  int64_t arg = 0;
  CustomStep custom = nullptr;
  // Repeat counts beyond this are refused as corrupt data.
  constexpr Step ver(int lo, int hi = 9999) const {
    Step s = *this;
    s.vmin = lo;
    s.vmax = hi;
    return s;
  }
};

// Short forms for the layout tables.
constexpr Step fld(Op op, const char* name) { return Step{op, name}; }
constexpr Step dflt(Op op, const char* name, const char* ref) {
  Step s{op, name};
  s.ref = ref;
  return s;
}
constexpr Step ifc(const char* ref, Cmp cmp, int64_t arg = 0) {
  Step s{Op::If};
  s.ref = ref;
  s.cmp = cmp;
  s.arg = arg;
  return s;
}
constexpr Step endif_() { return Step{Op::EndIf}; }
constexpr Step repeat(const char* ref) {
  Step s{Op::Repeat};
  s.ref = ref;
  return s;
}
constexpr Step endrep() { return Step{Op::EndRepeat}; }
constexpr Step skipBytes(const char* ref) {
  Step s{Op::SkipBytes};
  s.ref = ref;
  return s;
}
constexpr Step custom(CustomStep fn) {
  Step s{Op::Custom};
  s.custom = fn;
  return s;
}

inline constexpr int kR13 = 1012, kR14 = 1014, kR2000 = 1015, kR2004 = 1018, kR2007 = 1021,
                     kR2010 = 1024, kR2013 = 1027, kR2018 = 1032;

struct DecodeContext {
  DwgBitReader* data;
  DwgBitReader* handles;   // may equal `data`
  uint64_t ownHandle = 0;  // base of relative handle references
  DwgRecord* record;
  int version() const { return static_cast<int>(data->version()); }
};

// Runs `steps` over the context's streams, appending to its record.
void runSteps(DecodeContext& ctx, std::span<const Step> steps);

}  // namespace dwg
