// The field-layout interpreter: version conditions, flag conditions, repeats,
// defaults taken from earlier fields, and counts that the data cannot hold.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DwgTestWriter.h"
#include "drawingkit/dwg/DwgFields.h"
#include "drawingkit/dwg/DwgFile.h"
#include "drawingkit/dwg/DwgLayouts.h"

using namespace dwg;
using dwgtest::BitWriter;

namespace {

const Step kLayout[] = {
    fld(Op::BS, "flags"),
    ifc("flags", Cmp::BitSet, 4),
    fld(Op::BD, "width"),
    endif_(),
    fld(Op::BL, "count"),
    repeat("count"),
    fld(Op::RD2, "points"),
    fld(Op::BS, "tags"),
    endrep(),
    fld(Op::BD, "olderOnly").ver(kR13, kR14),
    dflt(Op::DD, "nearWidth", "width"),
    fld(Op::H, "owner"),
};

struct Decoded {
  DwgRecord rec;
  size_t dataBits = 0;
};

Decoded decode(const BitWriter& data, const BitWriter& handles, DwgVersion v) {
  Decoded out;
  DwgBitReader d(data.bytes().data(), data.bytes().size(), v);
  DwgBitReader h(handles.bytes().data(), handles.bytes().size(), v);
  DecodeContext ctx{&d, &h, 0x40, &out.rec};
  runSteps(ctx, kLayout);
  out.dataBits = d.position();
  return out;
}

}  // namespace

TEST(DwgFieldLayout, ConditionsRepeatsAndDefaults) {
  BitWriter d, h;
  d.BS(4);    // flags: width present
  d.BD(2.5);  // width
  d.BL(2);    // two points, each with a tag
  d.RD(1);
  d.RD(2);
  d.BS(7);
  d.RD(3);
  d.RD(4);
  d.BS(8);
  d.BB(0);      // nearWidth: the default (width)
  h.H(0x6, 0);  // owner: the object's handle + 1
  const Decoded r = decode(d, h, DwgVersion::R2000);
  EXPECT_EQ(r.rec.d("width"), 2.5);
  const auto pts = r.rec.points2("points");
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[1].x, 3.0);
  EXPECT_EQ(pts[1].y, 4.0);
  EXPECT_EQ(r.rec.ints("tags"), (std::vector<int64_t>{7, 8}));
  EXPECT_FALSE(r.rec.has("olderOnly"));
  EXPECT_EQ(r.rec.d("nearWidth"), 2.5);
  EXPECT_EQ(r.rec.h("owner"), 0x41u);
  EXPECT_EQ(r.dataBits, d.position());
}

TEST(DwgFieldLayout, AbsentFlagAndOlderVersionField) {
  BitWriter d, h;
  d.BS(0);    // no width
  d.BL(0);    // no points
  d.BD(1.0);  // olderOnly, present in R14
  d.BB(3);
  d.RD(-9.0);  // nearWidth stored in full
  h.H(0x5, 0x22);
  const Decoded r = decode(d, h, DwgVersion::R14);
  EXPECT_FALSE(r.rec.has("width"));
  EXPECT_FALSE(r.rec.has("points"));
  EXPECT_EQ(r.rec.d("olderOnly"), 1.0);
  EXPECT_EQ(r.rec.d("nearWidth"), -9.0);
  EXPECT_EQ(r.rec.h("owner"), 0x22u);
}

TEST(DwgFieldLayout, CountLargerThanTheDataIsRefused) {
  struct Case {
    int32_t count;
  } cases[] = {{1000000}, {-5}};
  for (const auto& c : cases) {
    BitWriter d, h;
    d.BS(0);
    d.BL(c.count);
    d.RD(1);
    d.RD(2);
    d.BS(1);
    h.H(0x5, 1);
    EXPECT_THROW(decode(d, h, DwgVersion::R2000), DwgError) << c.count;
  }
  // A plausible count with too little data runs out instead.
  BitWriter d, h;
  d.BS(0);
  d.BL(3);
  d.RD(1);
  d.RD(2);
  d.BS(1);
  EXPECT_THROW(decode(d, h, DwgVersion::R2000), DwgError);
}

