// A CxImage that also keeps a libtiff writer and a page counter between appended pages,
// for building a multi-page TIFF page by page.
#pragma once

#include "imagekit/CxImage.h"

class StdioImageStream;
struct tiff;

class CxImageTIF : public CxImage {
 public:
  explicit CxImageTIF(uint32_t imageType = CXIMAGE_FORMAT_TIF);
  // Closes the libtiff writer, if any (the stream under it stays open).
  ~CxImageTIF() override;

  // With `append`: appends the image as the next page n of a multi-page TIFF on the
  // stream (NewSubfileType 2, PageNumber n n, PageName "Page n"), opening the libtiff
  // writer in append mode on the first page and writing each page's directory at once.
  // Without `append`: writes the image to the stream as a single-page TIFF.
  // False when there is no stream, no pixels or a step fails; the writer is then closed
  // and the counter set back to 0.
  bool Encode(StdioImageStream* stream, bool append);

  // Pages appended through the open writer so far.
  int32_t pageCount() const { return m_pageCount; }
  bool hasWriter() const { return m_writer != nullptr; }

 private:
  // Closes the libtiff writer; with `discardPage` the page being written is dropped first.
  void closeWriter(bool discardPage = false);
  bool fail(const char* text);

  tiff* m_writer = nullptr;
  StdioImageStream* m_writerStream = nullptr;
  int32_t m_pageCount = 0;
};
