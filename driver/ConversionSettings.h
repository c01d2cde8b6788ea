// The run-wide settings: one record for the whole run, cleared and given its defaults at
// start-up, filled once from the command line, read-only afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

// Which layouts of a drawing become pages.
enum LayoutMode : std::int32_t {
  kLayoutsAll = 1,
  kLayoutActive = 2,
  kLayoutModel = 3,
  kLayoutsPaper = 4,
};

// Size of every path and name buffer of the driver: 259 characters and the zero.
inline constexpr std::size_t kPathBufferSize = 260;

struct ConversionSettings {
  char mergeName[kPathBufferSize];     // name of the one merge file of the run
  char outputFolder[kPathBufferSize];  // folder of every output file, ends in '/' once set
  char tempFolder[kPathBufferSize];    // folder of the temporary BMP files, ends in '/'
  std::int32_t layoutMode;             // a LayoutMode code
  std::int32_t outputFormat;           // output type code; the run always uses 3 (TIFF)
  std::int32_t width;                  // pixel width of every page
  std::int32_t height;                 // pixel height of every page
  std::int32_t xDpi;                   // 72 to 9600
  std::int32_t yDpi;                   // 72 to 9600
  std::int32_t bitsPerPixel;           // 1, 4, 8 or 24
  std::int32_t quality;                // JPEG quality, 1 to 100
  std::int32_t compression;            // TIFF compression code (see parseCompression)
  std::int32_t grayscale;              // 1 for grayscale output
  std::int32_t merge;                  // 1 for a merge run
  std::uint32_t background;            // 0x00BBGGRR, red in the low byte
};

// The one settings record of the run.
extern ConversionSettings g_settings;

// Clears the settings, fills the temporary folder from the system and sets the defaults.
void resetSettings();
