#include "drawingkit/render/CairoBackend.h"
#include "drawingkit/render/Hairlines.h"
#include "platform/parallel.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace render {
namespace {

// Lines at least this wide (pixels) are drawn as areas; narrower ones as hairlines.
constexpr float kWideLine = 2.0f;

void setColour(cairo_t* cr, uint32_t c) {
  cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                       ((c >> 16) & 0xFF) / 255.0);
}

// Walks the strokes of a text run's glyphs on the page: `point`(q, startsStroke) for
// each point, then `end`(pointCount) after each stroke.
template <typename Point, typename End>
void walkTextStrokes(const DisplayList& list, const TextRunItem& run, Point&& point, End&& end) {
  const Affine2& m = run.toPage;
  for (uint32_t g = 0; g < run.glyphCount; ++g) {
    const GlyphPlacement& gp = list.glyphs()[run.firstGlyph + g];
    const StrokeFont::Glyph& glyph = *gp.glyph;
    const size_t strokes = glyph.starts.size();
    for (size_t s = 0; s < strokes; ++s) {
      const size_t a = glyph.starts[s];
      const size_t e = s + 1 < strokes ? glyph.starts[s + 1] : glyph.points.size();
      for (size_t i = a; i < e; ++i)
        point(m.apply({glyph.points[i].x + gp.x, glyph.points[i].y}), i == a);
      end(e - a);
    }
  }
}

class BandPainter {
 public:
  // The band is page rows [top, top + rows) and columns [left, left + width).
  BandPainter(const DisplayList& list, const std::vector<uint32_t>& order, cairo_t* cr,
              cairo_surface_t* surface, int top, int rows, int left, int width)
      : m_list(list),
        m_order(order),
        m_cr(cr),
        m_surface(surface),
        m_top(top),
        m_bottom(top + rows),
        m_left(left),
        m_right(left + width),
        m_hair(cairo_image_surface_get_data(surface), cairo_image_surface_get_stride(surface),
               width, top, rows, left) {}

  void paint() {
    const auto& items = m_list.items();
    for (uint32_t index : m_order) {
      const DrawItem& item = items[index];
      if (item.maxY < m_top || item.minY > m_bottom || item.maxX < m_left || item.minX > m_right)
        continue;
      if (item.clip != m_clip) {
        flushStrokes();
        applyClip(item.clip);
      }
      // Lines narrower than two pixels are hairlines, drawn straight into the pixels.
      if (item.width < kWideLine &&
          (item.kind == DrawItem::Stroke || item.kind == DrawItem::Text)) {
        hairline(item);
        continue;
      }
      toCairo();
      switch (item.kind) {
        case DrawItem::Stroke: stroke(item); break;
        case DrawItem::Fill:
          flushStrokes();
          fill(item);
          break;
        case DrawItem::Text: text(item); break;
        case DrawItem::Image:
          flushStrokes();
          image(item);
          break;
      }
    }
    flushStrokes();
    toCairo();
  }

 private:
  // Pixels written directly and pixels drawn by cairo take turns: each side finishes its
  // work before the other touches the surface.
  void toDirect() {
    if (m_direct) return;
    flushStrokes();
    cairo_surface_flush(m_surface);
    m_direct = true;
  }
  void toCairo() {
    if (!m_direct) return;
    cairo_surface_mark_dirty(m_surface);
    m_direct = false;
  }

  // Draws a one-pixel stroke or text run into the surface's pixels, after whatever cairo
  // still holds for it.
  void hairline(const DrawItem& item) {
    toDirect();
    m_hair.setColour(item.colour);
    if (item.kind == DrawItem::Stroke) {
      m_hair.polyline(m_list.points().data() + item.first, item.count);
      return;
    }
    m_scratch.clear();
    walkTextStrokes(
        m_list, m_list.textRuns()[item.first],
        [this](Vec2 q, bool) {
          m_scratch.push_back({static_cast<float>(q.x), static_cast<float>(q.y)});
        },
        [this](size_t) {
          m_hair.polyline(m_scratch.data(), static_cast<uint32_t>(m_scratch.size()));
          m_scratch.clear();
        });
  }

  void applyClip(uint16_t clip) {
    cairo_reset_clip(m_cr);
    m_hair.clearClip();
    if (clip != 0 && clip < m_list.clips().size()) {
      const Box2& b = m_list.clips()[clip];
      m_hair.setClip(b);
      cairo_rectangle(m_cr, b.minX, b.minY, b.maxX - b.minX, b.maxY - b.minY);
      cairo_clip(m_cr);
      const std::vector<PointF>& ring = m_list.clipRing(clip);
      if (!ring.empty()) {
        ringPath(ring);
        cairo_clip(m_cr);
        const std::vector<uint8_t>& mask = maskOf(clip, ring);
        m_hair.setMask(mask.data(), m_maskStride);
      }
    }
    m_clip = clip;
  }

