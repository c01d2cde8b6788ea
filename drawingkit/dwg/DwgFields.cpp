#include "drawingkit/dwg/DwgFields.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace dwg {

void DwgRecord::tooManyFields() { throw DwgError("DWG record with too many fields"); }

void DwgRecord::release() {
  if (m_fields.items)
    m_memory->deallocate(m_fields.items, m_fields.capacity * sizeof(Field), alignof(Field));
  if (m_more.items)
    m_memory->deallocate(m_more.items, m_more.capacity * sizeof(More), alignof(More));
  m_fields = {};
  m_more = {};
  while (m_texts) {
    TextBlock* next = m_texts->next;
    m_memory->deallocate(m_texts, m_texts->bytes, alignof(TextBlock));
    m_texts = next;
  }
}

void DwgRecord::take(DwgRecord& other) noexcept {
  m_memory = other.m_memory;
  m_fields = std::exchange(other.m_fields, {});
  m_more = std::exchange(other.m_more, {});
  m_texts = std::exchange(other.m_texts, nullptr);
  m_heads = std::exchange(other.m_heads, {});
}

char* DwgRecord::textSpace(size_t n) {
  if (n == 0) return nullptr;
  const size_t bytes = sizeof(TextBlock) + n;
  auto* block = static_cast<TextBlock*>(m_memory->allocate(bytes, alignof(TextBlock)));
  block->next = m_texts;
  block->bytes = bytes;
  m_texts = block;
  return reinterpret_cast<char*>(block + 1);
}

std::string_view DwgRecord::keepText(std::string_view text) {
  char* p = textSpace(text.size());
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  return std::string_view(p, text.size());
}

namespace {
template <typename T>
const T* lastKind(const DwgRecord& r, FieldName name) {
  const DwgValue* v = r.last(name);
  return v ? std::get_if<T>(v) : nullptr;
}
template <typename T>
std::vector<T> allOf(const DwgRecord& r, FieldName name) {
  std::vector<T> out;
  DwgRecord::Values values = r.values(name);
  out.reserve(values.left());
  while (!values.done())
    if (const T* p = std::get_if<T>(&values.next())) out.push_back(*p);
  return out;
}
}  // namespace

// The accessors look the name up once and then convert the last value.
int64_t DwgRecord::i(FieldName name, int64_t fallback) const {
  const DwgValue* v = last(name);
  if (!v) return fallback;
  if (const auto* p = std::get_if<int64_t>(v)) return *p;
  if (const auto* q = std::get_if<double>(v)) return static_cast<int64_t>(*q);
  return fallback;
}
double DwgRecord::d(FieldName name, double fallback) const {
  const DwgValue* v = last(name);
  if (!v) return fallback;
  if (const auto* p = std::get_if<double>(v)) return *p;
  if (const auto* q = std::get_if<int64_t>(v)) return static_cast<double>(*q);
  return fallback;
}
Point2 DwgRecord::p2(FieldName name, Point2 fallback) const {
  const DwgValue* v = last(name);
  if (!v) return fallback;
  if (const auto* p = std::get_if<Point2>(v)) return *p;
  if (const auto* q = std::get_if<Point3>(v)) return Point2{q->x, q->y};
  return fallback;
}
Point3 DwgRecord::p3(FieldName name, Point3 fallback) const {
  const DwgValue* v = last(name);
  if (!v) return fallback;
  if (const auto* p = std::get_if<Point3>(v)) return *p;
  if (const auto* q = std::get_if<Point2>(v)) return Point3{q->x, q->y, 0};
  return fallback;
}
std::string DwgRecord::s(FieldName name) const {
  const auto* p = lastKind<std::string_view>(*this, name);
  return p ? std::string(*p) : std::string();
}
uint64_t DwgRecord::h(FieldName name) const {
  const auto* p = lastKind<HandleValue>(*this, name);
  return p ? p->handle : 0;
}
DwgColor DwgRecord::color(FieldName name) const {
  const auto* p = lastKind<DwgColor>(*this, name);
  return p ? *p : DwgColor{};
}
std::vector<uint64_t> DwgRecord::handles(FieldName name) const {
  std::vector<uint64_t> out;
  DwgRecord::Values values = this->values(name);
  out.reserve(values.left());
  while (!values.done())
    if (const auto* p = std::get_if<HandleValue>(&values.next())) out.push_back(p->handle);
  return out;
}
std::vector<double> DwgRecord::doubles(FieldName name) const { return allOf<double>(*this, name); }
std::vector<Point2> DwgRecord::points2(FieldName name) const { return allOf<Point2>(*this, name); }
std::vector<Point3> DwgRecord::points3(FieldName name) const { return allOf<Point3>(*this, name); }
std::vector<int64_t> DwgRecord::ints(FieldName name) const { return allOf<int64_t>(*this, name); }

