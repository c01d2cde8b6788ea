// Rendering devices of the graphics module, the render context that names the drawing,
// and the layout set-up that points a device at a layout.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "drawingkit/core/OdGiRasterImage.h"
#include "drawingkit/core/OdGsModule.h"
#include "drawingkit/core/OdRxVariant.h"
#include "drawingkit/db/OdDbDatabase.h"

// A rectangle in device pixels: minimum x, minimum y, maximum x, maximum y, with y growing
// downward; (0, height, width, 0) is a page of width x height whose lower-left corner is
// (0, height).
struct OdGsDCPoint {
  std::int32_t x = 0, y = 0;
};
struct OdGsDCRect {
  OdGsDCPoint m_min, m_max;
  OdGsDCRect() = default;
  OdGsDCRect(std::int32_t minX, std::int32_t minY, std::int32_t maxX, std::int32_t maxY)
      : m_min{minX, minY}, m_max{maxX, maxY} {}
  // Size in pixels, whichever way the corners are given.
  std::int64_t width() const { return std::abs(std::int64_t{m_max.x} - m_min.x); }
  std::int64_t height() const { return std::abs(std::int64_t{m_max.y} - m_min.y); }
};

// What a page is drawn from: the database and the background for colour decisions.
class OdGiContextForDbDatabase : public OdRxObject {
  ODRX_DECLARE_MEMBERS(OdGiContextForDbDatabase);

 public:
  // The context draws that database; it holds a reference to it while attached.
  void attachDatabase(OdDbDatabase* database) { m_database = database; }
  OdDbDatabase* database() const { return m_database.get(); }
  // Background that the context uses for its colour decisions (0x00BBGGRR).
  void setContextPaletteBackground(std::uint32_t colour) {
    m_paletteBackground = colour & 0xFFFFFF;
  }
  std::uint32_t paletteBackground() const { return m_paletteBackground; }

 protected:
  OdGiContextForDbDatabase() = default;

 private:
  OdDbDatabasePtr m_database;
  std::uint32_t m_paletteBackground = 0xFFFFFF;
};
using OdGiContextForDbDatabasePtr = OdSmartPtr<OdGiContextForDbDatabase>;

// A new render context with no database attached.
OdGiContextForDbDatabasePtr newDbRenderContext();

// A rendering device: properties, background, palette, output size, and the update that
// draws the page.
class OdGsDevice : public OdRxObject {
  ODRX_DECLARE_MEMBERS(OdGsDevice);

 public:
  virtual OdRxDictionaryPtr deviceProperties() = 0;
  // Page background, 0x00BBGGRR (the top byte is ignored).
  virtual void setDeviceBackground(std::uint32_t colour) = 0;
  virtual std::uint32_t deviceBackground() const = 0;
  // Copies `count` colours (0x00BBGGRR) as the palette of the colour numbers; entry 0 is
  // the background, 7 the foreground. Throws OdError(eInvalidInput) for no colours or
  // more than 256.
  virtual void setDevicePalette(const std::uint32_t* colours, int count) = 0;
  // Sets the size of the rendered raster.
  virtual void resizeOutput(const OdGsDCRect& rect) = 0;
  virtual OdGsDCRect outputRect() const = 0;
  // Renders the page (the whole output; a rectangle is accepted and ignored). A raster
  // that cannot be had at the size asked raises OdError (eRasterTooLarge or eOutOfMemory).
  virtual void renderUpdate(const OdGsDCRect* rect = nullptr) = 0;

 protected:
  OdGsDevice() = default;
};
using OdGsDevicePtr = OdSmartPtr<OdGsDevice>;

// The off-screen device of "WinOpenGL.gs": renders with cairo into a 24-bit raster, kept
// in memory and offered as the property "RasterImage" (an OdGiRasterImage) after an
// update. Property "BitPerPixel": 24, the only depth it renders.
class ExGsOpenGLBitmapVectorizeDevice : public OdGsDevice {
  ODRX_DECLARE_MEMBERS(ExGsOpenGLBitmapVectorizeDevice);