TEST(DwgFieldLayout, R14ViewportViewFromItsExtendedData) {
  // One application's data as R13 and R14 viewports keep their view: "MVIEW", a brace,
  // the version, target and direction, twist (degrees), view height and centre, a frozen
  // layer, the closing brace.
  dwgtest::BitWriter w;
  auto rd3 = [&](double x, double y, double z) {
    w.RD(x);
    w.RD(y);
    w.RD(z);
  };
  w.RC(0);
  w.RC(5);
  w.RS(30);
  for (char c : std::string("MVIEW")) w.RC(static_cast<uint8_t>(c));
  w.RC(2);
  w.RC(0);
  w.RC(70);
  w.RS(16);
  w.RC(10);
  rd3(1, 2, 3);
  w.RC(10);
  rd3(0, 0, 1);
  w.RC(40);
  w.RD(90);
  w.RC(40);
  w.RD(50);
  w.RC(40);
  w.RD(10);
  w.RC(40);
  w.RD(20);
  w.RC(3);
  for (int k = 0; k < 7; ++k) w.RC(0);
  w.RC(0x12);
  w.RC(2);
  w.RC(1);
  const auto bytes = w.bytes();
  {
    dwg::DwgBitReader r(bytes.data(), bytes.size(), dwg::DwgVersion::R14);
    dwg::DwgRecord rec;
    dwg::readViewportView(r, rec);
    EXPECT_DOUBLE_EQ(rec.p3("viewTarget").y, 2.0);
    EXPECT_DOUBLE_EQ(rec.p3("viewDirection").z, 1.0);
    EXPECT_NEAR(rec.d("twist"), 3.14159265358979 / 2, 1e-12);
    EXPECT_DOUBLE_EQ(rec.d("viewHeight"), 50.0);
    EXPECT_DOUBLE_EQ(rec.p2("viewCenter").x, 10.0);
    EXPECT_DOUBLE_EQ(rec.p2("viewCenter").y, 20.0);
    EXPECT_EQ(rec.handles("frozenLayers"), std::vector<uint64_t>{0x12});
  }
  // Cut inside the view centre: what came before is kept, nothing past the cut is read.
  {
    dwg::DwgBitReader r(bytes.data(), 90, dwg::DwgVersion::R14);
    dwg::DwgRecord rec;
    dwg::readViewportView(r, rec);
    EXPECT_DOUBLE_EQ(rec.d("viewHeight"), 50.0);
    EXPECT_FALSE(rec.has("viewCenter"));
  }
  // Data of another kind adds nothing.
  {
    auto other = bytes;
    other[4] = 'X';  // "XVIEW"
    dwg::DwgBitReader r(other.data(), other.size(), dwg::DwgVersion::R14);
    dwg::DwgRecord rec;
    dwg::readViewportView(r, rec);
    EXPECT_EQ(rec.fieldCount(), 0u);
  }
}

TEST(DwgFieldLayout, NestedRepeatsConditionsInsideThemAndBlocksOfOtherVersions) {
  // Rows of cells: each row a count of cells, each cell a value and, when its flag is set,
  // an extra; a block of R13-R14 only (left out whole in 2000, inner steps included); an
  // empty repeat.
  const Step layout[] = {
      fld(Op::BS, "rows"),
      repeat("rows"),
      fld(Op::BS, "cells"),
      repeat("cells"),
      fld(Op::BS, "flag"),
      ifc("flag", Cmp::Eq, 1),
      fld(Op::BD, "extra"),
      endif_(),
      fld(Op::BS, "cell"),
      endrep(),
      endrep(),
      ifc("rows", Cmp::NonZero).ver(kR13, kR14),
      fld(Op::BS, "old"),
      repeat("rows"),
      fld(Op::BS, "oldRow"),
      endrep(),
      endif_(),
      fld(Op::BS, "none"),
      repeat("none"),
      fld(Op::BS, "never"),
      endrep(),
      fld(Op::BS, "tail"),
  };
  BitWriter d;
  d.BS(2);  // rows
  d.BS(2);  // row 1: two cells
  d.BS(1);
  d.BD(2.5);
  d.BS(10);
  d.BS(0);
  d.BS(11);
  d.BS(1);  // row 2: one cell
  d.BS(1);
  d.BD(-4);
  d.BS(12);
  d.BS(0);  // none
  d.BS(99);
  DwgBitReader r(d.bytes().data(), d.bytes().size(), DwgVersion::R2000);
  DwgRecord rec;
  DecodeContext ctx{&r, &r, 0, &rec};
  runSteps(ctx, layout);
  EXPECT_EQ(rec.ints("cells"), (std::vector<int64_t>{2, 1}));
  EXPECT_EQ(rec.ints("cell"), (std::vector<int64_t>{10, 11, 12}));
  EXPECT_EQ(rec.doubles("extra"), (std::vector<double>{2.5, -4}));
  EXPECT_FALSE(rec.has("old"));
  EXPECT_FALSE(rec.has("never"));
  EXPECT_EQ(rec.i("tail"), 99);
  EXPECT_EQ(r.position(), d.position());
}

