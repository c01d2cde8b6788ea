// Device contexts, pens and brushes, and the calls that dispatch to the recorders.
#include "platform/gdi/GdiInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>

namespace {

// Every handle given out is kept here until it is released, so that a stale or
// foreign handle is refused instead of being dereferenced.
struct Registry {
  // The calls below hold this lock while they read or change the sets or the screen. Each set
  // answers whether a handle is still live, so a pointer is dereferenced only after it is found in
  // one of them.
  std::recursive_mutex lock;
  // Screen contexts from GetDC and recorder contexts from both Create*MetaFile calls; membership
  // is exactly what liveContext tests.
  std::set<GdiDeviceContext*> contexts;
  // Only pens and brushes from CreatePen and CreateSolidBrush; stock objects live in a static
  // array and are never inserted here.
  std::set<GdiObject*> objects;
  // Filled by CloseEnhMetaFile and CloseMetaFile, emptied by the matching Delete call.
  std::set<GdiEnhMetaFile*> enhMetaFiles;
  std::set<GdiMetaFile*> metaFiles;
  // Copied into each context when it is made, so setReferenceScreen affects only contexts created
  // afterwards.
  ReferenceScreen screen = defaultReferenceScreen();
};

Registry& registry() {
  static Registry r;
  return r;
}

struct ScreenContext : GdiDeviceContext {
  bool isScreen() const override { return true; }
};

// Index 0-4 gives a solid brush whose colour comes from brushColors, e.g. GRAY_BRUSH (2) is
// 0x808080; NULL_BRUSH is hollow; 6-8 are pens of width 1, except NULL_PEN, which has width 0 and
// style PS_NULL.
GdiObject makeStock(int index) {
  GdiObject o;
  o.stock = true;
  o.stockIndex = index;
  // Brushes 0-5 and pens 6-8, with the colours of the stock objects.
  static const COLORREF brushColors[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
  if (index <= BLACK_BRUSH) {
    o.kind = GdiObject::Kind::Brush;
    o.style = BS_SOLID;
    o.color = brushColors[index];
  } else if (index == NULL_BRUSH) {
    o.kind = GdiObject::Kind::Brush;
    o.style = BS_NULL;
  } else {
    o.kind = GdiObject::Kind::Pen;
    o.style = index == NULL_PEN ? PS_NULL : PS_SOLID;
    o.width = index == NULL_PEN ? 0 : 1;
    o.color = index == WHITE_PEN ? 0xFFFFFF : 0x000000;
  }
  return o;
}

// The nine objects are built once, on first call. Any index outside 0..NULL_PEN yields null, so
// GetStockObject(9) fails instead of reading past the array.
GdiObject* stockObject(int index) {
  static GdiObject stock[NULL_PEN + 1] = {makeStock(0), makeStock(1), makeStock(2),
                                          makeStock(3), makeStock(4), makeStock(5),
                                          makeStock(6), makeStock(7), makeStock(8)};
  if (index < 0 || index > NULL_PEN) return nullptr;
  return &stock[index];
}

// Compares addresses with the nine array entries, so a copied GdiObject with `stock` set is not
// taken for a stock object.
bool isStock(const GdiObject* o) {
  for (int i = 0; i <= NULL_PEN; ++i)
    if (o == stockObject(i)) return true;
  return false;
}

bool liveContext(HDC dc) { return dc && registry().contexts.count(dc) != 0; }
// Stock objects count as live without being in the registry, so they can be selected into any
// context.
bool liveObject(HGDIOBJ o) { return o && (isStock(o) || registry().objects.count(o) != 0); }

// Every context, screen or recorder, starts with the black pen, the white brush and BLACKONWHITE,
// so SelectObject always has a previous object to return.
void initContext(GdiDeviceContext* dc, const ReferenceScreen& device) {
  dc->device = device;
  dc->pen = stockObject(BLACK_PEN);
  dc->brush = stockObject(WHITE_BRUSH);
  dc->stretchMode = BLACKONWHITE;
}

// A null recorder (its file could not be opened) yields null with nothing registered.
HDC registerContext(GdiDeviceContext* dc, const ReferenceScreen& device) {
  if (!dc) return nullptr;
  initContext(dc, device);
  registry().contexts.insert(dc);
  return dc;
}

// A null, closed or foreign reference context falls back to the current screen instead of failing.
ReferenceScreen deviceOf(HDC reference) {
  if (liveContext(reference)) return reference->device;
  return registry().screen;
}

// Little-endian, byte by byte, so the header is read correctly whatever its alignment or the
// host's byte order.
std::uint32_t readU32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

std::uint16_t readU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

namespace gdi {

// Reads the standard BITMAPINFOHEADER fields at their byte offsets: width at 4, height at 8, bit
// count at 14, compression at 16, colours used at 32.
bool parseDib(const void* bitmapInfo, const void* bits, unsigned usage, DibView& out) {
  if (!bitmapInfo || !bits || usage != DIB_RGB_COLORS) return false;
  const auto* info = static_cast<const std::uint8_t*>(bitmapInfo);
  const std::uint32_t headerSize = readU32(info);
  // Only the 40-byte header and the 108- and 124-byte versions 4 and 5 are accepted; any other
  // size is refused.
  if (headerSize != 40 && headerSize != 108 && headerSize != 124) return false;
  const auto width = static_cast<std::int32_t>(readU32(info + 4));
  const auto height = static_cast<std::int32_t>(readU32(info + 8));
  const std::uint16_t bitCount = readU16(info + 14);
  const std::uint32_t compression = readU32(info + 16);
  const std::uint32_t colorsUsed = readU32(info + 32);
  // A height of 0 has no rows, and the most negative 32-bit value has no positive counterpart as a
  // row count.
  if (width < 1 || height == 0 || height == std::numeric_limits<std::int32_t>::min()) return false;
  const bool paletted = bitCount == 1 || bitCount == 4 || bitCount == 8;
  if (!paletted && bitCount != 16 && bitCount != 24 && bitCount != 32) return false;
  std::uint32_t maskBytes = 0;
  // With the 40-byte header the three masks follow it as 12 extra bytes; the larger headers
  // already hold the masks inside themselves, so nothing is added.
  if (compression == 3) {  // colour masks: 16 and 32 bits only
    if (bitCount != 16 && bitCount != 32) return false;
    if (headerSize == 40) maskBytes = 12;
  } else if (compression != 0) {
    return false;  // compressed rows are not recorded
  }
  // A paletted bitmap with colorsUsed 0 has the full table: 8 bits give 1 << 8 = 256 entries.
  // Other depths keep colorsUsed as an optional table of at most 256 entries.
  std::uint32_t colors = colorsUsed;
  if (paletted) {
    const std::uint32_t most = 1u << bitCount;
    if (colors > most) return false;
    if (colors == 0) colors = most;
  } else if (colors > 256) {
    return false;
  }
  // Rows are padded to whole 32-bit words: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes
  // per row, not 9.
  const std::uint64_t stride = (std::uint64_t(width) * bitCount + 31) / 32 * 4;
  // The sign of the height only gives the row order; a height of -5 still means 5 rows.
  const std::uint64_t rows =
      height < 0 ? std::uint64_t(-std::int64_t(height)) : std::uint64_t(height);
  out.info = info;
  // For example, an 8-bit bitmap with a 40-byte header gives 40 + 0 + 256 * 4 = 1064 bytes. The
  // recorders copy exactly infoBytes and bitsBytes from the caller's buffers.
  out.infoBytes = headerSize + maskBytes + colors * 4;
  out.bits = static_cast<const std::uint8_t*>(bits);
  out.bitsBytes = stride * rows;
  out.width = width;
  out.height = height;
  return true;
}

}  // namespace gdi

ReferenceScreen defaultReferenceScreen() { return ReferenceScreen{1920, 1080, 508, 286}; }

// Checked before taking the lock, so a refused device never disturbs the current one.
int setReferenceScreen(const ReferenceScreen& screen) {
  if (screen.widthPixels < 1 || screen.heightPixels < 1 || screen.widthMillimetres < 1 ||
      screen.heightMillimetres < 1)
    return 0;
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  registry().screen = screen;
  return 1;
}

ReferenceScreen currentReferenceScreen() {
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  return registry().screen;
}

// Each call allocates a new context, which must be given back with ReleaseDC to leave the context
// count unchanged.
HDC GetDC(HWND window) {
  if (window) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  return registerContext(new ScreenContext, registry().screen);
}

// Refuses recorder contexts through isScreen; those are freed only by CloseEnhMetaFile or
// CloseMetaFile.
int ReleaseDC(HWND window, HDC dc) {
  if (window) return 0;
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  if (!liveContext(dc) || !dc->isScreen()) return 0;
  registry().contexts.erase(dc);
  delete dc;
  return 1;
}

// The resolution is rounded: on the default device, 1920 * 25.4 / 508 = 96 and 1080 * 25.4 / 286 ≈
// 95.9, which becomes 96.
int GetDeviceCaps(HDC dc, int index) {
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  if (!liveContext(dc)) return 0;
  const ReferenceScreen& d = dc->device;
  switch (index) {
    case HORZSIZE: return d.widthMillimetres;
    case VERTSIZE: return d.heightMillimetres;
    case HORZRES: return d.widthPixels;
    case VERTRES: return d.heightPixels;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case LOGPIXELSX:
      return static_cast<int>(std::lround(d.widthPixels * 25.4 / d.widthMillimetres));
    case LOGPIXELSY:
      return static_cast<int>(std::lround(d.heightPixels * 25.4 / d.heightMillimetres));
    default: return 0;
  }
}

// A missing path fails before any locking. The recorder writes for the reference device, and the
// new context also reports that device.
HDC CreateEnhMetaFileA(HDC reference, const char* path, const GdiRect* frame,
                       const char* description) {
  if (!path || !*path) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  const ReferenceScreen device = deviceOf(reference);
  return registerContext(gdi::createEmfRecorder(device, path, frame, description), device);
}

// With NotThatKind (a screen or Windows-metafile context) the context stays live and untouched.
// Otherwise it is unregistered and freed even when the file failed, so the handle is dead either
// way.
HENHMETAFILE CloseEnhMetaFile(HDC dc) {
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  if (!liveContext(dc)) return nullptr;
  const gdi::CloseResult result = gdi::closeEmfRecorder(dc);
  if (result == gdi::CloseResult::NotThatKind) return nullptr;
  registry().contexts.erase(dc);
  delete dc;
  if (result != gdi::CloseResult::Done) return nullptr;
  auto* metafile = new GdiEnhMetaFile;
  registry().enhMetaFiles.insert(metafile);
  return metafile;
}

// A handle that is not in the set (unknown or already deleted) returns 0 and is not freed a second
// time.
int DeleteEnhMetaFile(HENHMETAFILE metafile) {
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  if (!metafile || registry().enhMetaFiles.erase(metafile) == 0) return 0;
  delete metafile;
  return 1;
}

HDC CreateMetaFileA(const char* path) {
  if (!path || !*path) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  const ReferenceScreen device = registry().screen;
  return registerContext(gdi::createWmfRecorder(device, path), device);
}

// Follows the same steps as CloseEnhMetaFile, with the Windows-metafile recorder.
HMETAFILE CloseMetaFile(HDC dc) {
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  if (!liveContext(dc)) return nullptr;
  const gdi::CloseResult result = gdi::closeWmfRecorder(dc);
  if (result == gdi::CloseResult::NotThatKind) return nullptr;
  registry().contexts.erase(dc);
  delete dc;
  if (result != gdi::CloseResult::Done) return nullptr;
  auto* metafile = new GdiMetaFile;
  registry().metaFiles.insert(metafile);
  return metafile;
}

int DeleteMetaFile(HMETAFILE metafile) {
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  if (!metafile || registry().metaFiles.erase(metafile) == 0) return 0;
  delete metafile;
  return 1;
}

// Styles 0 through 8 are accepted, and a negative width becomes 0. The object is built outside the
// lock; only its insertion needs it.
HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < 0 || style > 8) return nullptr;  // PS_SOLID ... PS_ALTERNATE
  auto* pen = new GdiObject;
  pen->kind = GdiObject::Kind::Pen;
  pen->style = static_cast<std::uint32_t>(style);
  pen->width = width < 0 ? 0 : width;
  pen->color = color;
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  registry().objects.insert(pen);
  return pen;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto* brush = new GdiObject;
  brush->kind = GdiObject::Kind::Brush;
  brush->style = BS_SOLID;
  brush->color = color;
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  registry().objects.insert(brush);
  return brush;
}