FieldProgram::FieldProgram(std::span<const Step> steps, int version) {
  // Open blocks (If, Repeat) of the program made so far: the place of their first step.
  uint32_t open[64];
  size_t depth = 0;
  m_code.reserve(steps.size());
  for (size_t k = 0; k < steps.size(); ++k) {
    const Step& s = steps[k];
    const bool inVersion = version >= s.vmin && version <= s.vmax;
    switch (s.op) {
      case Op::If:
      case Op::Repeat: {
        if (!inVersion) {
          // A block of other versions is left out whole, up to its closing step.
          size_t nested = 0;
          for (++k; k < steps.size(); ++k) {
            const Op op = steps[k].op;
            if (op == Op::If || op == Op::Repeat) ++nested;
            if (op == Op::EndIf || op == Op::EndRepeat) {
              if (nested == 0) break;
              --nested;
            }
          }
          if (k == steps.size() || (steps[k].op == Op::EndIf) != (s.op == Op::If))
            throw DwgError("DWG field layout with an unclosed block");
          continue;
        }
        if (depth == std::size(open)) throw DwgError("DWG field layout nested too deeply");
        open[depth++] = static_cast<uint32_t>(m_code.size());
        break;
      }
      case Op::EndIf:
      case Op::EndRepeat: {
        if (depth == 0) continue;  // closes nothing: no step
        Instr& opening = m_code[open[--depth]];
        if ((opening.op == Op::If) != (s.op == Op::EndIf))
          throw DwgError("DWG field layout with an unclosed block");
        if (s.op == Op::EndIf) {
          // An If's end does nothing when reached: it is left out, and the If ends at its
          // block's last step (at the If itself for an empty block).
          opening.end = static_cast<uint32_t>(m_code.size() - 1);
          continue;
        }
        opening.end = static_cast<uint32_t>(m_code.size());
        if (opening.end == open[depth] + 2) {
          const Op body = m_code.back().op;
          opening.single = body != Op::If && body != Op::Repeat && body != Op::SkipBytes &&
                           body != Op::Custom;
        }
        break;
      }
      default:
        if (!inVersion) continue;
        break;
    }
    Instr in;
    in.op = s.op;
    in.cmp = s.cmp;
    in.name = s.nameId || !s.name ? s.nameId : FieldName::idOf(s.name);
    in.ref = s.refId || !s.ref ? s.refId : FieldName::idOf(s.ref);
    in.arg = s.arg;
    in.custom = s.custom;
    m_code.push_back(in);
    if (s.op != Op::If && s.op != Op::Repeat && s.op != Op::EndIf && s.op != Op::EndRepeat &&
        s.op != Op::SkipBytes && s.op != Op::Custom && s.name) {
      ++m_values;
    }
  }
  if (depth != 0) throw DwgError("DWG field layout with an unclosed block");
  // The distinct names of the value steps: room for them in the record at once.
  std::vector<uint64_t> names;
  for (const Instr& in : m_code)
    if (in.name) names.push_back(in.name);
  std::sort(names.begin(), names.end());
  m_names = static_cast<size_t>(std::unique(names.begin(), names.end()) - names.begin());
}

