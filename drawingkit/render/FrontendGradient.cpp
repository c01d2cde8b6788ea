// Gradient fills of hatches: the colour at every page pixel of the hatch from the
// gradient's kind, angle, shift and colours, handed to the backend as a picture clipped
// to the hatch's boundary. The one place where blended colours are meant.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "drawingkit/render/Frontend.h"

namespace render {
namespace {

constexpr int kMaxGradientSide = 2048;  // pixels of the picture along each side
// Gradient pixels that one walk of a space makes at full resolution (256 MB); past that,
// pictures are made coarser (256 pixels a side at most) so that many large gradients
// cannot exhaust the memory.
constexpr size_t kGradientPixelBudget = size_t{64} << 20;
constexpr int kCoarseGradientSide = 256;

// Where between the first colour (0) and the second (1) a point lies, from its place in
// the gradient's own frame: u across the boundary's box along the gradient's angle, v
// across it, both 0 to 1.
double gradientPosition(const std::string& kind, double u, double v, double shift) {
  const double cu = 0.5 + shift / 2;  // the centre moves with the shift
  auto clamp01 = [](double t) { return std::clamp(t, 0.0, 1.0); };
  const bool inverted = kind.rfind("INV", 0) == 0;
  const std::string base = inverted ? kind.substr(3) : kind;
  double t;
  if (base == "CYLINDER") {
    t = 1 - std::fabs(u - cu) / std::max(cu, 1 - cu);
  } else if (base == "SPHERICAL") {
    t = 1 - std::hypot(u - cu, v - 0.5) / std::hypot(std::max(cu, 1 - cu), 0.5);
  } else if (base == "HEMISPHERICAL") {
    t = 1 - std::hypot(u - cu, v) / std::hypot(std::max(cu, 1 - cu), 1.0);
  } else if (base == "CURVED") {
    t = 1 - (1 - v) * (1 - v);
  } else {  // LINEAR
    t = u + shift / 2;
  }
  t = clamp01(t);
  return inverted ? 1 - t : t;
}

uint32_t mix(uint32_t a, uint32_t b, double t) {  // 0x00BBGGRR
  uint32_t out = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    const double ca = (a >> sh) & 0xFF, cb = (b >> sh) & 0xFF;
    out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << sh;
  }
  return out;
}

}  // namespace

void Frontend::drawGradient(const DbHatch& e, const Affine2& toPage,
                            const std::vector<Vec2>& pageRings, const std::vector<uint32_t>& starts,
                            const Style& s) {
  // The colours: two given, or one and its tint towards black (0) or white (1).
  const Context plain;
  const uint32_t c0 =
      e.gradientColors.empty() ? s.colour : colourOf(e.gradientColors[0], nullptr, plain);
  uint32_t c1;
  if (!e.gradientOneColor && e.gradientColors.size() > 1) {
    c1 = colourOf(e.gradientColors[1], nullptr, plain);
  } else {
    const double tint = std::clamp(std::isfinite(e.gradientTint) ? e.gradientTint : 1.0, 0.0, 1.0);
    const uint8_t g = static_cast<uint8_t>(std::lround(255 * tint));
    c1 = mix(c0, g | (g << 8) | (g << 16), 1.0);
  }
  std::string kind;
  for (char c : e.gradientName)
    kind.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  const double shift = std::isfinite(e.gradientShift) ? std::clamp(e.gradientShift, -1.0, 1.0) : 0;
  const double angle = std::isfinite(e.gradientAngle) ? e.gradientAngle : 0;

  // The boundary's box in the gradient's frame (hatch plane turned by the angle).
  const double det = toPage.determinant();
  if (!(std::fabs(det) > 0)) return;
  const Affine2 fromPage{toPage.yy / det,
                         -toPage.yx / det,
                         -toPage.xy / det,
                         toPage.xx / det,
                         (toPage.xy * toPage.y0 - toPage.yy * toPage.x0) / det,
                         (toPage.yx * toPage.x0 - toPage.xx * toPage.y0) / det};
  const double ca = std::cos(angle), sa = std::sin(angle);
  auto frame = [&](Vec2 page) {
    const Vec2 p = fromPage.apply(page);
    return Vec2{p.x * ca + p.y * sa, -p.x * sa + p.y * ca};
  };
  Box2 inFrame, onPage;
  for (const Vec2& p : pageRings) {
    inFrame.add(frame(p));
    onPage.add(p);
  }
  const Box2 area = m_sink.visibleArea();
  if (inFrame.empty() || onPage.empty() || area.empty()) return;
  // Only the part of the page that can show; at most kMaxGradientSide pixels a side.
  const double x0 = std::max(std::floor(onPage.minX), std::floor(area.minX));
  const double y0 = std::max(std::floor(onPage.minY), std::floor(area.minY));
  const double x1 = std::min(std::ceil(onPage.maxX), std::ceil(area.maxX));
  const double y1 = std::min(std::ceil(onPage.maxY), std::ceil(area.maxY));
  if (!(x1 > x0) || !(y1 > y0)) return;
  const int side = m_gradientPixels < kGradientPixelBudget ? kMaxGradientSide : kCoarseGradientSide;
  const double step = std::max({1.0, (x1 - x0) / side, (y1 - y0) / side});
  const int w = std::max(1, static_cast<int>(std::ceil((x1 - x0) / step)));
  const int h = std::max(1, static_cast<int>(std::ceil((y1 - y0) / step)));
  const double fw = inFrame.maxX - inFrame.minX, fh = inFrame.maxY - inFrame.minY;
  m_gradientPixels += static_cast<size_t>(w) * h;
  auto pixels = std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Vec2 f = frame({x0 + (x + 0.5) * step, y0 + (y + 0.5) * step});
      const double u = fw > 0 ? (f.x - inFrame.minX) / fw : 0.5;
      const double v = fh > 0 ? (f.y - inFrame.minY) / fh : 0.5;
      const uint32_t c = mix(c0, c1, gradientPosition(kind, u, v, shift));
      // The picture holds 0x00RRGGBB.
      (*pixels)[static_cast<size_t>(y) * w + x] =
          ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
  }
  ImageItem item;
  item.pixels = std::move(pixels);
  item.width = w;
  item.height = h;
  item.toPage = Affine2{step, 0, 0, step, x0, y0};
  item.clip = pageRings;
  item.clipStarts = starts;
  m_sink.image(std::move(item));
}

}  // namespace render
