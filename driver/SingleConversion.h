// Converting one drawing on its own: every page becomes an image file of its own.
#pragma once

#include <cstdint>

inline constexpr int kDrawingFailed = -3;

// Starts the kit, opens the drawing, walks its layouts, renders each page into its
// temporary BMP, writes it under its output name, and stops the kit. Returns 0, or -3
// when the drawing failed (or its names did not fit their buffers); the run goes on.
std::int32_t convertDrawing(const char* path);

// Builds the output name of a page into `*buffer` (kPathBufferSize bytes): output folder,
// the drawing's title and, outside the active-layout mode, '_' and the layout file name,
// with the extension of the run's output format. Returns 0; a name that does not fit is
// refused and leaves an empty text.
std::int32_t makeOutputName(char** buffer, const char* path, const char* layoutFileName);

class ImageWriter;

// Hands the run's resolution, depth, grayscale, JPEG quality, compression and background
// to `writer`.
void applyRunSettings(ImageWriter& writer);

// Hands the temporary BMP to a fresh image writer with the run's settings, which writes
// it as `outputName`, then deletes the BMP. An empty output name writes nothing but
// still deletes the BMP. Returns 0.
std::int32_t writeImageFile(const char* tempBmpName, const char* outputName);
