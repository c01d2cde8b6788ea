// IMAGE and WIPEOUT: a picture placed by its pixel vectors and clipped by its boundary; a
// wipeout masks what lies under it with the page background.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "drawingkit/core/ExHostAppServices.h"
#include "drawingkit/render/ExRasterModule.h"
#include "drawingkit/render/Frontend.h"

namespace render {
namespace {

Vec3 v3(const OdGePoint3d& p) { return {p.x, p.y, p.z}; }
Vec3 v3(const OdGeVector3d& p) { return {p.x, p.y, p.z}; }

bool isRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string folderOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut == 0 ? 1 : cut);
}

// Where the picture file is: the path as stored, then (relative or by its name alone) in
// the drawing's folder, then wherever the host services' search finds it.
std::string findPicture(const OdDbDatabase& db, const std::string& stored) {
  if (stored.empty()) return std::string();
  if (isRegularFile(stored)) return stored;
  std::string slashed = stored;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const std::string drawing = db.getFilename().toNarrow(CP_THREAD_ANSI);
  if (!drawing.empty()) {
    const std::string folder = folderOf(drawing);
    const bool relative = slashed[0] != '/' && !(slashed.size() > 1 && slashed[1] == ':');
    if (relative) {
      std::string rel = slashed;
      while (rel.rfind("./", 0) == 0) rel.erase(0, 2);
      if (isRegularFile(folder + "/" + rel)) return folder + "/" + rel;
    }
    const size_t cut = slashed.find_last_of('/');
    const std::string name = cut == std::string::npos ? slashed : slashed.substr(cut + 1);
    if (!name.empty() && isRegularFile(folder + "/" + name)) return folder + "/" + name;
  }
  if (ExHostAppServices* services = db.appServices()) {
    const OdString hit = services->findFile(OdString::fromNarrow(stored, CP_THREAD_ANSI),
                                            db.getFilename(), kEmbeddedImageFile);
    if (!hit.isEmpty()) return hit.toNarrow(CP_THREAD_ANSI);
  }
  return std::string();
}

// Brightness and contrast (0 to 100, 50 leaves the picture as it is) and fade (0 to 100,
// towards the page background).
std::shared_ptr<const DbRasterPixels> adjusted(const std::shared_ptr<const DbRasterPixels>& in,
                                               int brightness, int contrast, int fade,
                                               uint32_t background) {
  brightness = std::clamp(brightness, 0, 100);
  contrast = std::clamp(contrast, 0, 100);
  fade = std::clamp(fade, 0, 100);
  if (brightness == 50 && contrast == 50 && fade == 0) return in;
  uint8_t table[3][256];
  const double gain = contrast / 50.0, shift = (brightness - 50) / 50.0 * 255.0;
  const int bg[3] = {int(background & 0xFF), int((background >> 8) & 0xFF),
                     int((background >> 16) & 0xFF)};  // red, green, blue
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      double x = (v - 127.5) * gain + 127.5 + shift;
      x = std::clamp(x, 0.0, 255.0);
      x += (bg[c] - x) * fade / 100.0;
      table[c][v] = static_cast<uint8_t>(std::lround(x));
    }
  }
  auto out = std::make_shared<DbRasterPixels>();
  out->width = in->width;
  out->height = in->height;
  out->pixels.resize(static_cast<size_t>(in->width) * in->height);
  for (size_t i = 0; i < out->pixels.size(); ++i) {
    const uint32_t p = in->pixels[i];
    out->pixels[i] = (uint32_t{table[0][(p >> 16) & 0xFF]} << 16) |
                     (uint32_t{table[1][(p >> 8) & 0xFF]} << 8) | table[2][p & 0xFF];
  }
  return out;
}

}  // namespace

