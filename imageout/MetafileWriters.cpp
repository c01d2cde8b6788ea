#include "imageout/ImageWriter.h"

// Placeholders until the metafile writers replace them: nothing is written.
int32_t ImageWriter::writeEmf(const char*) { return 0; }
int32_t ImageWriter::writeWmf(const char*) { return 0; }
