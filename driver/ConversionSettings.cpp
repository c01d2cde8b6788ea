#include "driver/ConversionSettings.h"

#include "platform/folders.h"

#include <cstring>

ConversionSettings g_settings;

void resetSettings() {
  std::memset(&g_settings, 0, sizeof g_settings);
  // A temporary folder that does not fit its buffer leaves the field empty: the
  // temporary files are then named relative to the current folder.
  GetTempPathA(sizeof g_settings.tempFolder, g_settings.tempFolder);
  g_settings.xDpi = 96;
  g_settings.yDpi = 96;
  g_settings.layoutMode = kLayoutActive;
  g_settings.width = 800;
  g_settings.height = 600;
  g_settings.outputFormat = 3;
  g_settings.bitsPerPixel = 24;
  g_settings.compression = 0;
  g_settings.quality = 75;
  g_settings.grayscale = 0;
  g_settings.merge = 0;
  g_settings.background = 0xFFFFFF;
}