std::shared_ptr<const DbRasterPixels> Frontend::pictureOf(const DbImage& e) {
  const uint32_t background = m_opt.palette ? m_opt.palette[0] : 0xFFFFFF;
  PictureCache local;
  PictureCache& cache = m_opt.pictures ? *m_opt.pictures : local;
  // A picture kept by the cache unless the page's pixels would pass the budget.
  auto keep = [&](const std::string& key, std::shared_ptr<const DbRasterPixels> p) {
    if (p && p->valid()) {
      const size_t n = static_cast<size_t>(p->width) * static_cast<size_t>(p->height);
      if (cache.pixels + n > kPicturePixelBudget)
        p = nullptr;
      else
        cache.pixels += n;
    }
    return cache.byKey[key] = std::move(p);
  };
  std::shared_ptr<const DbRasterPixels> raw = e.pixels;
  std::string key;
  if (!raw || !raw->valid()) {
    key = e.imagePath;
    if (key.empty()) return nullptr;
    auto it = cache.byKey.find(key);
    raw = it != cache.byKey.end() ? it->second
                                  : keep(key, ExRasterModule::loadPicture(findPicture(m_db, key)));
  } else {
    key = "#" + std::to_string(reinterpret_cast<uintptr_t>(raw.get()));
  }
  if (!raw || !raw->valid()) return nullptr;
  if (e.brightness == 50 && e.contrast == 50 && e.fade == 0) return raw;
  const std::string adjustedKey = key + "|" + std::to_string(e.brightness) + "|" +
                                  std::to_string(e.contrast) + "|" + std::to_string(e.fade);
  auto it = cache.byKey.find(adjustedKey);
  if (it != cache.byKey.end()) return it->second;
  if (cache.pixels + raw->pixels.size() > kPicturePixelBudget) return raw;  // unadjusted
  return keep(adjustedKey, adjusted(raw, e.brightness, e.contrast, e.fade, background));
}

void Frontend::drawImage(const DbImage& e, const Context& ctx, const Style& s) {
  const double w = e.sizePixels.x, h = e.sizePixels.y;
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return;
  const Vec3 o = v3(e.origin), u = v3(e.uVector), v = v3(e.vVector);
  // A point of the picture in pixel coordinates (x along a row, y down from the top
  // edge) on the page.
  auto at = [&](double x, double y) { return ctx.toPage.apply(o + u * x + v * (h - y)); };
  // The boundary: clip vertices name pixel centres, (0, 0) the top-left pixel's.
  std::vector<Vec2> frame;
  const bool clipped = e.clipping && e.clipVertices.size() >= 2;
  if (clipped && e.clipVertices.size() >= 3) {
    for (const auto& c : e.clipVertices) frame.push_back(at(c.x + 0.5, c.y + 0.5));
    if (frame.size() > 3 && frame.front().x == frame.back().x && frame.front().y == frame.back().y)
      frame.pop_back();
  } else if (clipped) {
    const auto& a = e.clipVertices[0];
    const auto& b = e.clipVertices[1];
    for (auto c : {OdGePoint2d{a.x, a.y}, OdGePoint2d{b.x, a.y}, OdGePoint2d{b.x, b.y},
                   OdGePoint2d{a.x, b.y}})
      frame.push_back(at(c.x + 0.5, c.y + 0.5));
  } else {
    frame = {at(0, h), at(w, h), at(w, 0), at(0, 0)};
  }
  if (e.type == DbEntityType::Wipeout) {
    m_starts.assign(1, 0);
    if (!m_measuring) fillRings(frame, m_starts, m_opt.palette ? m_opt.palette[0] : 0xFFFFFF);
    if (e.displayFlags & 1) polyline(frame, true, s);
    return;
  }
  if (m_measuring) {
    polyline(frame, true, s);
    return;
  }
  const std::shared_ptr<const DbRasterPixels> picture = pictureOf(e);
  if (!picture) {  // no picture to show: its frame stands for it
    polyline(frame, true, s);
    return;
  }
  // The picture's own pixels span the entity's size, whatever their count.
  const double sx = w / picture->width, sy = h / picture->height;
  const Vec2 pu = ctx.toPage.apply(o + u * sx) - ctx.toPage.apply(o);
  const Vec2 pv = ctx.toPage.apply(o + v * sy) - ctx.toPage.apply(o);
  const Vec2 top = at(0, 0);
  ImageItem item;
  item.pixels = std::shared_ptr<const std::vector<uint32_t>>(picture, &picture->pixels);
  item.width = picture->width;
  item.height = picture->height;
  item.toPage = Affine2{pu.x, pu.y, -pv.x, -pv.y, top.x, top.y};
  if (clipped) {
    item.clip = frame;
    item.clipInverted = e.clipInverted;
  }
  m_sink.image(std::move(item));
}

}  // namespace render
