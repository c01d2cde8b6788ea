// Merged conversion: the pages of each drawing, or of the whole run, gathered into one
// multi-page TIFF. The kit is started once for the run.
#pragma once

#include <cstdint>

// One multi-page file per drawing, "<output folder><title>.tif", for the first `count`
// entries of the input list. A drawing that yields no page leaves no file. Returns 0, or
// -3 when any drawing failed.
std::int32_t convertMergedPerDrawing(std::int32_t count);

// One multi-page file for the run, "<output folder><merge name>", for the first `count`
// entries of the input list; the pages of a failed drawing that were appended stay, and
// the following drawings append after them. Returns 0, or -3 when any drawing failed.
std::int32_t convertMergedAll(std::int32_t count);
