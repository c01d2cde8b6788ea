#pragma once
// Field layouts of DWG objects, written once as lists of steps with version
// conditions; one interpreter runs them over an object's data and handle
// streams. Repeated fields append to a list; conditions test the last value
// read under a name.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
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

// One decoded value. Texts are views of the record's own copies (a record keeps the
// texts it holds while it lives).
using DwgValue =
    std::variant<int64_t, double, Point2, Point3, std::string_view, HandleValue, DwgColor>;

// A field name by its number: a 64-bit hash of its text, worked out when the program is
// compiled for the names written in the code and in the layout tables, so that storing
// and finding a value compares numbers and never texts.
class FieldName {
 public:
  consteval FieldName(const char* text) : m_id(idOf(text)) {}
  // A name known only at run time (its number is worked out here). The slot argument is
  // not used: the number gives the slot.
  static constexpr FieldName withSlot(const char* text, uint8_t /*slot*/ = 0) {
    return FieldName(idOf(text), 0);
  }
  static constexpr FieldName fromId(uint64_t id) { return FieldName(id, 0); }

  static constexpr unsigned kSlots = 64;
  // FNV-1a over the text; never 0, the number of "no name".
  static constexpr uint64_t idOf(const char* text) {
    if (!text) return 0;
    uint64_t h = 14695981039346656037ull;
    for (const char* p = text; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 1099511628211ull;
    return h ? h : 1;
  }
  static constexpr uint8_t slotOf(const char* text) {
    return static_cast<uint8_t>(idOf(text) & (kSlots - 1));
  }
  uint64_t id() const { return m_id; }
  uint8_t slot() const { return static_cast<uint8_t>(m_id & (kSlots - 1)); }

 private:
  constexpr FieldName(uint64_t id, int) : m_id(id) {}
  uint64_t m_id;
};

// The values decoded from one object (or from the header variables).
class DwgRecord {
 public:
  // The record's lists and texts come from `memory` (a reader gives all the records of
  // one file one arena: a record is made for every object, and the arena is let go as a
  // whole).
  explicit DwgRecord(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : m_memory(memory) {}
  DwgRecord(DwgRecord&& other) noexcept { take(other); }
  DwgRecord& operator=(DwgRecord&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  DwgRecord(const DwgRecord&) = delete;
  DwgRecord& operator=(const DwgRecord&) = delete;
  ~DwgRecord() { release(); }

  // A field: its first value in place (most fields have one); further values of a
  // repeated field are kept in the record's list of extra values, chained in reading
  // order.
  struct Field {
    template <typename T>
    Field(uint64_t n, T&& v, uint16_t c) : id(n), first(std::forward<T>(v)), chain(c) {}
    uint64_t id;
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
      const More& m = m_record->m_more.items[m_at - 1];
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
  // move: this runs for every field of every object). A text is copied into the record.
  template <typename T>
  void add(FieldName name, T&& v) {
    if constexpr (std::is_convertible_v<const std::remove_cvref_t<T>&, std::string_view>)
      put(name.id(), keepText(std::string_view(v)));
    else
      put(name.id(), std::forward<T>(v));
  }
  // Room for `fields` names and `values` values in all, asked for once before a
  // layout runs (the layouts know how many names they give).
  void reserve(size_t fields, size_t values) {
    if (m_fields.capacity < fields) grow(m_fields, fields);
    if (values > fields && m_more.capacity < values - fields) grow(m_more, values - fields);
  }
  // A text of `n` bytes in the record's keeping, for the caller to fill and then add
  // (with addKept) as the first `used` bytes of it.
  char* textSpace(size_t n);
  void addKept(FieldName name, const char* text, size_t used) {
    put(name.id(), std::string_view(text, used));
  }

  const Field* find(FieldName name) const { return lookup(name.id()); }
  bool has(FieldName name) const { return lookup(name.id()) != nullptr; }
  // The last value read under `name`; null when there is none.
  const DwgValue* last(FieldName name) const {
    const Field* f = lookup(name.id());
    return f ? &lastOf(*f) : nullptr;
  }
  // Every value read under `name` (repeated fields), in reading order.
  Values values(FieldName name) const { return Values(this, lookup(name.id())); }
  size_t fieldCount() const { return m_fields.count; }
  // The place of one of this record's fields among them (0 .. fieldCount() - 1).
  size_t placeOf(const Field* f) const { return static_cast<size_t>(f - m_fields.items); }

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
  // The texts a record keeps: blocks taken from its memory, chained.
  struct TextBlock {
    TextBlock* next;
    size_t bytes;  // the whole block, this header included
  };

  // A list of items copied as bytes, its storage taken from the record's memory.
  template <typename T>
  struct List {
    T* items = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
  };
  static_assert(std::is_trivially_copyable_v<DwgValue>);

  template <typename T>
  void put(uint64_t id, T&& v) {
    if (Field* f = lookup(id)) {
      // Values are counted in 32 bits, fields in 16: no record comes near either.
      if (m_more.count >= 0xFFFFFFFEu) tooManyFields();
      if (m_more.count == m_more.capacity) grow(m_more, size_t(m_more.count) + 1);
      new (&m_more.items[m_more.count]) More(std::forward<T>(v));
      const uint32_t at = ++m_more.count;
      if (f->moreTail)
        m_more.items[f->moreTail - 1].next = at;
      else
        f->moreHead = at;
      f->moreTail = at;
      ++f->count;
      return;
    }
    if (m_fields.count >= 0xFFFF) tooManyFields();
    if (m_fields.count == m_fields.capacity) grow(m_fields, size_t(m_fields.count) + 1);
    uint16_t& head = m_heads[id & (FieldName::kSlots - 1)];
    new (&m_fields.items[m_fields.count]) Field(id, std::forward<T>(v), head);
    head = static_cast<uint16_t>(++m_fields.count);
  }
  // Room for at least `n` items, at least twice the room the list had.
  template <typename T>
  void grow(List<T>& list, size_t n) {
    static_assert(std::is_trivially_copyable_v<T>);
    const size_t capacity = std::max<size_t>({n, size_t(list.capacity) * 2, 8});
    T* items = static_cast<T*>(m_memory->allocate(capacity * sizeof(T), alignof(T)));
    if (list.count) std::memcpy(static_cast<void*>(items), list.items, list.count * sizeof(T));
    if (list.items) m_memory->deallocate(list.items, list.capacity * sizeof(T), alignof(T));
    list.items = items;
    list.capacity = static_cast<uint32_t>(std::min<size_t>(capacity, 0xFFFFFFFFu));
  }
  std::string_view keepText(std::string_view text);
  const DwgValue& lastOf(const Field& f) const {
    return f.moreTail ? m_more.items[f.moreTail - 1].value : f.first;
  }
  Field* lookup(uint64_t id) const {
    for (uint16_t i = m_heads[id & (FieldName::kSlots - 1)]; i != 0;
         i = m_fields.items[i - 1].chain)
      if (m_fields.items[i - 1].id == id) return &m_fields.items[i - 1];
    return nullptr;
  }
  // Gives back the lists and the texts; takes another record's.
  void release();
  void take(DwgRecord& other) noexcept;
  [[noreturn]] static void tooManyFields();

  std::pmr::memory_resource* m_memory = nullptr;
  List<Field> m_fields;
  List<More> m_more;
  TextBlock* m_texts = nullptr;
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
  // The numbers of `name` and `ref` (FieldName::idOf), worked out when the program is
  // compiled by the short forms below; 0 for steps written without them.
  uint64_t nameId = 0;
  uint64_t refId = 0;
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
  s.nameId = FieldName::idOf(name);
  return s;
}
// A field that is read and dropped: nothing of the database model takes it, so it is
// not stored. `what` only says in the layout what the field is.
constexpr Step dropped(Op op, const char* /*what*/) { return Step{op}; }
constexpr Step withRef(Step s, const char* ref) {
  s.ref = ref;
  s.refId = FieldName::idOf(ref);
  return s;
}
constexpr Step dflt(Op op, const char* name, const char* ref) {
  return withRef(fld(op, name), ref);
}
constexpr Step ifc(const char* ref, Cmp cmp, int64_t arg = 0) {
  Step s = withRef(Step{Op::If}, ref);
  s.cmp = cmp;
  s.arg = arg;
  return s;
}
constexpr Step endif_() { return Step{Op::EndIf}; }
constexpr Step repeat(const char* ref) { return withRef(Step{Op::Repeat}, ref); }
constexpr Step endrep() { return Step{Op::EndRepeat}; }
constexpr Step skipBytes(const char* ref) { return withRef(Step{Op::SkipBytes}, ref); }
constexpr Step custom(CustomStep fn) {
  Step s{Op::Custom};
  s.custom = fn;
  return s;
}

inline constexpr int kR13 = 1012, kR14 = 1014, kR2000 = 1015, kR2004 = 1018, kR2007 = 1021,
                     kR2010 = 1024, kR2013 = 1027, kR2018 = 1032;

// The place of a version among the versions read (0 for R13 ... 7 for 2018): programs
// are kept per version.
inline constexpr size_t kVersionCount = 8;
inline size_t versionIndex(DwgVersion v) {
  switch (v) {
    case DwgVersion::R13: return 0;
    case DwgVersion::R14: return 1;
    case DwgVersion::R2000: return 2;
    case DwgVersion::R2004: return 3;
    case DwgVersion::R2007: return 4;
    case DwgVersion::R2010: return 5;
    case DwgVersion::R2013: return 6;
    case DwgVersion::R2018: return 7;
  }
  throw DwgError("DWG version not read");
}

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

// A layout made ready for one version: the steps of other versions left out (with the
// blocks they open), each block's end found, names turned into their numbers. Made once
// per layout and version; run for every object.
class FieldProgram {
 public:
  FieldProgram() = default;
  // Throws DwgError for a layout whose blocks do not close or nest too deeply.
  FieldProgram(std::span<const Step> steps, int version);

  struct Instr {
    Op op;
    Cmp cmp;
    bool single = false;  // Repeat: its block is one value step
    uint32_t end = 0;   // If: its block's last step; Repeat: the step closing the block
    uint64_t name = 0;  // the name's number; 0: read and drop
    uint64_t ref = 0;
    int64_t arg = 0;
    CustomStep custom = nullptr;
  };
  std::span<const Instr> code() const { return m_code; }
  // The names the program can give, and its value steps: room made in the record at once.
  size_t names() const { return m_names; }
  size_t values() const { return m_values; }

 private:
  std::vector<Instr> m_code;
  size_t m_names = 0;
  size_t m_values = 0;
};

// Runs a program over the context's streams, appending to its record.
void runProgram(DecodeContext& ctx, const FieldProgram& program);
// Runs `steps` over the context's streams for the context's version, appending to its
// record (the layout is made ready for the version on each call: the readers run the
// programs that the layout tables keep made).
void runSteps(DecodeContext& ctx, std::span<const Step> steps);

}  // namespace dwg