  void ringPath(const std::vector<PointF>& ring) {
    cairo_new_path(m_cr);
    cairo_move_to(m_cr, ring[0].x, ring[0].y);
    for (size_t i = 1; i < ring.size(); ++i) cairo_line_to(m_cr, ring[i].x, ring[i].y);
    cairo_close_path(m_cr);
  }

  // The pixels of the band inside a clip's ring, drawn by cairo the way its clip admits
  // them, for the hairlines that do not go through cairo.
  const std::vector<uint8_t>& maskOf(uint16_t clip, const std::vector<PointF>& ring) {
    auto it = m_masks.find(clip);
    if (it != m_masks.end()) return it->second;
    const int width = static_cast<int>(m_right - m_left), rows = static_cast<int>(m_bottom - m_top);
    m_maskStride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
    std::vector<uint8_t>& mask = m_masks[clip];
    mask.assign(static_cast<size_t>(m_maskStride) * std::max(rows, 1), 0);
    cairo_surface_t* s = cairo_image_surface_create_for_data(mask.data(), CAIRO_FORMAT_A8, width,
                                                             rows, m_maskStride);
    cairo_t* m = cairo_create(s);
    cairo_set_antialias(m, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(m, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_translate(m, -m_left, -m_top);
    cairo_new_path(m);
    cairo_move_to(m, ring[0].x, ring[0].y);
    for (size_t i = 1; i < ring.size(); ++i) cairo_line_to(m, ring[i].x, ring[i].y);
    cairo_close_path(m);
    cairo_fill(m);
    cairo_destroy(m);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    return mask;
  }

  // Strokes of one colour, width and cap style share one path and one stroke call. Thin
  // lines take plain butt ends and bevel joins (round ones cost far more and cannot be
  // seen at that width); wide lines and dots (zero-length pieces) take round ones.
  void beginBatch(uint32_t colour, float width, bool round) {
    if (m_pending > 0 &&
        (colour != m_colour || width != m_lineWidth || round != m_round || m_pending > 20000))
      flushStrokes();
    if (m_pending == 0) {
      m_colour = colour;
      m_lineWidth = width;
      m_round = round;
    }
  }

  void flushStrokes() {
    if (m_pending == 0) return;
    setColour(m_cr, m_colour);
    cairo_set_line_width(m_cr, m_lineWidth);
    cairo_set_line_cap(m_cr, m_round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(m_cr, m_round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_BEVEL);
    cairo_stroke(m_cr);
    m_pending = 0;
  }

  void stroke(const DrawItem& item) {
    const PointF* p = m_list.points().data() + item.first;
    const bool dot = item.count == 2 && p[0].x == p[1].x && p[0].y == p[1].y;
    beginBatch(item.colour, item.width, dot || item.width >= 2.0f);
    cairo_move_to(m_cr, p[0].x, p[0].y);
    for (uint32_t i = 1; i < item.count; ++i) cairo_line_to(m_cr, p[i].x, p[i].y);
    m_pending += item.count;
  }

  void text(const DrawItem& item) {
    beginBatch(item.colour, item.width, item.width >= 2.0f);
    walkTextStrokes(
        m_list, m_list.textRuns()[item.first],
        [this](Vec2 q, bool starts) {
          if (starts)
            cairo_move_to(m_cr, q.x, q.y);
          else
            cairo_line_to(m_cr, q.x, q.y);
        },
        [this](size_t points) { m_pending += points; });
  }

  // A fill covers the pixels whose centres it holds; one thinner than two pixels also
  // takes its outline as a hairline, so that it never thins to nothing or breaks up.
  void fill(const DrawItem& item) {
    setColour(m_cr, item.colour);
    const auto& rings = m_list.ringStarts();
    const PointF* pts = m_list.points().data();
    double area = 0, perimeter = 0;
    for (uint32_t r = 0; r < item.count; ++r) {
      const uint32_t first = rings[2 * (item.first + r)];
      const uint32_t count = rings[2 * (item.first + r) + 1];
      cairo_move_to(m_cr, pts[first].x, pts[first].y);
      for (uint32_t i = 1; i < count; ++i) cairo_line_to(m_cr, pts[first + i].x, pts[first + i].y);
      cairo_close_path(m_cr);
      for (uint32_t i = 0; i < count; ++i) {
        const PointF a = pts[first + i], b = pts[first + (i + 1) % count];
        area += (double(a.x) * b.y - double(b.x) * a.y) / 2;
        perimeter += std::hypot(double(b.x) - a.x, double(b.y) - a.y);
      }
    }
    cairo_fill(m_cr);
    if (!(2 * std::fabs(area) >= kWideLine * perimeter)) {
      toDirect();
      m_hair.setColour(item.colour);
      for (uint32_t r = 0; r < item.count; ++r) {
        const uint32_t first = rings[2 * (item.first + r)];
        const uint32_t count = rings[2 * (item.first + r) + 1];
        m_hair.polyline(pts + first, count);
        m_hair.segment(pts[first + count - 1].x, pts[first + count - 1].y, pts[first].x,
                       pts[first].y);
      }
    }
  }

  void image(const DrawItem& item) {
    const ImageItem& img = m_list.images()[item.first];
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(img.pixels->data())),
        CAIRO_FORMAT_RGB24, img.width, img.height, img.width * 4);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return;
    }
    cairo_save(m_cr);
    if (!img.clip.empty()) {
      // Only inside the boundary, or only outside it: the picture's own rectangle with
      // the boundary as a hole.
      cairo_new_path(m_cr);
      if (img.clipInverted) {
        cairo_rectangle(m_cr, item.minX - 1, item.minY - 1, item.maxX - item.minX + 2,
                        item.maxY - item.minY + 2);
      }
      const size_t rings = img.clipStarts.empty() ? 1 : img.clipStarts.size();
      for (size_t r = 0; r < rings; ++r) {
        const size_t a = img.clipStarts.empty() ? 0 : img.clipStarts[r];
        const size_t b = r + 1 < rings ? img.clipStarts[r + 1] : img.clip.size();
        if (a >= b || b > img.clip.size()) continue;
        cairo_move_to(m_cr, img.clip[a].x, img.clip[a].y);
        for (size_t i = a + 1; i < b; ++i) cairo_line_to(m_cr, img.clip[i].x, img.clip[i].y);
        cairo_close_path(m_cr);
      }
      cairo_clip(m_cr);
    }
    const Affine2& m = img.toPage;
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, m.xx, m.yx, m.xy, m.yy, m.x0, m.y0);
    cairo_transform(m_cr, &cm);
    cairo_set_source_surface(m_cr, s, 0, 0);
    // Every page pixel takes the colour of the picture's pixel under its centre, enlarged
    // or reduced, as a bitmap device without filtering shows it.
    cairo_pattern_t* source = cairo_get_source(m_cr);
    cairo_pattern_set_filter(source, CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
    cairo_rectangle(m_cr, 0, 0, img.width, img.height);
    cairo_fill(m_cr);
    cairo_restore(m_cr);
    cairo_surface_destroy(s);
  }