HGDIOBJ GetStockObject(int index) { return stockObject(index); }

// The hook records before the slot changes, so a refused record leaves the previous selection in
// place. Causes are a full object table, a file at its size limit, or a Windows-metafile pen width
// beyond 16 bits.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  if (!liveContext(dc) || !liveObject(object)) return nullptr;
  HGDIOBJ& slot = object->kind == GdiObject::Kind::Pen ? dc->pen : dc->brush;
  if (!dc->recordSelect(object)) return nullptr;
  HGDIOBJ previous = slot;
  slot = object;
  return previous;
}

// An object is deleted in a fixed order: first it is refused while any live context has it
// selected, then every context records the deletion and drops it from its object table, and only
// then is it freed. No recorder table keeps the freed pointer.
int DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  if (!object) return 0;
  if (isStock(object)) return 1;
  if (registry().objects.count(object) == 0) return 0;
  for (GdiDeviceContext* dc : registry().contexts)
    if (dc->pen == object || dc->brush == object) return 0;
  for (GdiDeviceContext* dc : registry().contexts) dc->recordDelete(object);
  registry().objects.erase(object);
  delete object;
  return 1;
}

// The screen context's hook returns false, so drawing on a GetDC context returns 0.
int Rectangle(HDC dc, int left, int top, int right, int bottom) {
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  if (!liveContext(dc)) return 0;
  return dc->recordRectangle(left, top, right, bottom) ? 1 : 0;
}

