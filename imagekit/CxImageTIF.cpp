/*
 * Encodes the image as TIFF onto a StdioImageStream, either as a standalone single-page file or as
 * the next page of a multi-page file built over several calls. For appending, the libtiff writer,
 * the stream it was opened on and the page count persist between Encode calls. A call on a
 * different stream closes the old writer first. Every failure goes through fail, which drops the
 * unfinished page, closes the writer and resets the count, so the next append opens a fresh
 * writer.
 */
#include "imagekit/CxImageTIF.h"

#include "imagekit/StdioImageStream.h"
#include "imagekit/codecs/Codecs.h"

#include <tiffio.h>

CxImageTIF::CxImageTIF(uint32_t imageType) : CxImage(imageType) {}

CxImageTIF::~CxImageTIF() { closeWriter(); }

void CxImageTIF::closeWriter(bool discardPage) {
  if (m_writer != nullptr) {
    if (discardPage) cximage::discardTiffPage(m_writer);
    TIFFClose(m_writer);
    m_writer = nullptr;
    // The flush comes after TIFFClose, so bytes libtiff writes while closing also reach the file.
    if (m_writerStream != nullptr) m_writerStream->flush();
  }
  m_writerStream = nullptr;
}

bool CxImageTIF::fail(const char* text) {
  setLastError(text);
  closeWriter(true);
  m_pageCount = 0;
  return false;
}

bool CxImageTIF::Encode(StdioImageStream* stream, bool append) {
  if (stream == nullptr) return fail("no stream");
  if (!isValid()) return fail("no image");
  std::string err;
  cximage::TiffPage page;
  page.compression = static_cast<uint16_t>(codecOption(CXIMAGE_FORMAT_TIF));
  page.quality = jpegQuality();
  if (!append) {
    // One single-page file on the stream, with a writer of its own.
    TIFF* tif = cximage::openTiffStream(stream, "w", err);
    if (tif == nullptr) return fail(err.c_str());
    const bool ok = cximage::writeTiffPage(tif, mutableDib(), page, err);
    // Discarding before the close keeps a failed page's directory out of the file.
    if (!ok) cximage::discardTiffPage(tif);
    TIFFClose(tif);
    stream->flush();
    if (!ok) return fail(err.c_str());
    setLastError("");
    return true;
  }
  // A writer on another stream is closed normally, so the pages it finished are kept.
  if (m_writer != nullptr && m_writerStream != stream) closeWriter();
  if (m_writer == nullptr) {
    m_pageCount = 0;
    m_writer = cximage::openTiffStream(stream, "a", err);
    if (m_writer == nullptr) return fail(err.empty() ? "cannot open the TIFF writer" : err.c_str());
    m_writerStream = stream;
  }
  // Pages count from 1: after two appended pages, this page is number 3.
  page.pageNumber = m_pageCount + 1;
  if (!cximage::writeTiffPage(m_writer, mutableDib(), page, err)) return fail(err.c_str());
  // Every page appended so far is complete in the file, not only in stdio's buffer.
  if (!stream->flush()) return fail("cannot write the file");
  // The counter advances only after the flush succeeded.
  m_pageCount = page.pageNumber;
  setLastError("");
  return true;
}