  const DisplayList& m_list;
  const std::vector<uint32_t>& m_order;
  cairo_t* m_cr;
  cairo_surface_t* m_surface;
  double m_top, m_bottom, m_left, m_right;
  HairlineRasterizer m_hair;
  bool m_direct = false;
  std::vector<PointF> m_scratch;
  uint16_t m_clip = 0;
  std::unordered_map<uint16_t, std::vector<uint8_t>> m_masks;
  int m_maskStride = 0;
  size_t m_pending = 0;
  uint32_t m_colour = 0;
  float m_lineWidth = 1;
  bool m_round = false;
};

// Copies band rows into the raster: cairo's 32-bit pixels (blue in the low byte on a
// little-endian machine, read portably here by value) to three bytes blue, green, red.
// The tile covers columns [left, left + width); the one at the page's right edge also
// clears the row padding.
void packBand(cairo_surface_t* surface, int top, int rows, int left, int width, BgrRaster& raster) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const size_t pad = left + width == raster.width()
                         ? raster.scanline() - static_cast<size_t>(raster.width()) * 3
                         : 0;
  for (int y = 0; y < rows; ++y) {
    const uint32_t* src = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    uint8_t* dst = raster.row(raster.height() - 1 - (top + y)) + static_cast<size_t>(left) * 3;
    int x = 0;
    // Four pixels at a time into three 32-bit words (little-endian byte order).
    for (; x + 4 <= width; x += 4) {
      const uint32_t a = src[x] & 0xFFFFFF, b = src[x + 1] & 0xFFFFFF;
      const uint32_t c = src[x + 2] & 0xFFFFFF, d = src[x + 3] & 0xFFFFFF;
      const uint32_t w[3] = {a | (b << 24), (b >> 8) | (c << 16), (c >> 16) | (d << 8)};
      std::memcpy(dst, w, 12);
      dst += 12;
    }
    for (; x < width; ++x) {
      const uint32_t v = src[x];
      dst[0] = static_cast<uint8_t>(v);
      dst[1] = static_cast<uint8_t>(v >> 8);
      dst[2] = static_cast<uint8_t>(v >> 16);
      dst += 3;
    }
    if (pad) std::memset(dst, 0, pad);
  }
}