// The mode is recorded first; if that fails, the stored mode stays. Contexts start at 1, so a
// successful call never returns 0.
int SetStretchBltMode(HDC dc, int mode) {
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  if (!liveContext(dc) || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  if (!dc->recordStretchMode(mode)) return 0;
  const int previous = dc->stretchMode;
  dc->stretchMode = mode;
  return previous;
}

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const void* bitmapInfo,
                  unsigned usage, std::uint32_t rasterOperation) {
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  if (!liveContext(dc)) return 0;
  gdi::DibView dib;
  if (!gdi::parseDib(bitmapInfo, bits, usage, dib)) return 0;
  if (!dc->recordStretchDib(xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight,
                            dib, rasterOperation))
    return 0;
  // Widened before negating, so srcHeight INT_MIN does not overflow; for example, -600 returns
  // 600.
  const long long rows = srcHeight < 0 ? -static_cast<long long>(srcHeight) : srcHeight;
  return static_cast<int>(std::min<long long>(rows, std::numeric_limits<int>::max()));
}

// Stock objects are never in the registry, so they do not count.
GdiHandleCounts gdiHandleCounts() {
  std::lock_guard<std::recursive_mutex> guard(registry().lock);
  const Registry& r = registry();
  return GdiHandleCounts{static_cast<int>(r.contexts.size()), static_cast<int>(r.objects.size()),
                         static_cast<int>(r.enhMetaFiles.size() + r.metaFiles.size())};
}