namespace {

bool holds(const DwgRecord& rec, const FieldProgram::Instr& s) {
  const int64_t v = rec.i(FieldName::fromId(s.ref));
  switch (s.cmp) {
    case Cmp::BitSet: return (v & s.arg) != 0;
    case Cmp::BitClear: return (v & s.arg) == 0;
    case Cmp::Eq: return v == s.arg;
    case Cmp::Ne: return v != s.arg;
    case Cmp::NonZero: return v != 0;
  }
  return false;
}

// A text into the record's keeping, read straight into it; a text of a step without a
// name is passed over.
void readText(DecodeContext& ctx, uint64_t name) {
  DwgBitReader& r = ctx.text();
  if (!name) {
    r.skipT();
    return;
  }
  const bool wide = r.atLeast(DwgVersion::R2007);
  const size_t len = r.textLength(wide ? 16 : 8);
  char* out = ctx.record->textSpace(wide ? len * DwgBitReader::kUtf8PerUnit : len);
  const size_t used = len == 0 ? 0 : wide ? r.textUnits(out, len) : r.textBytes(out, len);
  ctx.record->addKept(FieldName::fromId(name), out, used);
}

// One open Repeat: the place of its first step and the passes left.
struct Pass {
  uint32_t start;
  int64_t left;
};

}  // namespace

namespace {

// Reads one value step and keeps the value under the step's name (or drops it when the
// step has none). The value steps go to one place per kind of value.
[[gnu::always_inline]] inline void readValue(DecodeContext& ctx, DwgRecord& rec, DwgBitReader& r,
                                             const FieldProgram::Instr& s) {
  int64_t iv;
  double dv;
  Point2 p2v;
  Point3 p3v;
  switch (s.op) {
    case Op::B: iv = r.B(); goto keepInt;
    case Op::BB: iv = r.BB(); goto keepInt;
    case Op::B3: iv = r.B3(); goto keepInt;
    case Op::BS: iv = r.BS(); goto keepInt;
    case Op::BL: iv = r.BL(); goto keepInt;
    case Op::BLL: iv = static_cast<int64_t>(r.BLL()); goto keepInt;
    case Op::RC: iv = r.RC(); goto keepInt;
    case Op::RS: iv = r.RS(); goto keepInt;
    case Op::RL: iv = r.RL(); goto keepInt;
    case Op::BD: dv = r.BD(); goto keepDouble;
    case Op::RD: dv = r.RD(); goto keepDouble;
    case Op::BT: dv = r.BT(); goto keepDouble;
    case Op::DD: dv = r.DD(rec.d(FieldName::fromId(s.ref))); goto keepDouble;
    case Op::RD2: p2v = r.RD2(); goto keepPoint2;
    case Op::BD2: p2v = r.BD2(); goto keepPoint2;
    case Op::DD2: p2v = r.DD2(rec.p2(FieldName::fromId(s.ref))); goto keepPoint2;
    case Op::RD3: p3v = r.RD3(); goto keepPoint3;
    case Op::BD3: p3v = r.BD3(); goto keepPoint3;
    case Op::BE: p3v = r.BE(); goto keepPoint3;
    case Op::DD3: {
      const Point3 d = rec.p3(FieldName::fromId(s.ref));
      p3v.x = r.DD(d.x);
      p3v.y = r.DD(d.y);
      p3v.z = r.DD(d.z);
      goto keepPoint3;
    }
    case Op::T:
    case Op::TV: readText(ctx, s.name); return;
    case Op::CMC: {
      const DwgColor c = r.CMC();
      if (s.name) rec.add(FieldName::fromId(s.name), c);
      return;
    }
    case Op::ENC: {
      const DwgColor c = r.ENC();
      if (s.name) rec.add(FieldName::fromId(s.name), c);
      return;
    }
    case Op::HS:
    case Op::HD:
    case Op::H: {
      DwgBitReader& hr = s.op == Op::H       ? *ctx.handles
                         : s.op == Op::HD    ? r
                         : ctx.headerHandles ? *ctx.headerHandles
                                             : r;
      const HandleRef ref = hr.H();
      if (s.name)
        rec.add(FieldName::fromId(s.name), HandleValue{ref.absolute(ctx.ownHandle), ref.code});
      return;
    }
    default: __builtin_unreachable();  // the control steps are the interpreter's
  }
keepInt:
  if (s.name) rec.add(FieldName::fromId(s.name), iv);
  return;
keepDouble:
  if (s.name) rec.add(FieldName::fromId(s.name), dv);
  return;
keepPoint2:
  if (s.name) rec.add(FieldName::fromId(s.name), p2v);
  return;
keepPoint3:
  if (s.name) rec.add(FieldName::fromId(s.name), p3v);
}

// A list of values: the same value step `count` times (a function of its own, so that
// both it and the interpreter keep their reads inline).
[[gnu::noinline]] void readValues(DecodeContext& ctx, DwgRecord& rec, DwgBitReader& r,
                                  const FieldProgram::Instr& s, int64_t count) {
  for (int64_t pass = 0; pass < count; ++pass) readValue(ctx, rec, r, s);
}

}  // namespace