// Drawing order: fills and images keep their place; the strokes and texts between two of
// them are grouped by clip, colour, width and end style, so that each group goes to cairo
// as few paths as possible (every stroke call has a fixed cost that dominates for the
// short pieces of real drawings). Among lines only, which one lies on top is not seen.
std::vector<uint32_t> drawingOrder(const DisplayList& list) {
  const auto& items = list.items();
  const auto& pts = list.points();
  std::vector<uint32_t> order(items.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto key = [&](uint32_t i) {
    const DrawItem& it = items[i];
    bool dot = false;
    if (it.kind == DrawItem::Stroke && it.count == 2) {
      const PointF a = pts[it.first], b = pts[it.first + 1];
      dot = a.x == b.x && a.y == b.y;
    }
    uint32_t w;
    std::memcpy(&w, &it.width, sizeof w);
    return std::tuple<uint16_t, uint32_t, uint32_t, bool>(it.clip, it.colour, w, dot);
  };
  size_t start = 0;
  for (size_t i = 0; i <= items.size(); ++i) {
    const bool boundary =
        i == items.size() || items[i].kind == DrawItem::Fill || items[i].kind == DrawItem::Image;
    if (!boundary) continue;
    if (i - start > 1)
      std::stable_sort(order.begin() + start, order.begin() + i,
                       [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    start = i + 1;
  }
  return order;
}

}  // namespace

int defaultBandRows(int width) {
  const long long budget = 4ll << 20;  // bytes of one band surface
  const long long rows = budget / (4ll * std::max(width, 1));
  return static_cast<int>(std::clamp<long long>(rows, 16, 4096));
}

int defaultTileColumns(int width) {
  if (width <= kMaxTileColumns) return std::max(width, 1);
  const int tiles = (width + kMaxTileColumns - 1) / kMaxTileColumns;
  return (width + tiles - 1) / tiles;
}

void renderDisplayList(const DisplayList& list, uint32_t background, BgrRaster& raster,
                       const BandOptions& options) {
  const int width = raster.width(), height = raster.height();
  if (width <= 0 || height <= 0 || !raster.bits()) return;
  // Pages wider than a drawing surface may be are drawn in tiles across the width too;
  // every tile is drawn under the same page transform, so the pixels do not depend on it.
  const int tileColumns =
      std::min(options.tileColumns > 0 ? std::min(options.tileColumns, kMaxTileColumns)
                                       : defaultTileColumns(width),
               width);
  const int bandRows =
      std::min(options.bandRows > 0 ? options.bandRows : defaultBandRows(tileColumns), height);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, tileColumns);
  if (stride <= 0) raiseRasterError("cannot create a drawing surface");
  const std::vector<uint32_t> order = drawingOrder(list);
  const int bands = (height + bandRows - 1) / bandRows;
  const int tiles = (width + tileColumns - 1) / tileColumns;
  const long long pieces = static_cast<long long>(bands) * tiles;

  // Bands are drawn on every core, each worker with a band surface of its own; a band
  // depends only on the list, so the page is the same whichever worker draws which band.
  std::atomic<long long> nextPiece{0};
  std::atomic<bool> failed{false};
  platform::runOnWorkers(
      static_cast<unsigned>(std::min<long long>(platform::workerCount(), pieces)), [&] {
        LargeBlock band = allocateLarge(static_cast<size_t>(stride) * bandRows);
        if (!band) {
          failed = true;
          raiseRasterError("out of memory for a drawing band");
        }
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            band.get(), CAIRO_FORMAT_RGB24, tileColumns, bandRows, stride);
        cairo_t* cr = cairo_create(surface);
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
          failed = true;
          cairo_destroy(cr);
          cairo_surface_destroy(surface);
          raiseRasterError("cannot create a drawing surface");
        }
        cairo_set_tolerance(cr, 0.25);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        // No blended pixels: areas cover the pixels whose centres they hold.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        for (long long p; !failed && (p = nextPiece.fetch_add(1)) < pieces;) {
          const int top = static_cast<int>(p / tiles) * bandRows;
          const int left = static_cast<int>(p % tiles) * tileColumns;
          const int rows = std::min(bandRows, height - top);
          const int columns = std::min(tileColumns, width - left);
          cairo_identity_matrix(cr);
          cairo_reset_clip(cr);
          setColour(cr, background);
          cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
          cairo_paint(cr);
          cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
          cairo_translate(cr, -left, -top);
          BandPainter(list, order, cr, surface, top, rows, left, tileColumns).paint();
          packBand(surface, top, rows, left, columns, raster);
        }
        const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        if (!drawn) {
          failed = true;
          raiseRasterError("drawing failed");
        }
      });
}

}  // namespace render
