// GDI device contexts and metafile recording on POSIX.
//
// The image writer records pages into Windows metafiles through calls named like the
// Windows ones. There is no display here: the "screen" is a reference device whose size
// in pixels and millimetres is fixed (and can be replaced, e.g. by tests), and the only
// drawing surfaces are metafile contexts that write the records of the published
// Enhanced Metafile (EMF) and Windows Metafile (WMF) formats to a file.
//
// Handles are checked: a null, closed or deleted handle makes a call fail (0 or null)
// without touching anything. A null metafile context records nothing.
#pragma once

#include <cstdint>

struct GdiWindow;         // windows do not exist here; only the null window is used
struct GdiDeviceContext;  // screen or metafile recording context
struct GdiObject;         // pen or brush
struct GdiEnhMetaFile;    // a completed enhanced metafile
struct GdiMetaFile;       // a completed Windows metafile

using HWND = GdiWindow*;
using HDC = GdiDeviceContext*;
using HGDIOBJ = GdiObject*;
using HPEN = GdiObject*;
using HBRUSH = GdiObject*;
using HENHMETAFILE = GdiEnhMetaFile*;
using HMETAFILE = GdiMetaFile*;
using COLORREF = std::uint32_t;  // 0x00BBGGRR: red in the low byte

// A rectangle of four signed 32-bit values.
struct GdiRect {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
};

// GetDeviceCaps indexes.
inline constexpr int HORZSIZE = 4;     // width in millimetres
inline constexpr int VERTSIZE = 6;     // height in millimetres
inline constexpr int HORZRES = 8;      // width in pixels
inline constexpr int VERTRES = 10;     // height in pixels
inline constexpr int BITSPIXEL = 12;   // bits per pixel
inline constexpr int PLANES = 14;      // colour planes
inline constexpr int LOGPIXELSX = 88;  // pixels per logical inch, horizontally
inline constexpr int LOGPIXELSY = 90;  // pixels per logical inch, vertically

// Pen and brush styles.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;
inline constexpr std::uint32_t BS_SOLID = 0;
inline constexpr std::uint32_t BS_NULL = 1;

// Stock objects (GetStockObject).
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;

// Stretch modes.
inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITEONBLACK = 2;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;

// Colour table usage and raster operation of StretchDIBits.
inline constexpr unsigned DIB_RGB_COLORS = 0;
inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;

// The reference device that stands in for the screen.
struct ReferenceScreen {
  int widthPixels;
  int heightPixels;
  int widthMillimetres;
  int heightMillimetres;
};

// 1920 x 1080 pixels on 508 x 286 millimetres (96 dots per inch).
ReferenceScreen defaultReferenceScreen();
// The reference device that GetDeviceCaps reports from now on. Values below 1 are
// refused (the current device stays); returns 1 when the device was replaced.
int setReferenceScreen(const ReferenceScreen& screen);
ReferenceScreen currentReferenceScreen();

// user32: the screen's context for the null window (null for any other window).
HDC GetDC(HWND window);
// 1 when `dc` was a screen context obtained by GetDC, which is then released.
int ReleaseDC(HWND window, HDC dc);

// The device's capability `index`; a metafile context reports its reference device
// (the screen for a Windows metafile). 0 for a null context or an unknown index.
int GetDeviceCaps(HDC dc, int index);

// Enhanced metafile at `path` (null or empty path: null context). `reference` is the
// reference device (null: the screen); `frame` is the picture's frame in 0.01 mm
// (null: derived from the drawn bounds); `description` is an application name and a
// picture title, each ended by a zero byte (null: no description).
HDC CreateEnhMetaFileA(HDC reference, const char* path, const GdiRect* frame,
                       const char* description);
// Ends the recording and completes the file. Null when `dc` is not an open enhanced
// metafile context or the file could not be written completely.
HENHMETAFILE CloseEnhMetaFile(HDC dc);
// Frees the handle; the file stays on disk. 1 on success.
int DeleteEnhMetaFile(HENHMETAFILE metafile);

// Windows metafile on disk at `path` (no placeable header; coordinates are pixels).
HDC CreateMetaFileA(const char* path);
HMETAFILE CloseMetaFile(HDC dc);
int DeleteMetaFile(HMETAFILE metafile);

HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HGDIOBJ GetStockObject(int index);
// Makes `object` the context's current pen or brush and returns the previous one (a
// fresh context starts with the stock black pen and white brush). Null on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Deletes a pen or brush. Stock objects are never deleted (1). An object still selected
// into a live context is refused (0) and stays usable.
int DeleteObject(HGDIOBJ object);

// Outlines (current pen) and fills (current brush) the rectangle whose corners are
// (left, top) and (right, bottom), the right column and bottom row excluded.
int Rectangle(HDC dc, int left, int top, int right, int bottom);
// The previous stretch mode, or 0 on failure.
int SetStretchBltMode(HDC dc, int mode);
// Copies the rectangle (xSrc, ySrc, srcWidth, srcHeight) of a device-independent bitmap
// into the destination rectangle. `bitmapInfo` points to a BITMAPINFOHEADER (40 bytes,
// or a version 4 or 5 header) followed by its colour table (or its three colour masks);
// `bits` holds its rows. Returns the number of rows recorded, or 0 when nothing was.
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const void* bitmapInfo,
                  unsigned usage, std::uint32_t rasterOperation);

// Handles currently given out, for checking that callers release what they obtain.
struct GdiHandleCounts {
  int contexts;   // screen and metafile contexts
  int objects;    // pens and brushes (stock objects not counted)
  int metafiles;  // enhanced and Windows metafile handles
};
GdiHandleCounts gdiHandleCounts();