void runProgram(DecodeContext& ctx, const FieldProgram& program) {
  const std::span<const FieldProgram::Instr> code = program.code();
  DwgRecord& rec = *ctx.record;
  DwgBitReader& r = *ctx.data;
  // Room for the values the layout can give, but never more than the object's bits could
  // hold at two bits a value (a crafted file of many tiny objects must not make each
  // reserve the room of a long layout).
  const size_t bits =
      r.remainingBits() + (ctx.handles != ctx.data ? ctx.handles->remainingBits() : 0);
  const size_t most = bits / 2 + 1;
  rec.reserve(std::min(program.names(), most), std::min(program.values(), most));
  Pass passes[64];
  size_t depth = 0;
  const size_t n = code.size();
  for (size_t k = 0; k < n; ++k) {
    const FieldProgram::Instr& s = code[k];
    switch (s.op) {
      case Op::If:
        // Past the block (to its last step) when the condition fails.
        if (!holds(rec, s)) k = s.end;
        break;
      case Op::EndIf: break;
      case Op::Repeat: {
        const int64_t count = rec.i(FieldName::fromId(s.ref));
        const size_t avail =
            r.remainingBits() + (ctx.handles != ctx.data ? ctx.handles->remainingBits() : 0);
        if (count < 0 || static_cast<uint64_t>(count) > avail + 1)
          throw DwgError("DWG object with a count larger than its data");
        if (count == 0) {
          k = s.end;
          break;
        }
        if (s.single) {
          // A block of one value step (a list of values) runs as a loop of its own, the
          // same step each pass.
          readValues(ctx, rec, r, code[k + 1], count);
          k = s.end;
          break;
        }
        passes[depth++] = Pass{static_cast<uint32_t>(k), count};
        break;
      }
      case Op::EndRepeat: {
        // Back to the block's first step while passes are left. (The program's blocks
        // nest properly, so this closes the innermost open Repeat.)
        Pass& p = passes[depth - 1];
        if (--p.left > 0)
          k = p.start;
        else
          --depth;
        break;
      }
      case Op::SkipBytes: {
        const int64_t bytes = rec.i(FieldName::fromId(s.ref));
        if (bytes < 0 || static_cast<uint64_t>(bytes) > r.remainingBits() / 8)
          throw DwgError("DWG object skipping past its data");
        r.seek(r.position() + static_cast<size_t>(bytes) * 8);
        break;
      }
      case Op::Custom: s.custom(ctx); break;
      default: readValue(ctx, rec, r, s); break;
    }
  }
}

void runSteps(DecodeContext& ctx, std::span<const Step> steps) {
  runProgram(ctx, FieldProgram(steps, ctx.version()));
}

}  // namespace dwg