 public:
  OdRxDictionaryPtr deviceProperties() override;
  void setDeviceBackground(std::uint32_t colour) override { m_background = colour & 0xFFFFFF; }
  std::uint32_t deviceBackground() const override { return m_background; }
  void setDevicePalette(const std::uint32_t* colours, int count) override;
  void resizeOutput(const OdGsDCRect& rect) override { m_rect = rect; }
  OdGsDCRect outputRect() const override { return m_rect; }
  void renderUpdate(const OdGsDCRect* rect = nullptr) override;

  // What the device shows; set by the layout set-up. A null layout with a context
  // shows the model space.
  void setView(const OdGiContextForDbDatabasePtr& context, OdDbObjectId layoutId);
  // The raster of the last update, or null.
  OdGiRasterImagePtr raster() const { return m_state->raster; }
  // Rows per band of the renderer; 0 lets the device choose.
  void setBandRows(int rows) { m_bandRows = rows; }

 protected:
  ExGsOpenGLBitmapVectorizeDevice();

 private:
  // Shared with the property dictionary, which may outlive the device.
  struct State {
    std::int32_t bitsPerPixel = 24;
    OdGiRasterImagePtr raster;
  };
  std::shared_ptr<State> m_state;
  OdRxDictionaryPtr m_properties;
  std::uint32_t m_background = 0xFFFFFF;
  std::vector<std::uint32_t> m_palette;
  OdGsDCRect m_rect;
  int m_bandRows = 0;
  OdGiContextForDbDatabasePtr m_context;
  OdDbObjectId m_layoutId;
};

// A device that shows one layout: wraps the bitmap device and hands every device
// operation to it (the property dictionary too).
class OdGsLayoutHelper : public OdGsDevice {
  ODRX_DECLARE_MEMBERS(OdGsLayoutHelper);

 public:
  OdRxDictionaryPtr deviceProperties() override { return m_device->deviceProperties(); }
  void setDeviceBackground(std::uint32_t c) override { m_device->setDeviceBackground(c); }
  std::uint32_t deviceBackground() const override { return m_device->deviceBackground(); }
  void setDevicePalette(const std::uint32_t* c, int n) override {
    m_device->setDevicePalette(c, n);
  }
  void resizeOutput(const OdGsDCRect& r) override { m_device->resizeOutput(r); }
  OdGsDCRect outputRect() const override { return m_device->outputRect(); }
  void renderUpdate(const OdGsDCRect* r = nullptr) override { m_device->renderUpdate(r); }

  OdGsDevicePtr underlyingDevice() const { return m_device; }
  OdDbObjectId layoutId() const { return m_layoutId; }

 protected:
  OdGsLayoutHelper() = default;
  friend OdGsDevicePtr setupLayoutDevice(OdDbObjectId, OdGsDevice*, OdGiContextForDbDatabase*);
  friend OdGsDevicePtr setupActiveLayoutDevice(OdGsDevice*, OdGiContextForDbDatabase*);
  OdSmartPtr<ExGsOpenGLBitmapVectorizeDevice> m_device;
  OdDbObjectId m_layoutId;
};

// Shows the model layout.
class OdGsModelLayoutHelperImpl : public OdGsLayoutHelper {
  ODRX_DECLARE_MEMBERS(OdGsModelLayoutHelperImpl);
};

// Shows a paper layout with its viewports.
class OdGsPaperLayoutHelperImpl : public OdGsLayoutHelper {
  ODRX_DECLARE_MEMBERS(OdGsPaperLayoutHelperImpl);
};

// A device that shows the database's active layout: the model layout when TILEMODE is
// set, else the layout of the paper space.
OdGsDevicePtr setupActiveLayoutDevice(OdGsDevice* device, OdGiContextForDbDatabase* context);
// A device that shows the layout with that id; an id that does not denote a layout of
// the context's database raises OdError_NotThatKindOfClass.
OdGsDevicePtr setupLayoutDevice(OdDbObjectId layoutId, OdGsDevice* device,
                                OdGiContextForDbDatabase* context);

// The address of the kit's standard 256-entry colour table for a background 0x00BBGGRR:
// the light-background table when red, green or blue is 0x80 or more, else the dark one.
const std::uint32_t* standardPaletteFor(std::uint32_t background);
