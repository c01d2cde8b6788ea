// Proxy graphics drawn where their data says: primitives, property changes and transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "unit/render/PageFixture.h"

namespace {

// Writes proxy graphics: a header (size, chunk count), then chunks of size, type, data.
class Graphics {
 public:
  Graphics& chunk(uint32_t type, const std::vector<uint8_t>& data) {
    put(m_body, static_cast<uint32_t>(data.size() + 8));
    put(m_body, type);
    m_body.insert(m_body.end(), data.begin(), data.end());
    ++m_count;
    return *this;
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out(8 + m_body.size());
    const uint32_t head[2] = {static_cast<uint32_t>(m_body.size() + 8), m_count};
    std::memcpy(out.data(), head, 8);
    if (!m_body.empty()) std::memcpy(out.data() + 8, m_body.data(), m_body.size());
    return out;
  }
  template <class T>
  static void put(std::vector<uint8_t>& out, T v) {
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &v, sizeof(T));
  }

 private:
  std::vector<uint8_t> m_body;
  uint32_t m_count = 0;
};

struct Data {
  std::vector<uint8_t> d;
  Data& l(uint32_t v) { return Graphics::put(d, v), *this; }
  Data& r(double v) { return Graphics::put(d, v), *this; }
  Data& p(double x, double y, double z = 0) { return r(x).r(y).r(z); }
  Data& s(const std::string& t) {
    d.insert(d.end(), t.begin(), t.end());
    d.push_back(0);
    while (d.size() % 4) d.push_back(0);
    return *this;
  }
};

// Red line along y = 10, green circle around (50, 50), a blue filled square moved up by
// 30 through a transform, then back to no transform: a magenta text at (60, 80).
std::vector<uint8_t> sample() {
  Graphics g;
  g.chunk(14, Data().l(1).d).chunk(6, Data().l(2).p(10, 10).p(90, 10).d);
  g.chunk(14, Data().l(3).d).chunk(2, Data().p(50, 50).r(20).p(0, 0, 1).d);
  const double move[16] = {1, 0, 0, 0, 0, 1, 0, 30, 0, 0, 1, 0, 0, 0, 0, 1};
  Data xf;
  for (double v : move) xf.r(v);
  g.chunk(29, xf.d).chunk(14, Data().l(5).d).chunk(20, Data().l(1).d);
  g.chunk(7, Data().l(4).p(10, 10).p(20, 10).p(20, 20).p(10, 20).d);
  g.chunk(31, {}).chunk(20, Data().l(0).d).chunk(14, Data().l(6).d);
  g.chunk(10, Data().p(60, 80).p(0, 0, 1).p(1, 0, 0).r(8).r(1).r(0).s("HI").d);
  return g.bytes();
}

uint32_t at(const render::BgrRaster& r, double wx, double wy) {
  return r.pixelFromTop(int(std::floor(wx * 2)), int(std::floor(200 - wy * 2)));
}

bool anyNear(const render::BgrRaster& r, double wx, double wy, uint32_t rgb) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (r.pixelFromTop(int(wx * 2) + dx, int(200 - wy * 2) + dy) == rgb) return true;
  return false;
}

TEST(Proxy, GraphicsLandWhereTheirDataSays) {
  PageFixture d;
  auto p = std::make_unique<DbProxy>();
  p->graphics = sample();
  d.add(std::move(p));
  const auto r = d.page(200, 200, 2);
  for (double x : {12.0, 50.0, 88.0}) EXPECT_TRUE(anyNear(r, x, 10, 0xFF0000)) << x;
  EXPECT_FALSE(anyNear(r, 95, 10, 0xFF0000));
  for (int k = 0; k < 8; ++k) {
    const double a = k * render::kPi / 4;
    EXPECT_TRUE(anyNear(r, 50 + 20 * std::cos(a), 50 + 20 * std::sin(a), 0x00FF00)) << k;
  }
  EXPECT_EQ(at(r, 15, 45), 0x0000FFu);  // the square, moved up by 30
  EXPECT_EQ(at(r, 15, 15), 0xFFFFFFu);  // not where it was before the transform
  int magenta = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x)
      if (r.pixelFromTop(x, y) == 0xFF00FF) {
        ++magenta;
        const double wx = x / 2.0, wy = (200 - y) / 2.0;
        EXPECT_TRUE(wx > 59 && wx < 75 && wy > 79 && wy < 89.5) << wx << "," << wy;
      }
  EXPECT_GT(magenta, 10);
  // The page extents include the proxy's graphics.
  const render::Box2 box = render::blockExtents(*d.db, *d.ms());
  EXPECT_NEAR(box.minX, 10, 0.01);
  EXPECT_NEAR(box.minY, 10, 0.01);
  EXPECT_NEAR(box.maxX, 90, 0.01);
}

TEST(Proxy, CutOrCorruptGraphicsDrawWhatIsWhole) {
  const std::vector<uint8_t> whole = sample();
  for (size_t cut : {size_t{0}, size_t{7}, size_t{40}, size_t{61}, whole.size() - 3}) {
    PageFixture d;
    auto p = std::make_unique<DbProxy>();
    p->graphics.assign(whole.begin(), whole.begin() + cut);
    d.add(std::move(p));
    EXPECT_NO_THROW(d.page(200, 200, 2)) << cut;
  }
  // Counts far past the data, a chunk size past the end, a zero size.
  Graphics g;
  g.chunk(6, Data().l(0x7FFFFFFF).p(1, 1).d).chunk(9, Data().l(3).p(0, 0).d);
  g.chunk(8, Data().l(100000).l(100000).d).chunk(7, Data().l(2).d);
  std::vector<uint8_t> bad = g.bytes();
  std::vector<uint8_t> sizeless = bad;
  Graphics::put(sizeless, uint32_t{0});
  Graphics::put(sizeless, uint32_t{6});
  for (const auto& bytes : {bad, sizeless}) {
    PageFixture d;
    auto p = std::make_unique<DbProxy>();
    p->graphics = bytes;
    d.add(std::move(p));
    EXPECT_NO_THROW(d.page(100, 100, 1));
  }
}

}  // namespace

namespace {

// Multilines draw each element along the miters in the element's colour, with caps.
TEST(MultiLine, ElementsLieAlongTheMitersInTheirColours) {
  PageFixture d;
  auto m = std::make_unique<DbMLine>();
  for (double x : {10.0, 90.0}) {
    DbMLine::Vertex v;
    v.point = {x, 20, 0};
    v.miter = {0, 1, 0};
    v.offsets = {5, -5};
    m->vertices.push_back(v);
  }
  m->elements.resize(2);
  m->elements[0].color = OdCmColor::byIndex(1);
  m->elements[1].color = OdCmColor::byIndex(5);
  m->styleFlags = 16 | 256;
  m->color = OdCmColor::byIndex(3);
  d.add(std::move(m));
  const auto r = d.page(200, 100, 2);
  auto px = [&](double x, double y) { return r.pixelFromTop(int(x * 2), int(100 - y * 2)); };
  EXPECT_EQ(px(50, 25), 0xFF0000u);
  EXPECT_EQ(px(50, 15), 0x0000FFu);
  EXPECT_EQ(px(50, 20), 0xFFFFFFu);
  EXPECT_EQ(px(10, 20), 0x00FF00u);  // the start cap in the multiline's colour
  EXPECT_EQ(px(90, 20), 0x00FF00u);
  EXPECT_EQ(px(95, 25), 0xFFFFFFu);
}

}  // namespace
