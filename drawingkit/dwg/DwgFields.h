#pragma once
// Field layouts of DWG objects, written once as lists of steps with version
// conditions; one interpreter runs them over an object's data and handle
// streams. Repeated fields append to a list; conditions test the last value
// read under a name.

#include <array>
#include <cstdint>
#include <memory_resource>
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

// A field name with the slot of the records' name table it falls in. Names written in
// the code and in the layout tables get their slot when the program is compiled, so that
// storing and finding a value never hashes a name at run time.
class FieldName {
 public:
  consteval FieldName(const char* text) : m_text(text), m_slot(slotOf(text)) {}
  // A name whose slot was worked out before (the layout tables store it with the name).
  static constexpr FieldName withSlot(const char* text, uint8_t slot) {
    return FieldName(text, slot, 0);
  }

  static constexpr unsigned kSlots = 64;
  static constexpr uint8_t slotOf(const char* text) {
    if (!text) return 0;
    uint32_t h = 2166136261u;
    for (const char* p = text; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
    return static_cast<uint8_t>(h & (kSlots - 1));
  }
  const char* text() const { return m_text; }
  uint8_t slot() const { return m_slot; }

 private:
  constexpr FieldName(const char* text, uint8_t slot, int) : m_text(text), m_slot(slot) {}
  const char* m_text;
  uint8_t m_slot;
};

// The values decoded from one object (or from the header variables).
class DwgRecord {
 public:
  // The record's lists come from `memory` (a reader gives all the records of one file
  // one arena: a record is made for every object, and the arena is let go as a whole).
  explicit DwgRecord(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : m_fields(memory), m_more(memory) {}

  // A field: its first value in place (most fields have one); further values of a
  // repeated field are kept in the record's list of extra values, chained in reading
  // order.
  struct Field {
    template <typename T>
    Field(const char* n, T&& v, uint16_t c) : name(n), first(std::forward<T>(v)), chain(c) {}
    const char* name;
    DwgValue first;
    uint32_t count = 1;     // values under this name
    uint32_t moreHead = 0;  // index + 1 of its second value in the extra values; 0 none
    uint32_t moreTail = 0;  // index + 1 of its last value in the extra values; 0 none
    uint16_t chain = 0;     // index + 1 of the previous field in the same name slot
    size_t size() const { return count; }
  };

  // Walks the values of one field in reading order.
  class Values {
   public:
    Values() = default;
    Values(const DwgRecord* r, const Field* f)
        : m_record(r), m_field(f), m_left(f ? f->count : 0) {}
    bool done() const { return m_left == 0; }
    size_t left() const { return m_left; }
    // The next value; the caller checks done() first.
    const DwgValue& next() {
      --m_left;
      if (!m_started) {
        m_started = true;
        m_at = m_field->moreHead;
        return m_field->first;
      }
      const More& m = m_record->m_more[m_at - 1];
      m_at = m.next;
      return m.value;
    }

   private:
    const DwgRecord* m_record = nullptr;
    const Field* m_field = nullptr;
    size_t m_left = 0;
    uint32_t m_at = 0;
    bool m_started = false;
  };

  // Appends a value under `name`, built in place in the record (no temporary value to
  // move: this runs for every field of every object).
  template <typename T>
  void add(FieldName name, T&& v) {
    if (Field* f = lookup(name)) {
      if (m_more.size() >= 0xFFFFFFFEu) tooManyFields();
      if (m_more.empty()) m_more.reserve(32);
      m_more.emplace_back(std::forward<T>(v));
      const uint32_t at = static_cast<uint32_t>(m_more.size());
      if (f->moreTail)
        m_more[f->moreTail - 1].next = at;
      else
        f->moreHead = at;
      f->moreTail = at;
      ++f->count;
      return;
    }
    // Names come from the layout tables: a record never holds this many.
    if (m_fields.size() >= 0xFFFF) tooManyFields();
    if (m_fields.empty()) m_fields.reserve(16);
    m_fields.emplace_back(name.text(), std::forward<T>(v), m_heads[name.slot()]);
    m_heads[name.slot()] = static_cast<uint16_t>(m_fields.size());
  }
  const Field* find(FieldName name) const { return lookup(name); }
  bool has(FieldName name) const { return lookup(name) != nullptr; }
  // The last value read under `name`; null when there is none.
  const DwgValue* last(FieldName name) const {
    const Field* f = lookup(name);
    return f ? &lastOf(*f) : nullptr;
  }
  // Every value read under `name` (repeated fields), in reading order.
  Values values(FieldName name) const { return Values(this, lookup(name)); }
  size_t fieldCount() const { return m_fields.size(); }
  // The place of one of this record's fields among them (0 .. fieldCount() - 1).
  size_t placeOf(const Field* f) const { return static_cast<size_t>(f - m_fields.data()); }

  // Last value read under `name`, or the fallback when absent or of another kind.
  int64_t i(FieldName name, int64_t fallback = 0) const;
  double d(FieldName name, double fallback = 0.0) const;
  Point2 p2(FieldName name, Point2 fallback = {}) const;
  Point3 p3(FieldName name, Point3 fallback = {}) const;
  std::string s(FieldName name) const;
  uint64_t h(FieldName name) const;
  DwgColor color(FieldName name) const;
  // Every value of that kind read under `name` (repeated fields), in reading order.
  std::vector<uint64_t> handles(FieldName name) const;
  std::vector<double> doubles(FieldName name) const;
  std::vector<Point2> points2(FieldName name) const;
  std::vector<Point3> points3(FieldName name) const;
  std::vector<int64_t> ints(FieldName name) const;

 private:
  struct More {
    template <typename T>
    explicit More(T&& v) : value(std::forward<T>(v)) {}
    DwgValue value;
    uint32_t next = 0;  // index + 1 of the field's following value; 0 for its last
  };
  const DwgValue& lastOf(const Field& f) const {
    return f.moreTail ? m_more[f.moreTail - 1].value : f.first;
  }
  Field* lookup(FieldName name) const {
    for (uint16_t i = m_heads[name.slot()]; i != 0; i = m_fields[i - 1].chain) {
      const char* n = m_fields[i - 1].name;
      // Names are mostly the same literal; the first letter settles most of the others.
      if (n == name.text() || (n[0] == name.text()[0] && sameText(n, name.text())))
        return const_cast<Field*>(&m_fields[i - 1]);
    }
    return nullptr;
  }
  static bool sameText(const char* a, const char* b);
  [[noreturn]] static void tooManyFields();

  std::pmr::vector<Field> m_fields;
  std::pmr::vector<More> m_more;
  // The head of each chain of fields (index + 1) whose names fall in that slot.
  std::array<uint16_t, FieldName::kSlots> m_heads{};
};

enum class Op : uint8_t {
  // Values from the data stream.
  B,
  BB,
  B3,
  BS,
  BL,
  BLL,
  BD,
  RC,
  RS,
  RL,
  RD,
  RD2,
  RD3,
  BD2,
  BD3,
  BT,
  BE,
  T,
  TV,
  CMC,
  ENC,
  DD,   // BitDouble with default: the last double (or coordinate) of `ref`
  DD2,  // two DD with the last Point2 of `ref` as defaults
  DD3,  // three DD with the last Point3 of `ref` as defaults
  HS,   // a handle of the header variables: data stream, handle stream from 2007 on
  HD,   // a handle stored in the data stream in every version
  // Handles from the handle stream.
  H,
  // Control.
  If,  // runs the steps up to the matching EndIf when the condition holds
  EndIf,
  Repeat,  // runs the steps up to the matching EndRepeat `ref` times (last int of ref)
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
  uint8_t nameSlot = 0;  // slots of `name` and `ref` in the records' name table
  uint8_t refSlot = 0;
  // Repeat counts beyond this are refused as corrupt data.
  constexpr Step ver(int lo, int hi = 9999) const {
    Step s = *this;
    s.vmin = lo;
    s.vmax = hi;
    return s;
  }
};

// Short forms for the layout tables.
constexpr Step fld(Op op, const char* name) {
  Step s{op, name};
  s.nameSlot = FieldName::slotOf(name);
  return s;
}
constexpr Step dflt(Op op, const char* name, const char* ref) {
  Step s = fld(op, name);
  s.ref = ref;
  s.refSlot = FieldName::slotOf(ref);
  return s;
}
constexpr Step ifc(const char* ref, Cmp cmp, int64_t arg = 0) {
  Step s{Op::If};
  s.ref = ref;
  s.refSlot = FieldName::slotOf(ref);
  s.cmp = cmp;
  s.arg = arg;
  return s;
}
constexpr Step endif_() { return Step{Op::EndIf}; }
constexpr Step repeat(const char* ref) {
  Step s{Op::Repeat};
  s.ref = ref;
  s.refSlot = FieldName::slotOf(ref);
  return s;
}
constexpr Step endrep() { return Step{Op::EndRepeat}; }
constexpr Step skipBytes(const char* ref) {
  Step s{Op::SkipBytes};
  s.ref = ref;
  s.refSlot = FieldName::slotOf(ref);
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
  // 2007 and later keep an object's texts in a string stream of their own, and the
  // header variables' handles in a handle stream: null before 2007.
  DwgBitReader* strings = nullptr;
  DwgBitReader* headerHandles = nullptr;
  int version() const { return static_cast<int>(data->version()); }
  // The stream that texts are read from.
  DwgBitReader& text() { return strings ? *strings : *data; }
};

// Runs `steps` over the context's streams, appending to its record.
void runSteps(DecodeContext& ctx, std::span<const Step> steps);

}  // namespace dwg