TEST(DwgFieldLayout, ListsOfOneStepAndEmptyConditions) {
  // A list of one step runs as a loop of its own: each value in turn (a default taken
  // from the value before it in the same list), from the handle stream too, dropped when
  // the step has no name; a condition whose block is empty.
  const Step layout[] = {
      fld(Op::BS, "n"),
      repeat("n"),
      dflt(Op::DD, "xs", "xs"),
      endrep(),
      repeat("n"),
      fld(Op::H, "refs"),
      endrep(),
      repeat("n"),
      fld(Op::BD, nullptr),
      endrep(),
      ifc("n", Cmp::NonZero),
      endif_(),
      fld(Op::BS, "tail"),
  };
  BitWriter d, h;
  d.BS(3);
  d.DDfull(1.5);  // xs: 1.5, then its default twice
  d.BB(0);
  d.BB(0);
  for (int k = 0; k < 3; ++k) h.H(0x3, 0x10 + k);
  d.BD(7);  // three values dropped
  d.BD(8);
  d.BD(9);
  d.BS(42);
  DwgBitReader dr(d.bytes().data(), d.bytes().size(), DwgVersion::R2000);
  DwgBitReader hr(h.bytes().data(), h.bytes().size(), DwgVersion::R2000);
  DwgRecord rec;
  DecodeContext ctx{&dr, &hr, 0, &rec};
  runSteps(ctx, layout);
  EXPECT_EQ(rec.doubles("xs"), (std::vector<double>{1.5, 1.5, 1.5}));
  EXPECT_EQ(rec.handles("refs"), (std::vector<uint64_t>{0x10, 0x11, 0x12}));
  EXPECT_EQ(rec.i("tail"), 42);
  EXPECT_EQ(rec.fieldCount(), 4u);
  EXPECT_EQ(dr.position(), d.position());
  EXPECT_EQ(hr.position(), h.position());
}

TEST(DwgFieldLayout, LayoutWithABlockLeftOpenIsRefused) {
  const Step open[] = {fld(Op::BS, "n"), repeat("n"), fld(Op::BS, "v")};
  const Step crossed[] = {fld(Op::BS, "n"), repeat("n"), ifc("n", Cmp::NonZero), endrep(),
                          endif_()};
  for (std::span<const Step> steps : {std::span<const Step>(open), std::span<const Step>(crossed)})
    for (int version : {kR2000, kR14}) EXPECT_THROW(FieldProgram(steps, version), DwgError);
}

TEST(DwgFieldLayout, TextsAreKeptByTheRecord) {
  // 8-bit texts up to 2004 (a trailing zero dropped), UTF-16 from 2007 on, read as UTF-8.
  const Step layout[] = {fld(Op::TV, "a"), fld(Op::TV, nullptr), fld(Op::TV, "b")};
  BitWriter old;
  old.T(std::string("AB\0", 3));
  old.T("skipped");
  old.T("");
  BitWriter wide;
  auto tu = [&](std::initializer_list<uint16_t> units) {
    wide.BS(static_cast<int>(units.size()));
    for (uint16_t u : units) wide.RS(static_cast<int16_t>(u));
  };
  tu({0x41, 0xE9, 0});
  tu({0x42});
  tu({0xD83D, 0xDE00, 0x4E2D});
  struct Case {
    const BitWriter* data;
    DwgVersion version;
    std::string a, b;
  } cases[] = {{&old, DwgVersion::R2004, "AB", ""},
               {&wide, DwgVersion::R2007, "A\xC3\xA9", "\xF0\x9F\x98\x80\xE4\xB8\xAD"}};
  for (const Case& c : cases) {
    DwgBitReader r(c.data->bytes().data(), c.data->bytes().size(), c.version);
    DwgRecord rec;
    DecodeContext ctx{&r, &r, 0, &rec};
    runSteps(ctx, layout);
    // A moved record keeps its texts.
    DwgRecord moved(std::move(rec));
    EXPECT_EQ(moved.s("a"), c.a);
    EXPECT_EQ(moved.s("b"), c.b);
    EXPECT_TRUE(moved.has("b"));
    EXPECT_EQ(r.position(), c.data->position());
  }
  // A text added from a passing string is the record's own copy.
  DwgRecord rec;
  rec.add("name", std::string(40, 'x'));
  rec.add("name", std::string("second"));
  EXPECT_EQ(rec.s("name"), "second");
  DwgRecord::Values all = rec.values("name");
  ASSERT_EQ(all.left(), 2u);
  EXPECT_EQ(std::get<std::string_view>(all.next()), std::string(40, 'x'));
}

TEST(DwgFieldLayout, EveryNameOfTheLayoutsHasANumberOfItsOwn) {
  // Records tell names apart by their numbers only: two names of the layouts with one
  // number would read each other's values.
  std::map<uint64_t, std::string> seen;
  auto note = [&](const char* name) {
    if (!name) return;
    const auto [it, added] = seen.emplace(FieldName::idOf(name), name);
    EXPECT_TRUE(added || it->second == name) << it->second << " and " << name;
  };
  std::vector<std::span<const Step>> layouts{headerLayout()};
  for (int n = -1; n < 1100; ++n) {
    bool known = false;
    const auto steps = objectLayout(static_cast<Kind>(n), &known);
    if (known) layouts.push_back(steps);
  }
  for (std::span<const Step> steps : layouts)
    for (const Step& s : steps) {
      note(s.name);
      note(s.ref);
      EXPECT_EQ(s.nameId, FieldName::idOf(s.name));
      EXPECT_EQ(s.refId, FieldName::idOf(s.ref));
    }
  EXPECT_GT(seen.size(), 300u);
}
